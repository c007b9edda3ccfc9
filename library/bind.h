// How the library's functions reach their C++ routines: a function's body is bound to an object
// of its own whose field is the routine, so that no routine becomes a global word and the
// function keeps its type, spec and doc string.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/evaluator/routines.h"

namespace nuv::library {

// The function! the global word holds; internal not-done when it holds anything else.
Cell global_function(const char* name);

// The context a word of that name at the top level of the function's body is bound to;
// internal not-done when the body has none.
NodeId context_of_word(const Cell& function, const char* name);

// Binds `word` in the function's body to a new routine of the spec text, entry and return kind
// (see routines::push), through a new object of that one field. Allocates.
void bind_routine(const Cell& function, const char* word, std::string_view spec, routines::Entry entry,
                  int32_t kind);

// The same for the function the global word holds, which is answered.
Cell bind_routine(const char* function, const char* word, std::string_view spec, routines::Entry entry,
                  int32_t kind);

}  // namespace nuv::library
