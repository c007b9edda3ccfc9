// What the runtime builds into the `system` object. The object itself is made by the boot units
// in Nuv; the runtime makes what comes from its own tables: the error catalogue (from the one
// list of error ids and messages) and the error prototype, which errors are made from before the
// object exists, the currency codes and the lexer's exit states, and the global words' object.
// It also finds the system object's methods that the runtime binds its own routines into. The
// field positions and the readers are runtime/datatypes/system_fields.h.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "runtime/errors.h"

namespace nuv::system_object {

// Builds the catalogue and the error prototype and makes fire raise error! values from then
// on. Needs the runtime words; runs once a runtime. With `catalogue` (a root cell: the boot
// image's catalogue object) that one is used instead of one built from the error list.
void init(const Cell* catalogue = nullptr);
// The catalogue object fire uses (a root cell), or nullptr before init.
const Cell* catalogue();
// The error prototype's cell (a root cell), and both cells set from an earlier start-up's (a
// state image restored: nothing is made, and init then does nothing).
const Cell* error_prototype();
void adopt(Cell* catalogue, Cell* error_prototype);
// Fills the fields of the system object (made by its boot unit) that come from the runtime's
// tables: catalog/errors, standard/error, locale/currencies/list, lexer/exit-states and words.
// The currency list is written without a change notice and, when the currencies object has
// change handlers, made its owned series, so that a later change to it reaches them.
// Raises internal not-done when the word `system` holds no object of that shape. May allocate.
void fill_tables();
// system/state/GC, or nullptr when it is no object. No allocation.
const Cell* collector_object();
// The report line of the raise made from the runtime's own error list ("*** Script Error: "
// and the message with its arguments), for failures before any catalogue can be trusted. An
// argument is given by its number, word or datatype, else by its type. No allocation of values.
std::string list_report(const RaisedError& error);
// Drops the system object and the error maker of a runtime that exits, so that one made again
// builds its own.
void forget();

}  // namespace nuv::system_object
