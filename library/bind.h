// How the library's functions reach their C++ routines: a function's body is bound to an object
// of its own whose field is the routine, so that no routine becomes a global word and the
// function keeps its type, spec and doc string.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/evaluator/routines.h"

namespace nuv::library {

// Binds `word` in the body of the function! the global word `function` holds to a new routine
// of the spec text, entry and return kind (see routines::push), through a new object of that
// one field; answers the function. Internal not-done when the global word holds no function!.
// Allocates.
Cell bind_routine(const char* function, const char* word, std::string_view spec, routines::Entry entry,
                  int32_t kind);

}  // namespace nuv::library
