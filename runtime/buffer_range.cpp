// The buffer range's address space: where it lies, and the free spans of its area.
#include "runtime/buffer_range.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/errors.h"
#include "runtime/memory.h"

namespace nuv::memory {

bool take_pages(void* from, size_t bytes) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(from) & ~(kPage - 1);
    const uintptr_t last = round_up(reinterpret_cast<uintptr_t>(from) + bytes, kPage);
    return madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
}

}  // namespace nuv::memory

namespace nuv::memory::range {

namespace {

// A block is mapped where nothing else is (MAP_FIXED_NOREPLACE), and a place that something else
// took meanwhile (other mappings fill free address space from the top down, the area from the
// bottom up) is passed over. The area's free spans are kept in address order; a block given back
// is unmapped and its span joins its neighbours.

constexpr size_t kReach = kSlotStep << 32;
constexpr size_t kTableBytes = round_up(kNodeTableIds * sizeof(Slot), kHugePage);
constexpr size_t kSharedAt = round_up(kSlotStep * (kNodeTableIds + 1), kHugePage);
constexpr size_t kAreaAt = kSharedAt + kHugePage;
static_assert(kTableBytes <= kSharedAt && kAreaAt < kReach);

uint8_t* g_range = nullptr;
struct Span {
    uintptr_t start;
    size_t bytes;
};
std::vector<Span> g_spans;

// Maps `bytes` at `at` where nothing is mapped yet: false when something is (or the OS refuses).
bool map_at(uint8_t* at, size_t bytes, int extra = 0) {
    void* p = mmap(at, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | extra, -1, 0);
    if (p == MAP_FAILED) return false;
    if (p == at) return true;
    munmap(p, bytes);  // a kernel that takes the place as a hint only
    return false;
}

void reset_area() {
    g_spans.assign(1, Span{reinterpret_cast<uintptr_t>(g_range) + kAreaAt, kReach - kAreaAt});
}

// The middle of the widest stretch of free address space that /proc/self/maps shows, where it
// holds the reach four times over: other mappings fill free space from its top and the break
// heap from its bottom, so the range is left to itself there. 0 when there is none.
constexpr uintptr_t kUserTop = uintptr_t{1} << 47;

// The hexadecimal number at `*at`, past which `*at` is moved.
uintptr_t hex_at(const char** at, const char* end) {
    uintptr_t n = 0;
    for (const char* p = *at; p < end; p++, *at = p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        n = n << 4 | static_cast<uintptr_t>(digit);
    }
    return n;
}

uintptr_t free_middle() {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return 0;
    uintptr_t best = 0;
    uintptr_t best_size = 0;
    uintptr_t last_end = 0;
    // Read in large pieces (each read walks the mappings again); a line cut by a piece's end is
    // moved to the front and read on.
    static char text[16384];
    size_t held = 0;
    bool cut = false;  // the first line held is the rest of one too long to read
    bool done = false;
    while (!done) {
        const ssize_t got = ::read(maps, text + held, sizeof text - held);
        if (got <= 0) break;
        held += static_cast<size_t>(got);
        const char* line = text;
        const char* end = text + held;
        while (const char* stop = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)))) {
            const char* at = line;
            const uintptr_t start = hex_at(&at, stop);
            const bool ranged = !cut && at > line && at < stop && *at == '-';
            line = stop + 1;
            cut = false;
            if (!ranged) continue;
            at++;
            const char* end_digits = at;
            const uintptr_t to = hex_at(&at, stop);
            if (at == end_digits) continue;
            if (start >= kUserTop) {  // the kernel's own page (vsyscall) lies far above the rest
                done = true;
                break;
            }
            if (last_end && start > last_end && start - last_end > best_size) {
                best = last_end;
                best_size = start - last_end;
            }
            last_end = std::max<uintptr_t>(last_end, to);
        }
        held = static_cast<size_t>(end - line);
        // A line longer than the buffer names no mapping this reads: it is passed over.
        if (held == sizeof text) {
            held = 0;
            cut = true;
        }
        std::memmove(text, line, held);
    }
    ::close(maps);
    if (best_size < 4 * kReach) return 0;
    return round_up(best + (best_size - kReach) / 2, kHugePage);
}

// Finds free address space for the range and maps the page of the shared empty buffers there:
// the middle of the widest free stretch, else (where the mappings cannot be read, or that place
// is refused) the place the OS gives for the whole reach or, under a limit on the address space,
// for the most of it that it gives, the area then going on past it where it can. Only the first
// way leaves the peak address space alone: the others map the reach for a moment.
void find_range(void (*shared_page)(void*)) {
    if (g_range) return;
    if (const uintptr_t middle = free_middle()) {
        g_range = reinterpret_cast<uint8_t*>(middle);
        if (map_at(g_range + kSharedAt, kPage)) {
            shared_page(g_range + kSharedAt);
            reset_area();
            return;
        }
    }
    void* raw = MAP_FAILED;
    for (size_t size = kReach + kHugePage; raw == MAP_FAILED && size > kAreaAt; size /= 2) {
        raw = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (raw != MAP_FAILED) munmap(raw, size);
    }
    if (raw == MAP_FAILED) fatal("cannot reserve the node table", 1);
    g_range = reinterpret_cast<uint8_t*>(round_up(reinterpret_cast<uintptr_t>(raw), kHugePage));
    if (!map_at(g_range + kSharedAt, kPage)) fatal("cannot map the shared empty buffers", 1);
    shared_page(g_range + kSharedAt);
    reset_area();
}

// Drops [at, at + bytes) from the free span at `it` (which holds it); answers the span after it.
std::vector<Span>::iterator cut_span(std::vector<Span>::iterator it, uintptr_t at, size_t bytes) {
    const uintptr_t end = it->start + it->bytes;
    const Span before{it->start, at - it->start};
    const Span after{at + bytes, end - at - bytes};
    if (after.bytes) *it = after; else it = g_spans.erase(it);
    if (before.bytes) it = std::next(g_spans.insert(it, before));
    return it;
}

}  // namespace

uint8_t* take(size_t bytes, size_t align) {
    for (auto it = g_spans.begin(); it != g_spans.end();) {
        const uintptr_t at = round_up(it->start, align);
        const uintptr_t end = it->start + it->bytes;
        if (at > end || end - at < bytes) {
            ++it;
            continue;
        }
        auto* place = reinterpret_cast<uint8_t*>(at);
        const bool mapped = map_at(place, bytes);
        if (!mapped && errno != EEXIST) fire(Err::NoMemory);
        // Taken by another mapping: passed over, the search goes on after it.
        it = cut_span(it, at, bytes);
        if (mapped) return place;
    }
    fire(Err::NoMemory);
}

void give(uint8_t* block, size_t bytes) {
    if (munmap(block, bytes) != 0) fire(Err::WrongMem);
    const auto start = reinterpret_cast<uintptr_t>(block);
    auto it = std::lower_bound(g_spans.begin(), g_spans.end(), start,
                               [](const Span& s, uintptr_t at) { return s.start < at; });
    if (it != g_spans.end() && start + bytes == it->start) {
        it->start = start;
        it->bytes += bytes;
    } else {
        it = g_spans.insert(it, Span{start, bytes});
    }
    if (it != g_spans.begin()) {
        auto prev = std::prev(it);
        if (prev->start + prev->bytes == it->start) {
            prev->bytes += it->bytes;
            g_spans.erase(it);
        }
    }
}

uint8_t* open(void (*shared_page)(void*)) {
    find_range(shared_page);
    if (!map_at(g_range, kTableBytes, MAP_NORESERVE)) fatal("cannot reserve the node table", 1);
    return g_range;
}

void close() {
    reset_area();
    munmap(g_range, kTableBytes);
}

}  // namespace nuv::memory::range
