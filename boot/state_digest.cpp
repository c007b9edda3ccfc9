// The state digest: a walk over the roots' references in marking order, numbering each node as
// it is first met; a cell word that names a node the cell refers to is hashed as that number.
#include "boot/state_digest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "boot/state_walk.h"
#include "library/reactivity.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/memory.h"
#include "runtime/output.h"

namespace nuv::state_digest {

namespace {

constexpr uint32_t kCellUnit = sizeof(Cell);
// Where a buffer lives and whether the collector marked it say nothing of the state.
constexpr uint32_t kPlaceFlags =
    memory::kInUse | memory::kAllocated | memory::kMark | memory::kLocationBits;
// A cell word that names a node is hashed as this, then the node's number.
constexpr uint32_t kNodeWord = 0xFFFFFFFF;

struct Hash {
    uint64_t value = 0xcbf29ce484222325ULL;  // FNV-1a
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; i++) value = (value ^ p[i]) * 0x100000001b3ULL;
    }
    void word(uint32_t w) { bytes(&w, sizeof w); }
};

uint64_t node_hash(state_walk::Walk& walk, size_t i) {
    const NodeId node = walk.node(i);
    Hash h;
    if (walk.opaque(i)) return h.value;
    memory::SeriesBuf* b = memory::buf(node);
    if (b->unit() != kCellUnit) {
        h.bytes(b->offset_ptr(), b->used());
        return h.value;
    }
    walk.begin_node(i);
    for (size_t at = b->offset; at + sizeof(Cell) <= b->tail; at += sizeof(Cell)) {
        // Reading references allocates nothing, so the buffer stays where it is.
        const Cell cell = *reinterpret_cast<const Cell*>(memory::buf(node)->data() + at);
        const uint8_t names = walk.names_of(cell);
        const uint32_t words[3] = {cell.w1, cell.w2, cell.w3};
        h.word(cell.header);
        for (int k = 0; k < 3; k++) {
            if (names & (1u << k)) {
                h.word(kNodeWord);
                h.word(walk.number_of(words[k]));
            } else {
                h.word(words[k]);
            }
        }
    }
    return h.value;
}

}  // namespace

void write(state_walk::Walk& walk, FILE* out, std::span<const Held> held) {
    Hash all;
    // Reading a node's cells meets the nodes they refer to: the walk grows as it is read.
    for (size_t i = 0; i < walk.count(); i++) {
        const uint64_t content = node_hash(walk, i);
        const memory::SeriesBuf* b = memory::buf(walk.node(i));
        const uint32_t flags = b->flags & ~kPlaceFlags;
        const auto used = static_cast<uint32_t>(b->used());
        std::fprintf(out, "%zu %x %" PRIu32 " %016" PRIx64 "%s\n", i, flags, used, content,
                     walk.opaque(i) ? " opaque" : "");
        all.word(flags);
        all.word(used);
        all.bytes(&content, sizeof content);
    }
    for (const Held& h : held) {
        const uint32_t number = h.node ? walk.number_of(h.node) : 0;
        std::fprintf(out, "%s: %" PRIu32 "\n", h.what, number);
        all.word(number);
    }
    std::fprintf(out, "digest %016" PRIx64 " nodes %zu\n", all.value, walk.count());
}

bool write_forked(const std::string& path, const char* start_up) {
    output::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) std::_Exit(1);
        state_walk::Walk walk;
        // What start-up leaves the C++ holding weakly beside the roots.
        const Held held[] = {{"modulo computed in place", interp::computed_modulo()},
                             {"check watched? stands for", reactivity::bound_check()}};
        write(walk, out, held);
        std::fprintf(out, "start-up %s\n", start_up);
        std::_Exit(std::fclose(out) == 0 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void write_if_asked(bool restored) {
    const char* path = std::getenv("NUV_TEST_STATE_DIGEST");
    if (!path || !*path) return;
    if (!write_forked(path, restored ? "restored" : "ran the units")) std::fprintf(stderr, "nuv: cannot write the state digest to %s\n", path);
}

}  // namespace nuv::state_digest
