// The state image: what start-up leaves, written as the state walk reads it (boot/state_walk.h),
// so that a start-up can make it again without running the boot units. Nodes come in the walk's
// order, a word that names a node as that node's number, a hash table's record with its arrays
// named likewise, and each root reference with the group of roots it came from. The image is
// read by the build that wrote it: it holds node contents as this build lays them out.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "boot/state_walk.h"
#include "runtime/cell.h"

namespace nuv::state_image {

// The state the roots reach now, as image bytes, with cells of C++ state that start-up sets
// (`statics`: what they refer to is in the image too, and they are handed back referring to the
// nodes made for it). With `expected`, the ids a restore of the same image hands out (by node
// number less 1, as `restore` answers them), the image holds those ids where its nodes name
// nodes, so that a restore that hands them out again turns no words; it is empty when the state
// has another count of nodes. Allocates no series.
std::string write(const std::vector<Cell>& statics = {}, const std::vector<NodeId>& expected = {});
// The same of what a fresh walk reaches from its roots.
std::string write(state_walk::Walk& walk, const std::vector<Cell>& statics = {},
                  const std::vector<NodeId>& expected = {});

// The cells of C++ state an image holds, read where they lie in the image (which must outlive
// them): those with words that name nodes are copies with the ids the read gave.
struct Statics {
    const Cell* cells = nullptr;      // in the image, or in `placed` when not on a cell's boundary there
    const uint8_t* names = nullptr;   // which words of each cell name nodes
    uint32_t count = 0;
    std::vector<uint32_t> turned_at;  // the cells that name nodes, rising
    std::vector<Cell> turned;         // and those cells with ids
    std::vector<Cell> placed;

    const Cell& at(uint32_t i) const {
        if (names[i] == 0) return cells[i];
        return turned[std::lower_bound(turned_at.begin(), turned_at.end(), i) - turned_at.begin()];
    }
};

// What reading an image made: each node's new id, by its number less 1, and the root
// references with the ids they now name.
struct Restored {
    std::vector<NodeId> ids;
    std::vector<state_walk::RootNode> roots;
    Statics statics;
};

// Makes every node of the image anew in this runtime, its contents with node numbers turned
// into the new ids; nothing refers to them yet but `out` (they are fresh nodes, see memory.h).
// The collector does not run meanwhile. Answers false, making nothing usable, when the bytes
// are not an image of this build.
bool read(const uint8_t* bytes, size_t length, Restored* out);

// Gives a runtime that runtime-init made, and nothing since, the image's state: the root block,
// the symbol table, the global context, the stacks and the symbol block keep their nodes and take
// the image's contents; every other node is made anew. The collector does not run meanwhile.
// The C++ state that start-up sets outside the nodes is not restored here. Answers false when the
// bytes are not an image of this build (the runtime is then not usable). `ids`, when given, gets
// each node's id by its number less 1.
bool restore(const uint8_t* bytes, size_t length, Statics* statics, std::vector<NodeId>* ids = nullptr);
// The same with the cells of C++ state copied out.
bool restore(const uint8_t* bytes, size_t length, std::vector<Cell>* statics, std::vector<NodeId>* ids = nullptr);

}  // namespace nuv::state_image
