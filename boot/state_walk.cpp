// The state walk: the roots' references in marking order, then each cell's, as its node is read.
#include "boot/state_walk.h"

#include <algorithm>

namespace nuv::state_walk {

Walk::Walk() {
    std::vector<collector::Reference> refs;
    std::vector<size_t> ends;
    collector::read_root_references(&refs, &ends);
    size_t group = 0;
    for (size_t i = 0; i < refs.size(); i++) {
        while (group < ends.size() && ends[group] <= i) group++;
        meet(refs[i]);
        roots_.push_back({static_cast<uint32_t>(group), number_of(refs[i].node), refs[i].opaque});
    }
}

Walk::Walk(const std::vector<RootNode>& roots) {
    for (const RootNode& r : roots) {
        meet({r.node, r.opaque});
        roots_.push_back({r.group, number_of(r.node), r.opaque});
    }
}

void Walk::meet(const collector::Reference& r) {
    if (r.node >= number_.size()) number_.resize(r.node + 1024, 0);
    if (const uint32_t n = number_[r.node]) {
        if (!r.opaque) opaque_[n - 1] = false;
        return;
    }
    order_.push_back(r.node);
    opaque_.push_back(r.opaque);
    number_[r.node] = static_cast<uint32_t>(order_.size());
}

void Walk::begin_node(size_t i) {
    inside_.clear();
    next_inside_ = 0;
    if (i == kNoNode) return;
    if (auto found = held_inside_.find(order_[i]); found != held_inside_.end()) inside_ = found->second;
}

uint8_t Walk::names_of(const Cell& cell) {
    refs_.clear();
    collector::read_references(&cell, &refs_);
    for (const collector::Reference& r : refs_) meet(r);
    const uint32_t words[3] = {cell.w1, cell.w2, cell.w3};
    bool named[3] = {};
    deeper_.clear();
    // A word names a node when it equals one the cell refers to and the cell refers to other
    // nodes without it: an index or a count that equals a node id by chance is no reference.
    for (int k = 0; k < 3; k++) {
        bool candidate = false;
        for (const collector::Reference& r : refs_) candidate = candidate || words[k] == r.node;
        if (!candidate) continue;
        Cell without = cell;
        (&without.w1)[k] = 0;
        others_.clear();
        collector::read_references(&without, &others_);
        named[k] = others_.size() != refs_.size() ||
                   !std::equal(others_.begin(), others_.end(), refs_.begin(),
                               [](const collector::Reference& a, const collector::Reference& b) { return a.node == b.node; });
    }
    for (const collector::Reference& r : refs_) {
        bool found = false;
        for (int k = 0; k < 3; k++) found = found || (named[k] && words[k] == r.node);
        if (!found) deeper_.push_back(r.node);
    }
    // What the node holds for another's sake (a change-notice record: each cell's third word
    // names a handler's spec) is met in the order of its cells: only the next such node is
    // looked for, so an index that happens to equal a node id is not taken for one.
    if (next_inside_ < inside_.size() && words[2] == inside_[next_inside_] && words[2] != 0) {
        named[2] = true;
        next_inside_++;
    }
    uint8_t names = 0;
    for (int k = 0; k < 3; k++) {
        if (!deeper_.empty() && named[k]) {
            auto& held = held_inside_[words[k]];
            held.insert(held.end(), deeper_.begin(), deeper_.end());
        }
        if (named[k]) names |= static_cast<uint8_t>(1u << k);
    }
    return names;
}

}  // namespace nuv::state_walk
