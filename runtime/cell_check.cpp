// The reports of a sanitized build's cell checks: a type byte that names no type, or a block
// read outside its used cells, ends the process with the reader's stack, so a cell read from
// memory that holds none is found where it is read rather than where its effect shows.
#include "runtime/cell.h"

#ifdef NUV_CHECK_CELLS
#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

namespace nuv {

void fail_type_id(uint32_t id) {
    std::fprintf(stderr, "nuv: type id %u names no type (the types end at %d); read by:\n", id,
                 kTypeSlots - 1);
    __sanitizer_print_stack_trace();
    std::abort();
}

void cell::fail_type_byte(const Cell* c) {
    std::fprintf(stderr,
                 "nuv: cell at %p has type byte %u, which names no type (the types end at %d); "
                 "its words %08x %08x %08x %08x; read by:\n",
                 static_cast<const void*>(c), c->header & kTypeMask, kTypeSlots - 1, c->header,
                 c->w1, c->w2, c->w3);
    __sanitizer_print_stack_trace();
    std::abort();
}

void cell::fail_cell_index(uint32_t node, int32_t index, int32_t count) {
    std::fprintf(stderr, "nuv: cell %d of block node %u read, which holds %d; read by:\n", index,
                 node, count);
    __sanitizer_print_stack_trace();
    std::abort();
}

}  // namespace nuv
#endif
