// How the library's functions reach their C++ routines: a function's body is bound to an object
// of its own whose field is the routine, so that no routine becomes a global word and the
// function keeps its type, spec and doc string. Each codec or unit lists its routines as rows,
// where each goes and what it is, and binds them with bind_rows.
#pragma once
#include <cstdint>
#include <span>

#include "runtime/cell.h"
#include "runtime/evaluator/routines.h"

namespace nuv::library {

// What a routine becomes at its place.
enum class Into : uint8_t {
    Body,   // what the word of the routine's name in the function's body calls
    Field,  // the value of the field itself
};

// Where a routine goes: into the body of the function the global word `function` holds, or,
// with `word`, at the field `field` of the context that the word `word` at the top level of
// that function's body is bound to (into the body of the function! there, or the field itself).
struct Place {
    const char* function;
    const char* word = nullptr;
    const char* field = nullptr;
    Into into = Into::Body;
};

// A library routine: its place, then its word, spec text (doc string first), entry and return
// kind as routines::push takes them.
struct Routine {
    Place place;
    routines::Field routine;
};

// Makes the rows' routines and puts each at its place, in order; internal not-done for a place
// that does not hold what its row says (no function there, no such word or field). Allocates.
void bind_rows(std::span<const Routine> rows);

}  // namespace nuv::library
