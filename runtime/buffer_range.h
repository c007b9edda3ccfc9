// The buffer range: one address range, found once per process, that holds the node table at its
// start and every series buffer after it, so that a slot names a buffer by its distance from the
// table (memory.h). Its layout: the table, a gap that no slot of a buffer reaches (the slot values
// up to kNodeTableIds name free nodes), the page of the shared empty buffers, then the area that
// OS blocks of buffers (frames, big blocks, external buffers) are cut from. Only what is in use is
// mapped, so a limit on the address space bounds the buffers as it bounds any other memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuv::memory {

inline constexpr size_t kPage = 4096;
inline constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t round_up(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

// Has the kernel fill the pages from `from` for `bytes` at once, where it can, instead of one
// fault per page as they are first written; false when it cannot. A hint: the pages work the
// same either way.
bool take_pages(void* from, size_t bytes);

namespace range {

// Finds the range where the process has none yet, handing the page of the shared empty buffers
// to `shared_page` then, and reserves the node table at its start: answers the table.
uint8_t* open(void (*shared_page)(void*));
// Unmaps the node table and gives the whole area back: a runtime made again lays its buffers out
// as the first one did, and hands out the same node ids. The blocks taken must be given back first.
void close();
// `bytes` (whole pages) of the area at an `align`-byte boundary, mapped; raises no-memory when no
// free span holds them or the OS refuses them.
uint8_t* take(size_t bytes, size_t align);
// Unmaps a block `take` made; its span joins its neighbours.
void give(uint8_t* block, size_t bytes);

}  // namespace range
}  // namespace nuv::memory
