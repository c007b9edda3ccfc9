// The snapshot check on a window of plain faces shown with view/no-wait: it matches its committed
// reference; a change is let through only within the rule (24 in a channel, 0.5% of the pixels),
// and a failure writes the snapshot and its difference beside the log; the update switch rewrites
// the reference. Also the fonts every GUI test measures text with: the tests' own configuration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/dialogs/dialogs.h"
#include "tests/temp_support.h"
#include "tests/unit/build_paths.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"
#include "tests/unit/snapshot_support.h"

namespace nuv::test {
namespace {

// The test display, the first window viewed on it, and every close taken from the queue.
constexpr const char* kScreen = "set-env \"NUV_TEST_SCREENS\" \"1024x768@96\" system/view/platform/init";
constexpr const char* kDrain = "while [system/view/platform/do-event-loop true] []";

class GuiSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        run(kScreen);
        run("w: make face! [type: 'window text: \"Snapshot\" offset: 40x40 size: 120x80 pane: reduce ["
            "make face! [type: 'base offset: 10x10 size: 40x30 color: 200.30.30] "
            "make face! [type: 'button offset: 60x40 size: 50x24 text: \"OK\"] "
            "make face! [type: 'text offset: 10x50 size: 40x20 text: \"Hi\"]]] "
            "view/no-wait w");
        run(kDrain);
        shot_ = picture_of("w");
        ASSERT_EQ(shot_.width, 120);
        ASSERT_EQ(shot_.height, 80);
        places_.references = temp_path("references");
        places_.log = temp_path("log");
    }
    void TearDown() override {
        unsetenv("NUV_TEST_UPDATE_SNAPSHOTS");
        run("unview/only w w: none");
        run(kDrain);
    }
    // The file a failure of `name` writes in the log folder, with its ending.
    std::string logged(const std::string& name, const char* ending) const {
        const char* stress = std::getenv("NUV_GC_STRESS");
        return places_.log + "/" + name + (stress && std::string(stress) == "1" ? ".stress" : "") + ending;
    }
    void make_reference(const std::string& name) {
        setenv("NUV_TEST_UPDATE_SNAPSHOTS", "1", 1);
        ASSERT_TRUE(matches_reference(shot_, name, places_));
        unsetenv("NUV_TEST_UPDATE_SNAPSHOTS");
    }

    Picture shot_;
    SnapshotPlaces places_;
};

// The window as drawn: the base's colour inside it, the window's own around, and the whole
// picture as committed (text in the tests' fonts included).
TEST_F(GuiSnapshot, AFaceWindowMatchesItsReference) {
    EXPECT_EQ(shot_.at(30, 25), 0xFFC81E1Eu);
    EXPECT_EQ(shot_.at(5, 5), shot_.at(115, 5));
    EXPECT_NE(shot_.at(5, 5), 0xFFC81E1Eu);
    EXPECT_TRUE(matches_reference(shot_, "face_window"));
}

// A block of pixels in the window's plain background, each channel lowered by `by`: within 24 a
// channel any number may change; past it, 48 pixels (0.5% of 9,600) may and 49 may not.
TEST_F(GuiSnapshot, AChangedBlockPassesOnlyWithinTheRule) {
    make_reference("rule");
    EXPECT_EQ(read_png(places_.references + "/rule.png").bgra, shot_.bgra);
    struct Case {
        int32_t width, height, by;
        bool matches;
        int64_t differing;
    };
    for (const Case& c : {Case{0, 0, 0, true, 0}, Case{40, 20, 24, true, 0}, Case{6, 8, 100, true, 48},
                          Case{7, 7, 25, false, 49}, Case{12, 8, 200, false, 96}}) {
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " +
                                  std::to_string(c.by);
        std::filesystem::remove_all(places_.log);
        Picture changed = shot_;
        for (int32_t y = 5; y < 5 + c.height; ++y)
            for (int32_t x = 60; x < 60 + c.width; ++x) {
                const uint32_t p = changed.at(x, y);
                uint32_t lowered = p & 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8)
                    lowered |= static_cast<uint32_t>(std::max(0, static_cast<int>(p >> shift & 0xFF) - c.by)) << shift;
                changed.set(x, y, lowered);
            }
        EXPECT_EQ(compare(changed, shot_).differing, c.differing) << label;
        const ::testing::AssertionResult result = matches_reference(changed, "rule", places_);
        EXPECT_EQ(static_cast<bool>(result), c.matches) << label;
        if (c.matches) {
            EXPECT_FALSE(std::filesystem::exists(places_.log)) << label;
            continue;
        }
        EXPECT_EQ(result.message(), "rule: " + std::to_string(c.differing) +
                                        " of 9600 pixels differ by more than 24 in a channel (at most 0.5% may); "
                                        "snapshot " + logged("rule", ".png") + ", difference " +
                                        logged("rule", ".diff.png"))
            << label;
        // What was shot, and the difference: red on the changed block, the reference faded elsewhere.
        EXPECT_EQ(read_png(logged("rule", ".png")).bgra, changed.bgra) << label;
        const Picture diff = read_png(logged("rule", ".diff.png"));
        ASSERT_EQ(diff.width, 120) << label;
        EXPECT_EQ(diff.at(60, 5), 0xFFFF0000u) << label;
        EXPECT_EQ(diff.at(60 + c.width - 1, 5 + c.height - 1), 0xFFFF0000u) << label;
        EXPECT_EQ(diff.at(30, 25), 0xFFF2C7C7u) << label;  // 200.30.30 at a quarter of its contrast
        // The reference stays as it was.
        EXPECT_EQ(read_png(places_.references + "/rule.png").bgra, shot_.bgra) << label;
    }
}

// No reference, or a picture of another size: a failure that says so and writes the snapshot.
// The update switch writes whatever it is given as the new reference.
TEST_F(GuiSnapshot, AMissingReferenceOrAnotherSizeFailsAndTheSwitchRewritesIt) {
    ::testing::AssertionResult result = matches_reference(shot_, "absent", places_);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message(), "absent: no reference " + places_.references +
                                    "/absent.png (NUV_TEST_UPDATE_SNAPSHOTS=1 writes it); snapshot " +
                                    logged("absent", ".png"));
    EXPECT_EQ(read_png(logged("absent", ".png")).bgra, shot_.bgra);

    make_reference("sized");
    Picture narrow;
    narrow.width = 119;
    narrow.height = 80;
    for (int32_t y = 0; y < 80; ++y)
        narrow.bgra.insert(narrow.bgra.end(), shot_.bgra.begin() + y * 480, shot_.bgra.begin() + y * 480 + 476);
    result = matches_reference(narrow, "sized", places_);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message(), "sized: the snapshot is 119x80, the reference 120x80; 80 of 9600 pixels differ by "
                                "more than 24 in a channel (at most 0.5% may); snapshot " +
                                    logged("sized", ".png") + ", difference " + logged("sized", ".diff.png"));
    EXPECT_EQ(read_png(logged("sized", ".diff.png")).at(119, 40), 0xFFFF0000u);

    setenv("NUV_TEST_UPDATE_SNAPSHOTS", "1", 1);
    EXPECT_TRUE(matches_reference(narrow, "sized", places_));
    unsetenv("NUV_TEST_UPDATE_SNAPSHOTS");
    const Picture rewritten = read_png(places_.references + "/sized.png");
    EXPECT_EQ(rewritten.width, 119);
    EXPECT_EQ(rewritten.bgra, narrow.bgra);
    EXPECT_TRUE(matches_reference(narrow, "sized", places_));
}

// The GUI tests see only the DejaVu files scripts/setup installs, whatever else the machine has.
TEST(GuiTestFonts, OnlyTheDejaVuFilesSetupInstallsAreOffered) {
    const char* config = std::getenv("FONTCONFIG_FILE");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(std::string(config), std::string(NUV_SOURCE_DIR) + "/tests/fonts/fonts.conf");
    std::vector<std::u16string> names;
    for (const host::dialogs::FontFamily& f : host::dialogs::font_families()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"DejaVu Sans", u"DejaVu Sans Mono", u"DejaVu Serif"}));
}

}  // namespace
}  // namespace nuv::test
