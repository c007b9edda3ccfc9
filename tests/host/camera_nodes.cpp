// Capture nodes streamed end to end without a camera: this program defines open, close, ioctl
// and poll, answering for the nodes of one scratch directory as a capture driver does (a node is
// a memory file, so its buffers map for real) and passing every other call to the C library. Its
// own executable, so that no other test runs over these calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/camera/camera.h"
#include "host/camera/sources.h"
#include "host/images.h"
#include "tests/temp_support.h"

namespace {

// kStride is 144 bytes: 128 bytes of YUYV for 64 pixels at two bytes each, plus 16 bytes of
// padding. So kSize is 144 * 48 = 6912 bytes, which fits inside one kSpacing slot.
constexpr uint32_t kWidth = 64, kHeight = 48, kStride = kWidth * 2 + 16, kSize = kStride * kHeight;
// Buffer i lives at offset i * kSpacing in video0's memory file. For example, buffer 2 starts at
// 131072, and QUERYBUF reports that same value as the mmap offset.
constexpr uint32_t kBuffers = 4, kSpacing = 65536;

// One camera: video0 captures ("Fake camera"), video1 is its metadata node. The producer thread
// and the test share only the atomics; the rest changes while no producer runs.
struct Fake {
    // fake_open builds its paths from this directory. Clearing the first byte, as TearDown does,
    // sends every open to the C library.
    char dir[1024] = {};        // empty: no node is answered for
    // These are the descriptors of video0 and video1, and -1 while closed. node_of_fd uses them to
    // route ioctl, poll and close.
    int fds[2] = {-1, -1};
    bool mjpeg_only = false;    // YUYV refused: the driver answers MJPEG
    std::vector<uint8_t> jpeg;  // the MJPEG frame; every other one is cut short
    std::atomic<bool> refuse_streaming{false};
    std::atomic<bool> unplugged{false};
    std::atomic<bool> streaming{false};
    // Each buffer has one flag: QBUF sets it, and DQBUF or STREAMOFF clears it. The flags are
    // atomic because the producer thread queues and dequeues while the test and poll read them.
    std::atomic<bool> queued[kBuffers] = {};
    // This is the count granted by the last REQBUFS. QUERYBUF, QBUF and DQBUF accept only indexes
    // below it.
    uint32_t buffers = 0;
    uint8_t* memory = nullptr;  // video0's buffers, kBuffers of kSpacing bytes
    std::atomic<uint32_t> frames{0};  // made by the node, dropped ones too
    std::atomic<uint32_t> polls{0};
};
// The interposed C functions take no user pointer, so this global is the only way they can reach
// the fake's state.
Fake g_fake;

// Finds the next definition of the symbol after this executable, which is the C library's. The
// wrappers below use it to pass calls on instead of calling themselves.
template <class Call>
Call next(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

// Returns 0 or 1 for a fake node's descriptor and -1 otherwise. The fd >= 0 test stops a closed
// slot's -1 from matching an argument of -1.
int node_of_fd(int fd) {
    for (int i = 0; i < 2; ++i)
        if (fd >= 0 && g_fake.fds[i] == fd) return i;
    return -1;
}

// Sets errno and returns -1, the way the system calls it stands in for report failure.
int fail(int error) {
    errno = error;
    return -1;
}

int fake_open(const char* path, int flags, mode_t mode) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    // Runs only while a directory is set, and matches the path text exactly. Any other spelling of
    // the path goes to the real open.
    for (int node = 0; node < 2 && g_fake.dir[0]; ++node) {
        char name[1100];
        std::snprintf(name, sizeof name, "%s/video%d", g_fake.dir, node);
        if (std::strcmp(name, path) != 0) continue;
        // The node is a memory file, so the camera code's mmap of its buffers gets real, shared
        // pages.
        const int fd = memfd_create("node", MFD_CLOEXEC);
        if (node == 0) {
            // Video0's file is sized for all kBuffers slots and mapped here as well. That way
            // fill_frame writes into the same pages the camera code maps.
            if (ftruncate(fd, kBuffers * kSpacing) != 0) return -1;
            g_fake.memory = static_cast<uint8_t*>(
                ::mmap(nullptr, kBuffers * kSpacing, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        }
        g_fake.fds[node] = fd;
        return fd;
    }
    return real(path, flags, mode);
}

void fill_frame(uint8_t* to, v4l2_buffer* buffer) {
    // The number is read before the increment, so the first frame is number 0. The count includes
    // frames that are later dropped.
    const uint32_t number = g_fake.frames++;
    if (g_fake.mjpeg_only) {
        std::memcpy(to, g_fake.jpeg.data(), g_fake.jpeg.size());
        // Odd-numbered frames report only 10 bytes, which cannot decode, so only the even frames
        // should reach the sink.
        buffer->bytesused = number % 2 ? 10 : uint32_t(g_fake.jpeg.size());
        return;
    }
    // Grey rows, Y 16 + the frame's number; the padding after each row would read as white.
    std::memset(to, 255, kSize);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth * 2; x += 2) {
            // The Y value is 16 plus the frame number modulo 200, with U and V at 128, so frame 3
            // carries Y 19. The restart test expects frame i to come out as grey 16 + i.
            to[y * kStride + x] = uint8_t(16 + number % 200);
            to[y * kStride + x + 1] = 128;
        }
    buffer->bytesused = kSize;
}

int fake_ioctl(int node, unsigned long request, void* argument) {
    // Once unplugged, every request except STREAMOFF fails with ENODEV, so the consumer can still
    // stop streaming.
    if (g_fake.unplugged && request != VIDIOC_STREAMOFF) return fail(ENODEV);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* caps = static_cast<v4l2_capability*>(argument);
        *caps = {};
        std::strcpy(reinterpret_cast<char*>(caps->card), "Fake camera");
        caps->capabilities =
            V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        // Only video0 reports video capture in device_caps, while video1 reports metadata. This is
        // why the listing test expects one camera.
        caps->device_caps = (node == 0 ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_META_CAPTURE) | V4L2_CAP_STREAMING;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        // G_FMT and S_FMT both answer with the fixed format, whatever was asked. In MJPEG mode
        // bytesperline is 0.
        auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
        const bool mjpeg = g_fake.mjpeg_only;
        pix.width = kWidth;
        pix.height = kHeight;
        pix.pixelformat = mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
        pix.bytesperline = mjpeg ? 0 : kStride;
        pix.sizeimage = kSize;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* asked = static_cast<v4l2_requestbuffers*>(argument);
        // Grants at most kBuffers and writes the granted count back into the request. For example,
        // asking for 8 yields 4.
        g_fake.buffers = asked->count = std::min(asked->count, kBuffers);
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->index >= g_fake.buffers) return fail(EINVAL);
        buffer->length = kSize;
        buffer->m.offset = buffer->index * kSpacing;
        return 0;
    }
    case VIDIOC_QBUF: {
        const uint32_t index = static_cast<v4l2_buffer*>(argument)->index;
        // exchange returns the old flag, so queuing a buffer that is already queued fails with
        // EINVAL.
        if (index >= g_fake.buffers || g_fake.queued[index].exchange(true)) return fail(EINVAL);
        return 0;
    }
    case VIDIOC_STREAMON:
        // Refusal leaves the queued flags untouched. The refusal test then checks that the camera
        // code itself left no buffer queued.
        if (g_fake.refuse_streaming) return fail(EBUSY);
        g_fake.streaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        g_fake.streaming = false;
        // Every queued flag is cleared here, so a restart must queue all buffers again before
        // DQBUF can return any.
        for (auto& queued : g_fake.queued) queued = false;
        return 0;
    case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (!g_fake.streaming) return fail(EINVAL);
        // Hands out the lowest-indexed queued buffer, not the oldest one. With none queued it
        // fails with EAGAIN, as a nonblocking dequeue does.
        for (uint32_t i = 0; i < g_fake.buffers; ++i) {
            if (!g_fake.queued[i].exchange(false)) continue;
            buffer->index = i;
            buffer->flags = 0;
            fill_frame(g_fake.memory + i * kSpacing, buffer);
            return 0;
        }
        return fail(EAGAIN);
    }
    default:
        return fail(ENOTTY);
    }
}

}  // namespace

extern "C" {

// The variadic mode argument is read only when the flags say one was passed, because reading it
// otherwise is undefined.
int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    return fake_open(path, flags, mode);
}

// open64 is the same function, so callers built for large-file offsets are routed here too.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    const int node = node_of_fd(fd);
    if (node >= 0) g_fake.fds[node] = -1;
    // Closing video0 unmaps the fake's own view of its buffers. The real close still runs for
    // every descriptor.
    if (node == 0) ::munmap(g_fake.memory, kBuffers * kSpacing);
    return real(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    static const auto real = next<int (*)(int, unsigned long, ...)>("ioctl");
    va_list rest;
    va_start(rest, request);
    // Each request the fake answers takes a single pointer argument, so reading one void* is
    // enough to forward the call either way.
    void* argument = va_arg(rest, void*);
    va_end(rest);
    const int node = node_of_fd(fd);
    return node < 0 ? real(fd, request, argument) : fake_ioctl(node, request, argument);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
    // Only a one-descriptor poll on video0 is faked; every other poll goes to the C library.
    if (count != 1 || node_of_fd(fds->fd) != 0) return real(fds, count, timeout);
    // The polls count lets the unplug test see whether the producer has stopped polling.
    g_fake.polls++;
    // An unplugged node reports error and hang-up at once, with no wait.
    if (g_fake.unplugged) {
        fds->revents = POLLERR | POLLHUP;
        return 1;
    }
    bool any = false;
    for (auto& queued : g_fake.queued) any = any || queued;
    // A frame is ready only while streaming with some buffer queued. The 2 ms sleep limits the
    // producer to about 500 frames a second.
    if (g_fake.streaming && any) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        fds->revents = POLLIN;
        return 1;
    }
    // Otherwise the call sleeps for the whole timeout and reports nothing ready, as an expired
    // poll does.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    fds->revents = 0;
    return 0;
}

}  // extern "C"

namespace nuv::host::camera {
namespace {

class CameraNodes : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = test::temp_path("nodes");
        std::filesystem::create_directory(dir);
        // Empty files named video0 and video1 let the node scan find both nodes. Their contents
        // are never read, because fake_open answers those paths with memory files.
        for (const char* name : {"video0", "video1"}) std::fclose(std::fopen((dir + "/" + name).c_str(), "w"));
        // From this point on, fake_open answers for this directory.
        std::snprintf(g_fake.dir, sizeof g_fake.dir, "%s", dir.c_str());
        g_fake.mjpeg_only = false;
        // The counters are reset so each test's frame numbering starts at 0. The restart test's
        // expected greys depend on this.
        g_fake.frames = 0;
        g_fake.polls = 0;
        v4l2::set_node_directory(dir);
    }
    void TearDown() override {
        v4l2::set_node_directory("");
        // Clearing the directory sends later opens of these paths to the real C library.
        g_fake.dir[0] = 0;
    }
};

// Counts the entries of /proc/self/fd. The iterator's own descriptor is counted on every call, so
// the counts before and after a test compare fairly.
size_t open_descriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Every frame one grey throughout, opaque; `greys` records each frame's.
struct Seen {
    std::atomic<uint32_t> frames{0};
    std::atomic<uint32_t> bad{0};
    uint8_t greys[64] = {};
};

// A frame is good when it holds 64 by 48 BGRA pixels and every pixel is the first pixel's grey in
// all three colour bytes, with alpha 255. frames is loaded and stored separately, which holds up
// only because one producer thread calls this.
void check_frame(void* user, const uint8_t* pixels, size_t bytes) {
    auto* seen = static_cast<Seen*>(user);
    bool good = bytes == size_t(kWidth) * kHeight * 4;
    for (size_t i = 0; good && i < bytes; i += 4)
        good = pixels[i] == pixels[0] && pixels[i + 1] == pixels[0] && pixels[i + 2] == pixels[0] && pixels[i + 3] == 255;
    if (!good) seen->bad++;
    const uint32_t number = seen->frames.load();
    // Only the greys of the first 64 frames are recorded.
    if (number < 64) seen->greys[number] = pixels[0];
    seen->frames.store(number + 1);
}

void wait_for(const std::atomic<uint32_t>& count, uint32_t at_least) {
    while (count.load() < at_least) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(CameraNodes, TheMetadataNodeOfACameraIsNotListed) {
    const size_t before = open_descriptors();
    EXPECT_EQ(devices(), std::vector<std::string>{"Fake camera"});
    // Video1 is the metadata node, so index 1 names no device. The scan must also close every
    // descriptor it opened.
    EXPECT_EQ(open(1), nullptr);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(CameraNodes, YuyvRowsPastTheirPaddingStreamUntilStoppedAndAgainAfterARestart) {
    const size_t before = open_descriptors();
    Device* device = open(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(width(device), int32_t(kWidth));
    EXPECT_EQ(height(device), int32_t(kHeight));
    Seen seen;
    ASSERT_TRUE(start(device, check_frame, &seen));
    wait_for(seen.frames, 10);
    stop(device);
    const uint32_t stopped = seen.frames.load();
    // stop must have sent STREAMOFF to the node.
    EXPECT_FALSE(g_fake.streaming.load());
    ASSERT_TRUE(start(device, check_frame, &seen));  // every buffer queued again
    wait_for(seen.frames, stopped + 10);
    close(device);
    EXPECT_EQ(seen.bad.load(), 0u);
    // Frame i must show grey 16 + i, which checks that frames 0 to 9 arrived in order with none
    // lost.
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(seen.greys[i], 16 + i) << "frame " << i;
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(CameraNodes, MjpegStandsInForYuyvAndFramesThatDoNotDecodeAreDropped) {
    std::vector<uint8_t> grey(kWidth * kHeight * 4, 100);
    images::Bytes jpeg;
    // The source picture is a uniform grey of 100 on every channel.
    ASSERT_TRUE(images::encode(images::Format::Jpeg, grey.data(), kWidth, kHeight, &jpeg));
    g_fake.jpeg.assign(jpeg.data, jpeg.data + jpeg.size);
    std::free(jpeg.data);
    g_fake.mjpeg_only = true;
    Device* device = open(0);
    ASSERT_NE(device, nullptr);
    Seen seen;
    ASSERT_TRUE(start(device, check_frame, &seen));
    wait_for(seen.frames, 10);
    close(device);
    g_fake.mjpeg_only = false;
    EXPECT_EQ(seen.bad.load(), 0u);
    // JPEG is lossy, so the decoded grey may be off by up to 2.
    EXPECT_NEAR(seen.greys[0], 100, 2);
    // The cut frames never reached the sink: the node made about twice as many.
    EXPECT_GE(g_fake.frames.load(), 2 * seen.frames.load() - 1);
}

TEST_F(CameraNodes, RefusedStreamingAnswersFalseAndAnUnpluggedNodeEndsItsFrames) {
    Device* device = open(0);
    ASSERT_NE(device, nullptr);
    Seen seen;
    g_fake.refuse_streaming = true;
    // EBUSY from STREAMON must make start return false.
    EXPECT_FALSE(start(device, check_frame, &seen));
    g_fake.refuse_streaming = false;
    for (auto& queued : g_fake.queued) EXPECT_FALSE(queued.load()) << "a buffer was left queued";
    ASSERT_TRUE(start(device, check_frame, &seen));
    wait_for(seen.frames, 3);
    g_fake.unplugged = true;
    // The producer ends by itself: it stops asking the node (a producer going on would poll at
    // least every 20 ms, at once while the node reports its error).
    uint32_t polls = g_fake.polls.load();
    // The loop ends once 25 samples in a row, about 50 ms, show no new poll, or after 500 samples,
    // about 1 s. A live producer would poll at least every 20 ms.
    int quiet = 0;
    for (int i = 0; i < 500 && quiet < 25; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const uint32_t now = g_fake.polls.load();
        quiet = now == polls ? quiet + 1 : 0;
        polls = now;
    }
    EXPECT_EQ(quiet, 25) << "the producer went on after the node was unplugged";
    close(device);
    // g_fake is shared by every test in this executable, so the unplugged flag must be cleared for
    // the tests that follow.
    g_fake.unplugged = false;
    EXPECT_EQ(seen.bad.load(), 0u);
}

}  // namespace
}  // namespace nuv::host::camera
