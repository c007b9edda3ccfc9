// The pages every start-up reads and writes, taken in a few calls instead of a fault each: the
// link lays out first the functions start-up runs and the zero-filled data it writes, in the
// order of cmake/startup_order.txt, which names the marks below around them. The code between
// the marks is read in one call and the data's pages are filled in one, before the first
// constructor runs. Linked only into programs linked in that order.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "runtime/buffer_range.h"

extern "C" char __bss_start[];  // the start of the zero-filled section, from the link

namespace nuv::startup_pages {

// Laid out right after the data start-up writes; never read or written.
char g_data_end;

// Laid out first and last of the functions start-up runs; never called.
[[gnu::noipa]] int code_start() { return 1; }
[[gnu::noipa]] int code_end() { return 2; }

namespace {

// A longer span means the program was not laid out in that order: taking it would fill pages
// that start-up never touches.
constexpr size_t kMostDataPages = 64;
constexpr size_t kMostCodePages = 256;

// The whole pages from `from` to `to` when they are at most `most` of them, else none.
bool span(uintptr_t from, uintptr_t to, size_t most, uintptr_t* first, size_t* bytes) {
    *first = from & ~(memory::kPage - 1);
    *bytes = memory::round_up(to, memory::kPage) - *first;
    return to > from && *bytes <= most * memory::kPage;
}

[[gnu::constructor(101)]] void take_startup_pages() {
    uintptr_t first = 0;
    size_t bytes = 0;
    if (span(reinterpret_cast<uintptr_t>(&code_start), reinterpret_cast<uintptr_t>(&code_end), kMostCodePages,
             &first, &bytes))
        madvise(reinterpret_cast<void*>(first), bytes, MADV_POPULATE_READ);
    if (span(reinterpret_cast<uintptr_t>(__bss_start), reinterpret_cast<uintptr_t>(&g_data_end), kMostDataPages,
             &first, &bytes))
        memory::take_pages(reinterpret_cast<void*>(first), bytes);
}

}  // namespace

}  // namespace nuv::startup_pages
