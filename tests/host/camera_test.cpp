// The camera service: the test kit's synthetic devices through the contract, YUYV and MJPEG
// frames to pixels, and the scan for capture nodes over a directory of entries that are not
// devices (this machine may have no camera at all).
#include "host/camera/camera.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/camera/sources.h"
#include "host/camera/yuyv.h"
#include "host/images.h"
#include "tests/temp_support.h"

namespace nuv::host::camera {
namespace {

class Camera : public ::testing::Test {
protected:
    // The variable and the node directory are process-wide, so each test clears them to keep its
    // devices out of the next test.
    void TearDown() override {
        ::unsetenv("NUV_TEST_CAMERA");
        v4l2::set_node_directory("");
    }
    // Overwrites any earlier value. devices() then lists one synthetic device per size in the
    // text.
    static void use(const char* sizes) { ::setenv("NUV_TEST_CAMERA", sizes, 1); }
};

// Waits, within the test's timeout, until `count` reaches `at_least`.
void wait_for(const std::atomic<uint32_t>& count, uint32_t at_least) {
    while (count.load() < at_least) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(Camera, SyntheticDevicesTakeTheirSizesFromTheVariable) {
    struct Size {
        int32_t width, height;
    };
    const struct {
        // The rows show the parsing rules. An empty text or a bad first entry gives no device, and
        // a trailing comma is ignored. A malformed entry or separator ends the list but keeps the
        // devices before it. A side of 0, a negative side or a side above 4096 is rejected, and at
        // most 8 devices are made.
        const char* text;
        std::vector<Size> sizes;
    } rows[] = {
        {"64x48", {{64, 48}}},
        {"64x48,32x16", {{64, 48}, {32, 16}}},
        {"1x1,4096x4096", {{1, 1}, {4096, 4096}}},
        {"", {}},
        {"64x48,", {{64, 48}}},
        {"64x48,bad,32x32", {{64, 48}}},  // a malformed entry ends the list
        {"64x48;32x32", {{64, 48}}},
        {"64*48", {}},
        {"0x48", {}},
        {"64x-1", {}},
        {"4097x10", {}},
        {"1x1,2x2,3x3,4x4,5x5,6x6,7x7,8x8,9x9",
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},  // kMaxDevices
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        use(row.text);
        const std::vector<std::string> names = devices();
        ASSERT_EQ(names.size(), row.sizes.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], "Test camera " + std::to_string(i + 1));
            Device* device = open(i);
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(width(device), row.sizes[i].width);
            EXPECT_EQ(height(device), row.sizes[i].height);
            close(device);
        }
        // Indexes past the end are refused, including size_t(-1), which would wrap if added to.
        EXPECT_EQ(open(names.size()), nullptr);
        EXPECT_EQ(open(size_t(-1)), nullptr);
    }
    // close must accept a null device and do nothing.
    close(nullptr);
}

// What a sink saw: each frame checked whole on the producer thread.
struct Seen {
    int32_t width = 0, height = 0;
    std::atomic<uint32_t> frames{0};
    std::atomic<uint32_t> bad{0};  // wrong size, colour or a green byte unlike the frame's first
    // The greens of the first 8 frames, indexed by arrival order.
    uint8_t greens[8] = {};
};

// Byte 0 is blue and byte 2 is red, so rows above height / 2 must be red and the rows below blue.
// The green byte comes from the frame's first pixel and must be the same in every pixel. For
// height 5, height / 2 is 2, so rows 0 and 1 are red and rows 2 to 4 are blue.
void check_frame(void* user, const uint8_t* pixels, size_t bytes) {
    auto* seen = static_cast<Seen*>(user);
    bool good = bytes == size_t(seen->width) * size_t(seen->height) * 4;
    const uint8_t green = pixels[1];
    for (int32_t y = 0; good && y < seen->height; ++y) {
        const bool upper = y < seen->height / 2;
        for (int32_t x = 0; x < seen->width; ++x) {
            const uint8_t* p = pixels + (size_t(y) * size_t(seen->width) + size_t(x)) * 4;
            const uint8_t want[4] = {uint8_t(upper ? 0 : 255), green, uint8_t(upper ? 255 : 0), 255};
            if (std::memcmp(p, want, 4) != 0) good = false;
        }
    }
    if (!good) seen->bad++;
    const uint32_t number = seen->frames.load();
    if (number < 8) seen->greens[number] = green;
    seen->frames.store(number + 1);
}

TEST_F(Camera, FramesAreRedAboveBlueBelowAndNumberedInGreen) {
    use("8x5");  // an odd height: two red rows, three blue
    Device* device = open(0);
    ASSERT_NE(device, nullptr);
    Seen seen;
    seen.width = 8;
    seen.height = 5;
    ASSERT_TRUE(start(device, check_frame, &seen));
    wait_for(seen.frames, 8);
    close(device);
    EXPECT_EQ(seen.bad.load(), 0u);
    // Frame i's green byte is i, so the first 8 frames came in order with none skipped.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(seen.greens[i], i) << "frame " << i;
}

void count_frame(void* user, const uint8_t*, size_t) { ++*static_cast<std::atomic<uint32_t>*>(user); }

TEST_F(Camera, StopJoinsAtOnceAndNoFrameFollowsIt) {
    use("16x16");
    Device* device = open(0);
    ASSERT_NE(device, nullptr);
    std::atomic<uint32_t> frames{0};
    ASSERT_TRUE(start(device, count_frame, &frames));
    // Starting a running device returns true and keeps the producer as it is.
    EXPECT_TRUE(start(device, count_frame, &frames));  // started again as it is
    wait_for(frames, 3);
    const uint32_t asked = frames.load();
    stop(device);
    const uint32_t stopped = frames.load();
    // Between asking stop and stop returning, at most the one frame already in flight may arrive.
    EXPECT_LE(stopped - asked, 1u) << "the producer ran on after stop was asked";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // three frame periods
    EXPECT_EQ(frames.load(), stopped);
    stop(device);  // a stopped device: nothing
    ASSERT_TRUE(start(device, count_frame, &frames));
    wait_for(frames, stopped + 2);
    close(device);
    const uint32_t closed = frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.load(), closed);
}

TEST(CameraFrames, YuyvGroupsToPixels) {
    // Two pixels per group Y0 U Y1 V; negative terms round toward minus infinity and clamp at 0
    // and 255.
    const struct {
        uint8_t group[4];
        uint32_t first, second;
    } rows[] = {
        {{128, 128, 128, 128}, 0xFF808080u, 0xFF808080u},
        {{76, 85, 255, 255}, 0xFFFE0100u, 0xFFFFB4B2u},
        {{255, 255, 255, 255}, 0xFFFF7BFFu, 0xFFFF7BFFu},
        {{0, 0, 0, 0}, 0xFF008700u, 0xFF008700u},
        {{16, 128, 235, 128}, 0xFF101010u, 0xFFEBEBEBu},
        {{41, 240, 110, 110}, 0xFF0F11EFu, 0xFF5456FFu},
    };
    for (const auto& row : rows) {
        uint32_t out[2] = {};
        yuy2_to_bgra(2, 1, row.group, out);
        EXPECT_EQ(out[0], row.first) << int(row.group[0]) << " " << int(row.group[1]) << " " << int(row.group[3]);
        EXPECT_EQ(out[1], row.second) << int(row.group[2]) << " " << int(row.group[1]) << " " << int(row.group[3]);
    }
}

TEST(CameraFrames, YuyvOddWidthNeverReadsPastItsRow) {
    // Each row of 3 pixels is 2 groups (8 bytes); the data ends exactly there.
    auto* rows = static_cast<uint8_t*>(std::malloc(16));
    // Row 0, bytes 0 to 7, is all 128, which is grey. Row 1, bytes 8 to 15, has its Y bytes at 16
    // and chroma at 128. The buffer is exactly 16 bytes from malloc, so reading past the second
    // row leaves the allocation.
    for (int i = 0; i < 16; i++) rows[i] = i < 8 || i % 2 ? 128 : 16;
    uint32_t out[6] = {};
    yuy2_to_bgra(3, 2, rows, out);
    // With width 3, pixel 2 comes from the second group's Y0 at byte 4. Pixel 5 comes from byte 12
    // of row 1.
    EXPECT_EQ(out[2], 0xFF808080u);
    EXPECT_EQ(out[3], 0xFF101010u);
    EXPECT_EQ(out[5], 0xFF101010u);
    std::free(rows);
}

TEST(CameraFrames, YuyvFramesFollowTheirStrideAndShortOnesAreDropped) {
    // Rows of 3 pixels (8 bytes) 12 bytes apart: grey, then Y 16; the padding would read as white.
    uint8_t frame[20];
    // Bytes 8 to 11 stay 255 as the first row's padding. The second row starts at byte 12 and ends
    // at byte 19.
    std::memset(frame, 255, sizeof frame);
    for (int i = 0; i < 8; i++) frame[i] = 128;
    for (int i = 0; i < 8; i++) frame[12 + i] = i % 2 ? 128 : 16;
    uint32_t out[6] = {};
    // The arguments are the size, a stride of 12, a width of 3, a height of 2 and the output.
    ASSERT_TRUE(v4l2::yuyv_to_bgra(frame, sizeof frame, 12, 3, 2, reinterpret_cast<uint8_t*>(out)));
    const uint32_t want[6] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF101010u, 0xFF101010u, 0xFF101010u};
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], want[i]) << i;

    const struct {
        const char* what;
        size_t size, stride;
    } dropped[] = {
        {"a byte short of its last row", 19, 12},
        {"a stride shorter than a row", 20, 6},
        {"empty", 0, 12},
    };
    for (const auto& row : dropped) {
        // Filled with 1 to 6 so the test can show that a dropped frame writes nothing.
        uint32_t kept[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(v4l2::yuyv_to_bgra(frame, row.size, row.stride, 3, 2, reinterpret_cast<uint8_t*>(kept)))
            << row.what;
        for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(kept[i], i + 1) << row.what;
    }
}

TEST(CameraFrames, MjpegFramesDecodeOrAreDropped) {
    constexpr int32_t kSide = 16;
    std::vector<uint8_t> picture(kSide * kSide * 4);
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        const bool upper = i < kSide * kSide / 2;
        const uint8_t pixel[4] = {uint8_t(upper ? 0 : 255), 0, uint8_t(upper ? 255 : 0), 255};
        std::memcpy(&picture[size_t(i) * 4], pixel, 4);
    }
    images::Bytes jpeg;
    ASSERT_TRUE(images::encode(images::Format::Jpeg, picture.data(), kSide, kSide, &jpeg));
    const std::vector<uint8_t> frame(jpeg.data, jpeg.data + jpeg.size);
    std::free(jpeg.data);

    std::vector<uint8_t> out(kSide * kSide * 4);
    ASSERT_TRUE(v4l2::mjpeg_to_bgra(frame.data(), frame.size(), kSide, kSide, out.data()));
    // Only the first pixel, which is red, and the last pixel, which is blue, are checked, each
    // within 24 because of JPEG loss.
    for (size_t at : {size_t(0), out.size() - 4}) {
        const bool upper = at == 0;
        EXPECT_NEAR(out[at + 0], upper ? 0 : 255, 24) << at;
        EXPECT_NEAR(out[at + 1], 0, 24) << at;
        EXPECT_NEAR(out[at + 2], upper ? 255 : 0, 24) << at;
        EXPECT_EQ(out[at + 3], 255) << at;
    }

    std::vector<uint8_t> no_start = frame;
    // A JPEG starts with the two-byte marker FF D8, so changing byte 1 breaks it.
    no_start[1] = 0x00;  // the start-of-image marker broken
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t width, height;
    } dropped[] = {
        {"empty", {}, kSide, kSide},
        {"cut inside its header", std::vector<uint8_t>(frame.begin(), frame.begin() + 20), kSide, kSide},
        {"no start marker", no_start, kSide, kSide},
        {"smaller than the device's frames", frame, kSide * 2, kSide * 2},
        {"larger than the device's frames", frame, kSide / 2, kSide / 2},
    };
    for (const auto& row : dropped) {
        // Filled with 0xAB so the test can show that a dropped frame leaves the buffer as it was.
        std::vector<uint8_t> kept(size_t(row.width) * size_t(row.height) * 4, 0xAB);
        EXPECT_FALSE(v4l2::mjpeg_to_bgra(row.bytes.data(), row.bytes.size(), row.width, row.height, kept.data()))
            << row.what;
        EXPECT_EQ(kept, std::vector<uint8_t>(kept.size(), 0xAB)) << row.what << ": the frame kept changed";
    }
}

size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(Camera, TheScanListsNoEntryThatIsNotACaptureNodeAndLeavesNothingOpen) {
    const std::string dir = test::temp_path("camera_nodes");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const auto file = [&](const char* name) { std::fclose(std::fopen((dir + "/" + name).c_str(), "w")); };
    file("video10");
    // video10 is a regular file, video9 is a symlink to a character device, video1 is a directory
    // and video2 is a fifo. None of them is a capture node.
    ASSERT_EQ(::symlink("/dev/null", (dir + "/video9").c_str()), 0);  // a character device
    ASSERT_TRUE(std::filesystem::create_directory(dir + "/video1"));
    ASSERT_EQ(::mkfifo((dir + "/video2").c_str(), 0600), 0);
    // These names are not "video" followed only by digits, so the scan skips them.
    for (const char* name : {"video", "videoa", "video3x", "video-4", "xvideo5", "media0"}) file(name);
    v4l2::set_node_directory(dir);

    // Numeric order: video10 after video9.
    const std::vector<std::string> nodes = {dir + "/video1", dir + "/video2", dir + "/video9", dir + "/video10"};
    // The list is in numeric order, where text order would put video10 before video9. Entries are
    // listed by name whatever their type.
    EXPECT_EQ(v4l2::node_paths(), nodes);

    const size_t before = open_descriptors();
    // None of the entries is accepted as a camera, and probing them must leave no descriptor open.
    EXPECT_TRUE(devices().empty());
    EXPECT_EQ(open(0), nullptr);
    EXPECT_EQ(open_descriptors(), before);

    // A directory that does not exist gives empty lists rather than an error.
    v4l2::set_node_directory(dir + "/absent");
    EXPECT_TRUE(v4l2::node_paths().empty());
    EXPECT_TRUE(devices().empty());
}

}  // namespace
}  // namespace nuv::host::camera
