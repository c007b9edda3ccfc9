// The state image: read back in the same process, it makes nodes whose state, walked from the
// roots it names, has the digest of the state it was written from; a damaged image is refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/state_digest.h"
#include "boot/state_image.h"
#include "boot/state_walk.h"
#include "runtime/datatypes/block.h"
#include "runtime/hashtable.h"
#include "boot/boot_units.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

std::string digest_of(state_walk::Walk& walk) {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    state_digest::write(walk, out);
    std::fclose(out);
    std::string lines(text, length);
    std::free(text);
    return lines;
}

// The first line where two digests part, or "" when they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    if (at == a.size() && at == b.size()) return "";
    const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    return a.substr(from, a.find('\n', from) - from) + " | " + b.substr(from, b.find('\n', from) - from);
}

const uint8_t* bytes_of(const std::string& image) { return reinterpret_cast<const uint8_t*>(image.data()); }

// The runtime made again and started as a program starts, so that what earlier tests left
// (compiled code, caches keyed by node) is not in the state.
void start_again() {
    runtime::exit();
    runtime::init();
    boot_units::run();
    boot_units::leave_console();
    roots::set_collector_on(true);
    roots::set_auto_root(false);
}

// Run in a child: the nodes read stay fresh roots until the process ends.
TEST(StateImage, ReadBackItsNodesHaveTheDigestOfTheStateItWasWrittenFrom) {
    const test::Ended ended = test::in_child([] {
        start_again();
        state_walk::Walk live;
        const std::string before = digest_of(live);
        const std::string image = state_image::write();
        state_image::Restored restored;
        if (!state_image::read(bytes_of(image), image.size(), &restored)) {
            std::printf("not read\n");
            return;
        }
        for (size_t i = 0; i < restored.ids.size(); i++) {
            if (restored.ids[i] == live.node(i)) {
                std::printf("node %zu kept its id\n", i);
                return;
            }
        }
        state_walk::Walk read_back(restored.roots);
        const std::string after = digest_of(read_back);
        std::printf("nodes %s\n", restored.ids.size() == live.count() ? "same" : "differ");
        std::printf("roots %s\n", restored.roots.size() == live.roots().size() ? "same" : "differ");
        std::printf("difference [%s]\n", first_difference(before, after).c_str());
        // Written again from the nodes read, the image is the same.
        state_walk::Walk again(restored.roots);
        std::printf("image %s\n", state_image::write(again) == image ? "same" : "differs");
    });
    EXPECT_EQ(ended.out, "nodes same\nroots same\ndifference []\nimage same\n");
    EXPECT_EQ(ended.status, 0);
}

TEST(StateImage, ADamagedImageIsRefused) {
    const test::Ended ended = test::in_child([] {
        const std::string image = state_image::write();
        std::string tag = image;
        tag[0] = 'X';
        std::string numbers = image;
        // The first root's number, past the tag, the counts and its group.
        const uint32_t past = 0xFFFFFF;
        numbers.replace(24, 4, reinterpret_cast<const char*>(&past), 4);
        // The first node's head with a flag that says where a buffer lives, which is this
        // runtime's to set: past the tag, the counts, the roots, which words of the C++ cells
        // name nodes and those cells, which start on a cell's boundary.
        // The runs of expected ids, last: one said to follow where none does.
        std::string runs = image;
        const uint32_t one = 1;
        runs.replace(runs.size() - 4, 4, reinterpret_cast<const char*>(&one), 4);
        std::string place = image;
        uint32_t root_count = 0;
        uint32_t static_count = 0;
        std::memcpy(&root_count, image.data() + 12, 4);
        std::memcpy(&static_count, image.data() + 16, 4);
        const size_t cells = (20 + size_t{root_count} * 8 + static_count + sizeof(Cell) - 1) & ~(sizeof(Cell) - 1);
        const size_t first_head = cells + size_t{static_count} * sizeof(Cell);
        uint32_t flags = 0;
        std::memcpy(&flags, image.data() + first_head, 4);
        flags |= memory::kBig;
        place.replace(first_head, 4, reinterpret_cast<const char*>(&flags), 4);
        struct Case {
            const char* name;
            std::string bytes;
            size_t from = 0;  // where the image starts in the bytes
        } cases[] = {
            {"whole", image},
            {"whole, off a word", "x" + image, 1},
            {"empty", ""},
            {"tag", tag},
            {"root number", numbers},
            {"cut short", image.substr(0, image.size() / 2)},
            {"longer", image + "x"},
            {"where a buffer lives", place},
            {"runs", runs},
        };
        for (const Case& c : cases) {
            state_image::Restored restored;
            std::printf("%s %d\n", c.name,
                        state_image::read(bytes_of(c.bytes) + c.from, c.bytes.size() - c.from, &restored));
        }
    });
    EXPECT_EQ(ended.out, "whole 1\nwhole, off a word 1\nempty 0\ntag 0\nroot number 0\ncut short 0\nlonger 0\nwhere a buffer lives 0\nruns 0\n");
    EXPECT_EQ(ended.status, 0);
}

// A runtime made again, as runtime-init makes it, takes the state from the image: walked from
// its own roots, it has the digest of the runtime the image was written from.
TEST(StateImage, ARuntimeMadeAgainTakesTheStateFromTheImage) {
    const test::Ended ended = test::in_child([] {
        start_again();
        state_walk::Walk live;
        const std::string before = digest_of(live);
        const Cell seven = test::int_cell(7);
        // A block the roots do not reach, held by C++ state alone.
        Cell held;
        {
            const test::StackScope scope;
            held = *block::push_new(1);
            block::append_cell(&held, &seven);
        }
        const std::string image = state_image::write({seven, held, test::int_cell(8)});
        // Read where it lies on a cell's boundary, and from a place off one (its cells then copied).
        for (const size_t off : {size_t{0}, size_t{4}}) {
            std::vector<Cell> room(image.size() / sizeof(Cell) + 2);
            auto* at = reinterpret_cast<uint8_t*>(room.data()) + off;
            std::memcpy(at, image.data(), image.size());
            runtime::exit();
            runtime::init();
            std::vector<Cell> statics;
            std::printf("off %zu: restored %d", off, state_image::restore(at, image.size(), &statics));
            state_walk::Walk again;
            std::printf(", difference [%s]", first_difference(before, digest_of(again)).c_str());
            std::printf(", statics %zu %d %d %d\n", statics.size(), cell::get_int(&statics[0]),
                        statics.size() > 2 ? cell::get_int(block::raw_cells(cell::node(&statics[1]))) : 0,
                        statics.size() > 2 ? cell::get_int(&statics[2]) : 0);
        }
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(ended.out, "off 0: restored 1, difference [], statics 3 7 7 8\n"
                         "off 4: restored 1, difference [], statics 3 7 7 8\n");
    EXPECT_EQ(ended.status, 0);
}

// An image written with the ids a restore hands out is restored as the plain one is, whether the
// restore hands out those ids again or others (a node made first takes one of them).
TEST(StateImage, AnImageWithTheIdsARestoreHandsOutRestoresWhateverIdsItGets) {
    const test::Ended ended = test::in_child([] {
        start_again();
        state_walk::Walk live;
        const std::string before = digest_of(live);
        const std::string plain = state_image::write();
        runtime::exit();
        runtime::init();
        std::vector<Cell> statics;
        std::vector<NodeId> handed_out;
        if (!state_image::restore(bytes_of(plain), plain.size(), &statics, &handed_out)) std::printf("not restored\n");
        const std::string expecting = state_image::write(statics, handed_out);
        std::printf("written %s\n", expecting.empty() || expecting == plain ? "no" : "yes");
        std::printf("other count %s\n", state_image::write(statics, {1, 2, 3}).empty() ? "refused" : "written");
        for (const bool node_first : {false, true}) {
            runtime::exit();
            runtime::init();
            if (node_first) memory::alloc_series(4, 1, 0);
            std::vector<NodeId> ids;
            const bool restored = state_image::restore(bytes_of(expecting), expecting.size(), &statics, &ids);
            state_walk::Walk again;
            std::printf("%s: restored %d, ids %s, difference [%s]\n", node_first ? "a node first" : "as written",
                        restored, ids == handed_out ? "same" : "other",
                        first_difference(before, digest_of(again)).c_str());
        }
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(ended.out,
              "written yes\nother count refused\nas written: restored 1, ids same, difference []\n"
              "a node first: restored 1, ids other, difference []\n");
    EXPECT_EQ(ended.status, 0);
}

}  // namespace
}  // namespace nuv
