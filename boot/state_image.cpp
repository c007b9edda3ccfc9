// The state image's writer and reader. Layout, in this build's byte order: the tag, the node
// count, the root count, the static count, the roots (group, number), which words of each cell of
// C++ state name nodes, zero bytes up to a cell, those cells, each node's head
// (its flags: those that say what it holds, not where it lives; its used bytes; how many of its
// words name nodes), then each node's body: the places of its words that name nodes (4-byte word
// indexes in its data), then its data with those words as numbers, then the count of id runs
// and the runs. Reading takes the heads where they lie, copies each body whole and turns the
// numbers at those places into ids.
//
// With runs, the bodies' node words are instead the ids a restore is expected to hand out: each
// run is a first number and the id it gets, the numbers after it taking the ids after that id, up
// to the next run's number. A restore that hands out those very ids copies the bodies and turns
// no word; one that hands out others turns each expected id back into its number, then into the
// id it got.
#include "boot/state_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "boot/state_walk.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/roots.h"

namespace nuv::state_image {

namespace {

constexpr char kTag[8] = {'N', 'U', 'V', 'S', 'T', 'A', 'T', '1'};
constexpr uint32_t kCellUnit = sizeof(Cell);
constexpr uint32_t kPlaceFlags =
    memory::kInUse | memory::kAllocated | memory::kMark | memory::kLocationBits;
// A hash! index's duplicate-list store: an item with this bit is a free slot, not a list node.
constexpr uint32_t kFreeListSlot = 0x80000000;
// The root block's cells that name what runtime-init placed for good: the argument and frame
// stacks and the symbol block.
constexpr uint32_t kFirstRootCells = 3;
// A root's group with this bit: the root is a hash table's record.
constexpr uint32_t kOpaqueRoot = 0x80000000;
// The heads' place in the image is a multiple of this, the static cells' of the other, and so is
// the image's place in the file.
constexpr size_t kHeadAlign = sizeof(uint32_t);
constexpr size_t kCellAlign = alignof(Cell);

// A run of expected ids: `number` and the numbers after it get `id` and the ids after it.
struct Run {
    uint32_t number;
    NodeId id;
};

enum class Kind : uint8_t {
    Bytes,      // contents as they are
    Cells,      // cells, node words as numbers
    Opaque,     // a hash table's array of positions, flags or hashes: as it is
    Record,     // a hash table's record, its arrays as numbers
    ListStore,  // a hash! index's duplicate lists: the list nodes as numbers
};

// A hash table's record among the opaque nodes: 44 bytes whose arrays are nodes of the walk,
// with a kind, a power-of-two bucket count and no stamp.
bool is_record(const state_walk::Walk& walk, NodeId node) {
    memory::SeriesBuf* b = memory::buf(node);
    if (b->used() != sizeof(hashtable::Record)) return false;
    hashtable::Record r;
    std::memcpy(&r, b->offset_ptr(), sizeof r);
    const uint32_t flags_number = walk.number_of(r.flags);
    return flags_number != 0 && walk.opaque(flags_number - 1) && walk.number_of(r.keys) != 0 &&
           r.kind <= static_cast<uint32_t>(hashtable::Kind::Ownership) && r.stamp == 0 &&
           r.buckets >= 4 && (r.buckets & (r.buckets - 1)) == 0;
}

// The record's words that name nodes, by word index.
std::vector<int> record_nodes(const hashtable::Record& r) {
    const auto kind = static_cast<hashtable::Kind>(r.kind);
    std::vector<int> at = {3, 4};  // flags, keys
    if (kind == hashtable::Kind::Hash) at.insert(at.end(), {1, 2});
    if (kind == hashtable::Kind::Map) at.push_back(1);
    if (r.values != 0) at.push_back(5);
    return at;
}

class Writer {
  public:
    Writer(state_walk::Walk& walk, const std::vector<Cell>& statics, const std::vector<NodeId>& expected)
        : walk_(walk), expected_(expected) {
        // The cells C++ state holds meet the nodes they refer to first, so the image has them.
        for (Cell cell : statics) {
            walk_.begin_node(state_walk::kNoNode);
            const uint8_t names = walk_.names_of(cell);
            uint32_t* w[3] = {&cell.w1, &cell.w2, &cell.w3};
            for (int k = 0; k < 3; k++)
                if (names & (1u << k)) *w[k] = walk_.number_of(*w[k]);
            static_names_.push_back(static_cast<char>(names));
            statics_.append(reinterpret_cast<const char*>(&cell), sizeof cell);
        }
        static_count_ = static_cast<uint32_t>(statics.size());
    }

    // Empty when ids are expected and the walk has another count of nodes.
    std::string run() {
        // Cells are read before the count is known: the walk grows as nodes are read.
        for (size_t i = 0; i < walk_.count(); i++) node(i);
        if (!expected_.empty() && expected_.size() != walk_.count()) return {};
        std::string head;
        put(&head, kTag, sizeof kTag);
        put32(&head, static_cast<uint32_t>(walk_.count()));
        put32(&head, static_cast<uint32_t>(walk_.roots().size()));
        put32(&head, static_count_);
        for (const state_walk::RootReference& r : walk_.roots()) {
            put32(&head, r.group | (r.opaque ? kOpaqueRoot : 0));
            put32(&head, r.number);
        }
        head += static_names_;
        // The cells start on a cell's boundary, and the heads after them on a word: a reader
        // takes both where they lie.
        head.append((kCellAlign - head.size() % kCellAlign) % kCellAlign, '\0');
        head += statics_;
        static_assert(kCellAlign % kHeadAlign == 0 && sizeof(Cell) % kHeadAlign == 0);
        std::vector<Run> runs;
        for (uint32_t i = 0; i < expected_.size(); i++)
            if (i == 0 || expected_[i] != expected_[i - 1] + 1) runs.push_back({i + 1, expected_[i]});
        put32(&bodies_, static_cast<uint32_t>(runs.size()));
        put(&bodies_, runs.data(), runs.size() * sizeof(Run));
        return head + heads_ + bodies_;
    }

  private:
    state_walk::Walk& walk_;
    const std::vector<NodeId>& expected_;
    std::string static_names_;
    std::string statics_;
    uint32_t static_count_ = 0;
    std::string heads_;
    std::string bodies_;
    std::unordered_set<NodeId> list_stores_;
    std::vector<uint32_t> places_;
    std::string data_;

    static void put(std::string* to, const void* p, size_t n) { to->append(static_cast<const char*>(p), n); }
    static void put32(std::string* to, uint32_t w) { put(to, &w, sizeof w); }

    Kind kind_of(size_t i) {
        const NodeId id = walk_.node(i);
        if (!walk_.opaque(i)) return memory::buf(id)->unit() == kCellUnit ? Kind::Cells : Kind::Bytes;
        if (list_stores_.count(id)) return Kind::ListStore;
        return is_record(walk_, id) ? Kind::Record : Kind::Opaque;
    }

    // The word at the place names a node: it becomes the node's number, or the id expected for
    // it (0 for a number past them: the image is then not written).
    void name(uint32_t place) {
        auto* words = reinterpret_cast<uint32_t*>(data_.data());
        const uint32_t number = walk_.number_of(words[place]);
        words[place] = expected_.empty() ? number : number <= expected_.size() ? expected_[number - 1] : 0;
        places_.push_back(place);
    }

    void node(size_t i) {
        const NodeId id = walk_.node(i);
        const Kind kind = kind_of(i);
        memory::SeriesBuf* b = memory::buf(id);
        const auto used = static_cast<uint32_t>(b->used());
        data_.assign(reinterpret_cast<const char*>(b->offset_ptr()), used);
        places_.clear();
        if (kind == Kind::Cells) {
            walk_.begin_node(i);
            for (uint32_t c = 0; c < used / sizeof(Cell); c++) {
                Cell cell;
                std::memcpy(&cell, data_.data() + c * sizeof(Cell), sizeof cell);
                const uint8_t names = walk_.names_of(cell);
                for (uint32_t k = 0; k < 3; k++)
                    if (names & (1u << k)) name(c * 4 + 1 + k);
            }
        } else if (kind == Kind::Record) {
            hashtable::Record r;
            std::memcpy(&r, data_.data(), sizeof r);
            if (static_cast<hashtable::Kind>(r.kind) == hashtable::Kind::Hash && r.lists != 0)
                list_stores_.insert(r.lists);
            for (int w : record_nodes(r))
                if (reinterpret_cast<const uint32_t*>(data_.data())[w] != 0) name(static_cast<uint32_t>(w));
        } else if (kind == Kind::ListStore) {
            for (uint32_t n = 1; n < used / sizeof(uint32_t); n++)
                if (!(reinterpret_cast<const uint32_t*>(data_.data())[n] & kFreeListSlot)) name(n);
        }
        put32(&heads_, b->flags & ~kPlaceFlags);
        put32(&heads_, used);
        put32(&heads_, static_cast<uint32_t>(places_.size()));
        put(&bodies_, places_.data(), places_.size() * sizeof(uint32_t));
        bodies_ += data_;
    }
};

class Reader {
  public:
    Reader(const uint8_t* bytes, size_t length) : start_(bytes), at_(bytes), end_(bytes + length) {}

    // With `adopt`, the nodes that runtime-init made and start-up's state keeps (the root block,
    // the symbol table, the global context and the nodes the root block's first cells name) are
    // given the image's contents instead of new nodes being made for them. `out->ids` is set when
    // the bodies' words are turned or with `want_ids`.
    bool run(Restored* out, bool adopt, bool want_ids) {
        char tag[sizeof kTag];
        uint32_t count = 0;
        uint32_t root_count = 0;
        uint32_t static_count = 0;
        if (!take(tag, sizeof tag) || std::memcmp(tag, kTag, sizeof tag) != 0) return false;
        if (!take32(&count) || !take32(&root_count) || !take32(&static_count)) return false;
        if (root_count > left() / 8) return false;
        std::vector<std::pair<uint32_t, uint32_t>> roots(root_count);
        for (auto& [group, number] : roots)
            if (!take32(&group) || !take32(&number) || number == 0 || number > count) return false;
        if (static_count > left() / (sizeof(Cell) + 1)) return false;
        Statics& statics = out->statics;
        statics.count = static_count;
        statics.names = at_;
        at_ += static_count;
        const size_t pad = (kCellAlign - static_cast<size_t>(at_ - start_) % kCellAlign) % kCellAlign;
        if (left() < pad + size_t{static_count} * sizeof(Cell)) return false;
        at_ += pad;
        // The cells are read where they lie when the bytes lie on a cell's boundary, else from a copy.
        if (reinterpret_cast<uintptr_t>(at_) % alignof(Cell) == 0) {
            statics.cells = reinterpret_cast<const Cell*>(at_);
        } else {
            statics.placed.resize(static_count);
            std::memcpy(statics.placed.data(), at_, size_t{static_count} * sizeof(Cell));
            statics.cells = statics.placed.data();
        }
        at_ += size_t{static_count} * sizeof(Cell);
        if (count > left() / sizeof(Head)) return false;
        // The heads are read where they lie when the bytes lie on a word, else from a copy.
        std::unique_ptr<Head[]> copied;
        const Head* heads = reinterpret_cast<const Head*>(at_);
        if (reinterpret_cast<uintptr_t>(at_) % alignof(Head) != 0) {
            copied.reset(new Head[count]);
            std::memcpy(copied.get(), at_, count * sizeof(Head));
            heads = copied.get();
        }
        at_ += count * sizeof(Head);
        // Each body's size checked before anything is made, and where the root block's starts.
        const uint32_t root_block = first_of(roots, collector::RootGroup::RootBlock);
        size_t root_body = 0;
        size_t at = 0;
        for (uint32_t i = 0; i < count; i++) {
            const Head& h = heads[i];
            const uint32_t unit = h.flags & memory::kUnitMask;
            // Units are mostly powers of two, whose remainder needs no division.
            const uint32_t part = (unit & (unit - 1)) == 0 ? h.used & (unit - 1) : h.used % unit;
            if (unit == 0 || part != 0 || h.places > h.used / sizeof(uint32_t) || (h.flags & kPlaceFlags))
                return false;
            root_body = i + 1 == root_block ? at : root_body;
            // No sum of 32-bit sizes this many wraps, so the bytes left are checked once.
            at += size_t{h.places} * sizeof(uint32_t) + h.used;
        }
        if (at > left()) return false;
        if (!take_runs(at, count)) return false;
        if (adopt && !give(roots, heads, root_body, count)) return false;
        // Every node first, in one run, so that each number has its id when the contents are
        // written.
        std::sort(given_.begin(), given_.end(), [](const Given& a, const Given& b) { return a.index < b.index; });
        std::vector<uint32_t> skip;
        for (const Given& g : given_) skip.push_back(g.index);
        skip.push_back(UINT32_MAX);
        std::vector<memory::IdRun> made;
        memory::alloc_series_run(heads, sizeof(Head), count, skip.data(), &made);
        got_ = merged(made);
        const Words words = runs_.empty() ? Words::Numbers : as_expected() ? Words::Ids : Words::OtherIds;
        // The ids by number less 1, where the bodies' words are turned or the caller asks for them.
        if (words != Words::Ids || want_ids) {
            out->ids.resize(count);
            for (const memory::IdRun& r : got_)
                for (uint32_t k = 0; k < r.length; k++) out->ids[r.index + k] = r.id + k;
        }
        given_.push_back({UINT32_MAX, 0});
        if (words == Words::Ids) {
            copy_bodies(heads);
        } else {
            const Given* next_given = given_.data();
            for (uint32_t i = 0; i < count; i++) {
                const bool given = next_given->index == i;
                next_given += given;
                if (!fill(out->ids.data(), count, out->ids[i], heads[i], given)) return false;
            }
        }
        for (uint32_t i = 0; i < static_count; i++) {
            if (statics.names[i] == 0) continue;
            Cell cell = statics.cells[i];
            uint32_t* w[3] = {&cell.w1, &cell.w2, &cell.w3};
            for (int k = 0; k < 3; k++) {
                if (!(statics.names[i] & (1u << k))) continue;
                if (*w[k] == 0 || *w[k] > count) return false;
                *w[k] = id_of(*w[k]);
            }
            statics.turned_at.push_back(i);
            statics.turned.push_back(cell);
        }
        out->roots.clear();
        for (const auto& [group, number] : roots)
            out->roots.push_back({group & ~kOpaqueRoot, id_of(number), (group & kOpaqueRoot) != 0});
        return true;
    }

  private:
    // The flags and used bytes, then how many places.
    struct Head : memory::SeriesShape {
        uint32_t places;
    };
    static_assert(sizeof(Head) == 3 * sizeof(uint32_t) && alignof(Head) == kHeadAlign);
    // What the bodies' node words are: numbers, the ids this restore handed out, or ids other
    // than those.
    enum class Words : uint8_t { Numbers, Ids, OtherIds };
    // A run with the ids it spans, for finding an expected id's number.
    struct Span {
        NodeId id;
        uint32_t length;
        uint32_t number;
    };
    const uint8_t* start_;
    const uint8_t* at_;
    const uint8_t* end_;
    std::vector<Run> runs_;
    std::vector<Span> by_id_;  // the runs by the ids they span
    // A node given rather than made (give): its number less 1 and its id.
    struct Given {
        uint32_t index;
        NodeId id;
    };
    // The nodes given, by number once the nodes are made, then one of index UINT32_MAX.
    std::vector<Given> given_;
    // The ids every node got, as runs by number less 1, each as long as it goes on.
    std::vector<memory::IdRun> got_;

    // The runs, after the bodies (`bodies` bytes on) and last: their numbers start at 1 and rise
    // up to the count, their ids do not wrap.
    bool take_runs(size_t bodies, uint32_t count) {
        uint32_t run_count = 0;
        if (left() - bodies < sizeof run_count) return false;
        std::memcpy(&run_count, at_ + bodies, sizeof run_count);
        const size_t rest = left() - bodies - sizeof run_count;
        if (run_count > count || rest != size_t{run_count} * sizeof(Run)) return false;
        runs_.resize(run_count);
        std::memcpy(runs_.data(), at_ + bodies + sizeof run_count, rest);
        for (uint32_t r = 0; r < run_count; r++) {
            const uint32_t next = r + 1 < run_count ? runs_[r + 1].number : count + 1;
            if ((r == 0 && runs_[r].number != 1) || next <= runs_[r].number || runs_[r].id == 0 ||
                runs_[r].id > UINT32_MAX - (next - runs_[r].number))
                return false;
            by_id_.push_back({runs_[r].id, next - runs_[r].number, runs_[r].number});
        }
        std::sort(by_id_.begin(), by_id_.end(), [](const Span& a, const Span& b) { return a.id < b.id; });
        return true;
    }

    // The ids the run made and those given, as runs each as long as it goes on.
    std::vector<memory::IdRun> merged(const std::vector<memory::IdRun>& made) const {
        std::vector<memory::IdRun> all;
        const auto add = [&all](const memory::IdRun& r) {
            if (!all.empty()) {
                memory::IdRun& last = all.back();
                if (last.index + last.length == r.index && last.id + last.length == r.id) {
                    last.length += r.length;
                    return;
                }
            }
            all.push_back(r);
        };
        auto m = made.begin();
        for (const Given& g : given_) {
            for (; m != made.end() && m->index < g.index; ++m) add(*m);
            add({g.index, g.id, 1});
        }
        for (; m != made.end(); ++m) add(*m);
        return all;
    }

    // Whether every node got the id the runs expect: both sets of runs are as long as they go on,
    // so they are the same runs.
    bool as_expected() const {
        if (got_.size() != runs_.size()) return false;
        for (size_t r = 0; r < runs_.size(); r++) {
            const uint32_t next = r + 1 < runs_.size() ? runs_[r + 1].number : UINT32_MAX;
            const memory::IdRun& g = got_[r];
            if (g.index + 1 != runs_[r].number || g.id != runs_[r].id || (next != UINT32_MAX && g.index + 1 + g.length != next))
                return false;
        }
        return true;
    }

    // The id node `number` got (1 up to the count).
    NodeId id_of(uint32_t number) const {
        auto after = std::upper_bound(got_.begin(), got_.end(), number - 1,
                                      [](uint32_t i, const memory::IdRun& r) { return i < r.index; });
        return (after - 1)->id + (number - 1 - (after - 1)->index);
    }

    // The number a node word of a body stands for, 0 for none.
    uint32_t number_of(uint32_t word) const {
        if (runs_.empty()) return word;
        auto after = std::upper_bound(by_id_.begin(), by_id_.end(), word,
                                      [](uint32_t w, const Span& s) { return w < s.id; });
        if (after == by_id_.begin()) return 0;
        const Span& s = *(after - 1);
        return word - s.id < s.length ? s.number + (word - s.id) : 0;
    }

    size_t left() const { return static_cast<size_t>(end_ - at_); }
    bool take(void* p, size_t n) {
        if (left() < n) return false;
        std::memcpy(p, at_, n);
        at_ += n;
        return true;
    }
    bool take32(uint32_t* w) { return take(w, sizeof *w); }

    // The number of the node a root group's first reference names, 0 when the group has none.
    static uint32_t first_of(const std::vector<std::pair<uint32_t, uint32_t>>& roots, collector::RootGroup group) {
        for (const auto& [g, number] : roots)
            if ((g & ~kOpaqueRoot) == static_cast<uint32_t>(group)) return number;
        return 0;
    }

    // `root_body`: where the root block's body starts, past the heads.
    bool give(const std::vector<std::pair<uint32_t, uint32_t>>& roots, const Head* heads, size_t root_body,
              uint32_t count) {
        const uint32_t root_block = first_of(roots, collector::RootGroup::RootBlock);
        const uint32_t symbols = first_of(roots, collector::RootGroup::Symbols);
        const uint32_t global = first_of(roots, collector::RootGroup::Global);
        if (root_block == 0 || symbols == 0 || global == 0) return false;
        // A node given twice keeps the id given last.
        const auto give_one = [this](uint32_t number, NodeId id) {
            for (Given& g : given_)
                if (g.index == number - 1) {
                    g.id = id;
                    return;
                }
            given_.push_back({number - 1, id});
        };
        give_one(root_block, cell::node(roots::root()));
        give_one(symbols, symbol::table());
        give_one(global, context::global());
        // The root block's first cells: the stacks and the symbol block, whose buffers runtime-init
        // placed for good.
        const Head& h = heads[root_block - 1];
        const uint8_t* body = at_ + root_body;
        const uint8_t* data = body + size_t{h.places} * sizeof(uint32_t);
        const NodeId held = cell::node(roots::root());
        for (uint32_t p = 0; p < h.places; p++) {
            uint32_t place;
            std::memcpy(&place, body + p * sizeof place, sizeof place);
            const uint32_t c = place / 4;
            if (c >= kFirstRootCells || place % 4 != 2 || place >= h.used / sizeof(uint32_t)) continue;
            uint32_t word;
            std::memcpy(&word, data + place * sizeof(uint32_t), sizeof word);
            const uint32_t number = number_of(word);
            if (number == 0 || number > count || c >= static_cast<uint32_t>(block::count(held))) return false;
            give_one(number, cell::node(&block::raw_cells(held)[c]));
        }
        return true;
    }

    // The node's buffer set to hold the body: a new one is made to measure; one runtime-init made
    // keeps where it lives, grown when it is too small.
    static memory::SeriesBuf* hold(NodeId node, const Head& h) {
        memory::SeriesBuf* b = memory::buf(node);
        if (memory::is_shared(b)) return b;
        if (b->size < h.used) b = memory::expand_series(node, h.used);
        b->flags = (b->flags & kPlaceFlags) | h.flags;
        b->offset = 0;
        b->tail = h.used;
        return b;
    }

    // A body's bytes: most are a few dozen, too few for a library call to pay.
    static void copy_body(uint8_t* to, const uint8_t* from, size_t n) {
        if (n > 128) {
            std::memcpy(to, from, n);
            return;
        }
        if (n >= 16) {
            for (size_t k = 0; k + 16 <= n; k += 16) std::memcpy(to + k, from + k, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else {
            for (size_t k = 0; k < n; k++) to[k] = from[k];
        }
    }

    // Every body copied as it lies, the bodies holding the very ids handed out: the nodes the run
    // made have their buffers set up already, the given ones are held first.
    void copy_bodies(const Head* heads) {
        const uint8_t* at = at_;
        const Given* next_given = given_.data();
        for (const memory::IdRun& r : got_) {
            for (uint32_t i = r.index, end = r.index + r.length; i < end; i++) {
                const NodeId id = r.id + (i - r.index);
                const Head& h = heads[i];
                at += size_t{h.places} * sizeof(uint32_t);
                uint8_t* data;
                if (next_given->index == i) [[unlikely]] {
                    next_given++;
                    data = hold(id, h)->data();
                } else {
                    data = memory::buf(id)->data();
                }
                copy_body(data, at, h.used);
                at += h.used;
            }
        }
        at_ = at;
    }

    // `ids`: the id of each of the `id_count` nodes, by number less 1. The bodies' sizes were
    // checked against the bytes left before any node was made.
    // For bodies whose node words are turned (copy_bodies takes them as they are). A node the
    // run made (not `given`) has its buffer set up already.
    bool fill(const NodeId* ids, uint32_t id_count, NodeId node, const Head& h, bool given) {
        const uint8_t* places = at_;
        at_ += size_t{h.places} * sizeof(uint32_t);
        uint8_t* data = given ? hold(node, h)->data() : memory::buf(node)->data();
        copy_body(data, at_, h.used);
        at_ += h.used;
        auto* words = reinterpret_cast<uint32_t*>(data);
        const uint32_t word_count = h.used / sizeof(uint32_t);
        for (uint32_t p = 0; p < h.places; p++) {
            uint32_t place;
            std::memcpy(&place, places + p * sizeof place, sizeof place);
            if (place >= word_count) return false;
            // A number of 0 wraps past every index.
            const uint32_t index = number_of(words[place]) - 1;
            if (index >= id_count) return false;
            words[place] = ids[index];
        }
        return true;
    }
};

}  // namespace

std::string write(state_walk::Walk& walk, const std::vector<Cell>& statics, const std::vector<NodeId>& expected) {
    return Writer(walk, statics, expected).run();
}

std::string write(const std::vector<Cell>& statics, const std::vector<NodeId>& expected) {
    state_walk::Walk walk;
    return write(walk, statics, expected);
}

bool read(const uint8_t* bytes, size_t length, Restored* out) {
    const roots::CollectorSwitch off(false);
    return Reader(bytes, length).run(out, false, true);
}

bool restore(const uint8_t* bytes, size_t length, Statics* statics, std::vector<NodeId>* ids) {
    const roots::CollectorSwitch off(false);
    Restored restored;
    if (!Reader(bytes, length).run(&restored, true, ids != nullptr)) return false;
    context::adopt_global();
    *statics = std::move(restored.statics);
    if (ids) *ids = std::move(restored.ids);
    return true;
}

bool restore(const uint8_t* bytes, size_t length, std::vector<Cell>* statics, std::vector<NodeId>* ids) {
    Statics read;
    if (!restore(bytes, length, &read, ids)) return false;
    statics->clear();
    for (uint32_t i = 0; i < read.count; i++) statics->push_back(read.at(i));
    return true;
}

}  // namespace nuv::state_image
