// Interning a fixed list of names. A list is a macro of X(variable, "spelling") entries;
// NUV_SPELLING turns it into the array of its spellings, and intern fills a table of the same
// length from that array in list order, which fixes the ids the names get.
#pragma once
#include <cstddef>

#include "runtime/cell.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"

#define NUV_SPELLING(name, text) text,

namespace nuv::interning {

// Interns each spelling by `make` into the slot of the same index, first to last. Allocates.
template <typename Slot, size_t N>
void intern(const char* const (&spellings)[N], Slot (&into)[N], Slot (*make)(const char*)) {
    for (size_t i = 0; i < N; i++) into[i] = make(spellings[i]);
}

// The makers besides symbol::make_cstr: the case-folded symbol, a copy of the global word! cell
// (which lives in the root block while the auto-root switch is on), a new unbound refinement!.
inline SymId folded_symbol(const char* spelling) { return symbol::resolve(symbol::make_cstr(spelling)); }
inline Cell global_word(const char* spelling) { return *word::make_global(spelling); }
inline Cell refinement(const char* spelling) { return *word::refinement_make_cstr(spelling); }

}  // namespace nuv::interning
