// The walk over the runtime's state that the state digest and the state image share: every node
// the roots reach, in the order a collection would reach them, numbered from 1 as first met.
// A cell word that names a node the cell refers to (directly, or through what the node it names
// holds) is read as that node's number, so the walk says the same of two processes whose state
// is the same, whatever ids their nodes got and wherever their buffers live.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/cell.h"
#include "runtime/collector.h"

namespace nuv::state_walk {

// A reference a root holds, by the group of roots it came from (collector::RootGroup, or a mark
// hook's: kHookGroup plus the hook's place) and the number of the node it names.
struct RootReference {
    uint32_t group;
    uint32_t number;
    bool opaque;  // a hash table's record (the symbol table's)
};

// A root reference by the node it names (a state image's, once read).
struct RootNode {
    uint32_t group;
    NodeId node;
    bool opaque;
};

class Walk {
  public:
    // Meets the nodes the roots refer to; the walk then goes on as the nodes are read.
    Walk();
    // The same from the given root references instead of the runtime's roots.
    explicit Walk(const std::vector<RootNode>& roots);

    // Nodes met so far; reading a node's cells (names_of) meets the nodes they refer to, so the
    // count grows as the nodes are read in order.
    size_t count() const { return order_.size(); }
    NodeId node(size_t i) const { return order_[i]; }
    // A hash table's own record or array, whose bytes hold node ids and hashes rather than a
    // value's contents.
    bool opaque(size_t i) const { return opaque_[i]; }
    const std::vector<RootReference>& roots() const { return roots_; }
    // The node's number (its place in the order plus 1), 0 when not met.
    uint32_t number_of(NodeId node) const { return node < number_.size() ? number_[node] : 0; }

    // Before reading the cells of node #i (kNoNode: cells held outside the nodes): what other
    // nodes it names without referring to them.
    void begin_node(size_t i);
    // Which of the cell's words (bits 0-2 for w1-w3) name nodes, meeting the nodes it refers to.
    // The cell is read in node #i's buffer, after begin_node(i). Allocates nothing.
    uint8_t names_of(const Cell& cell);

  private:
    std::vector<NodeId> order_;
    std::vector<bool> opaque_;
    std::vector<uint32_t> number_;  // by node id: its number, 0 when not met
    std::vector<RootReference> roots_;
    // Nodes a value reaches through what another node holds rather than through its own words
    // (an object's change-notice record names its handlers' specs), by that holding node: the
    // holder's cells name them by number.
    std::unordered_map<NodeId, std::vector<NodeId>> held_inside_;
    std::vector<NodeId> inside_;
    size_t next_inside_ = 0;
    std::vector<collector::Reference> refs_;
    std::vector<collector::Reference> others_;
    std::vector<NodeId> deeper_;

    void meet(const collector::Reference& r);
};

inline constexpr size_t kNoNode = ~size_t{0};

// The group of the first mark hook's references; the others follow in the order the hooks
// were added.
inline constexpr uint32_t kHookGroup = static_cast<uint32_t>(collector::RootGroup::Hooks);

}  // namespace nuv::state_walk
