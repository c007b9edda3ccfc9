// The zero-filled data that every start-up writes, taken in one call: the link lays that data out
// first in the program's zero-filled section, in the order of cmake/startup_order.txt, which ends
// it with g_data_end. Taking its pages before the first constructor writes them costs the kernel
// one call instead of a fault per page. Linked only into programs linked in that order.
#include <cstddef>
#include <cstdint>

#include "runtime/buffer_range.h"

extern "C" char __bss_start[];  // the start of the zero-filled section, from the link

namespace nuv::startup_pages {

// Laid out right after the data start-up writes; never read or written.
char g_data_end;

namespace {

// A longer span means the data was not laid out in that order: taking it would fill pages that
// start-up never writes.
constexpr size_t kMostPages = 64;

[[gnu::constructor(101)]] void take_startup_data() {
    const auto from = reinterpret_cast<uintptr_t>(__bss_start);
    const auto to = reinterpret_cast<uintptr_t>(&g_data_end);
    if (to > from && to - from <= kMostPages * memory::kPage) memory::take_pages(__bss_start, to - from);
}

}  // namespace

}  // namespace nuv::startup_pages
