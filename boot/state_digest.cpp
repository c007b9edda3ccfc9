// The state digest: a walk over the roots' references in marking order, numbering each node as
// it is first met; a cell word that names a node the cell refers to is hashed as that number.
#include "boot/state_digest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "runtime/collector.h"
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

class Walk {
public:
    void run(FILE* out) {
        std::vector<collector::Reference> refs;
        collector::read_root_references(&refs);
        for (const collector::Reference& r : refs) meet(r);
        Hash all;
        // Hashing a node meets the nodes its cells refer to: the list grows as it is read.
        for (size_t i = 0; i < order_.size(); i++) {
            const uint64_t content = node_hash(i);
            const memory::SeriesBuf* b = memory::buf(order_[i]);
            const uint32_t flags = b->flags & ~kPlaceFlags;
            const auto used = static_cast<uint32_t>(b->used());
            std::fprintf(out, "%zu %x %" PRIu32 " %016" PRIx64 "%s\n", i, flags, used, content,
                         opaque_[i] ? " opaque" : "");
            all.word(flags);
            all.word(used);
            all.bytes(&content, sizeof content);
        }
        std::fprintf(out, "digest %016" PRIx64 " nodes %zu\n", all.value, order_.size());
    }

private:
    std::vector<NodeId> order_;
    std::vector<bool> opaque_;      // a hash table's own record or array: its bytes are not read
    std::vector<uint32_t> number_;  // by node id: its place in order_ plus 1, 0 when not met
    // Nodes a value reaches through what another node holds rather than through its own words
    // (an object's change-notice record names its handlers' specs), by that holding node: the
    // holder's cells name them by number.
    std::unordered_map<NodeId, std::vector<NodeId>> held_inside_;

    uint32_t number_of(NodeId node) const { return node < number_.size() ? number_[node] : 0; }

    void meet(const collector::Reference& r) {
        if (r.node >= number_.size()) number_.resize(r.node + 1024, 0);
        if (const uint32_t n = number_[r.node]) {
            if (!r.opaque) opaque_[n - 1] = false;
            return;
        }
        order_.push_back(r.node);
        opaque_.push_back(r.opaque);
        number_[r.node] = static_cast<uint32_t>(order_.size());
    }

    uint64_t node_hash(size_t i) {
        const NodeId node = order_[i];
        Hash h;
        if (opaque_[i]) return h.value;
        memory::SeriesBuf* b = memory::buf(node);
        if (b->unit() != kCellUnit) {
            h.bytes(b->offset_ptr(), b->used());
            return h.value;
        }
        std::vector<NodeId> inside;
        if (auto found = held_inside_.find(node); found != held_inside_.end()) inside = found->second;
        std::vector<collector::Reference> refs;
        for (size_t at = b->offset; at + sizeof(Cell) <= b->tail; at += sizeof(Cell)) {
            // Reading references allocates nothing, so the buffer stays where it is.
            const Cell cell = *reinterpret_cast<const Cell*>(memory::buf(node)->data() + at);
            refs.clear();
            collector::read_references(&cell, &refs);
            for (const collector::Reference& r : refs) meet(r);
            const uint32_t words[3] = {cell.w1, cell.w2, cell.w3};
            bool named[3] = {};
            std::vector<NodeId> deeper;
            for (const collector::Reference& r : refs) {
                bool found = false;
                for (int k = 0; k < 3; k++)
                    if (words[k] == r.node) found = named[k] = true;
                if (!found) deeper.push_back(r.node);
            }
            for (int k = 0; k < 3; k++) {
                for (NodeId n : inside) named[k] = named[k] || (words[k] == n && n != 0);
                if (!deeper.empty() && named[k]) {
                    auto& held = held_inside_[words[k]];
                    held.insert(held.end(), deeper.begin(), deeper.end());
                }
            }
            h.word(cell.header);
            for (int k = 0; k < 3; k++) {
                if (named[k]) {
                    h.word(kNodeWord);
                    h.word(number_of(words[k]));
                } else {
                    h.word(words[k]);
                }
            }
        }
        return h.value;
    }
};

}  // namespace

bool write_forked(const std::string& path) {
    output::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) std::_Exit(1);
        Walk().run(out);
        std::_Exit(std::fclose(out) == 0 ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void write_if_asked() {
    const char* path = std::getenv("NUV_TEST_STATE_DIGEST");
    if (!path || !*path) return;
    if (!write_forked(path)) std::fprintf(stderr, "nuv: cannot write the state digest to %s\n", path);
}

}  // namespace nuv::state_digest
