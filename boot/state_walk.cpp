// The state walk: the roots' references in marking order, then each cell's, as its node is read.
#include "boot/state_walk.h"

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
    for (const collector::Reference& r : refs_) {
        bool found = false;
        for (int k = 0; k < 3; k++)
            if (words[k] == r.node) found = named[k] = true;
        if (!found) deeper_.push_back(r.node);
    }
    uint8_t names = 0;
    for (int k = 0; k < 3; k++) {
        for (NodeId n : inside_) named[k] = named[k] || (words[k] == n && n != 0);
        if (!deeper_.empty() && named[k]) {
            auto& held = held_inside_[words[k]];
            held.insert(held.end(), deeper_.begin(), deeper_.end());
        }
        if (named[k]) names |= static_cast<uint8_t>(1u << k);
    }
    return names;
}

}  // namespace nuv::state_walk
