// V4L2 capture nodes: found by their names and capabilities, opened at their default size in
// YUYV or else MJPEG, streamed from a few mmap'ed buffers. A node is held open only by an open
// device; the scan opens each just long enough to ask it what it is.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/camera/sources.h"
#include "host/camera/yuyv.h"
#include "host/images.h"

namespace nuv::host::camera::v4l2 {
namespace {

// Enough for a steady stream; a driver may answer with fewer, or more that stay unused.
constexpr uint32_t kAskBuffers = 4;
constexpr uint32_t kMaxBuffers = 8;
// How long the producer waits for a frame before it looks at `running` again.
constexpr int kPollMilliseconds = 20;

std::string g_directory = "/dev";

struct Mapping {
    void* start = MAP_FAILED;
    size_t length = 0;
};

struct State {
    uint32_t format = 0;  // V4L2_PIX_FMT_YUYV or V4L2_PIX_FMT_MJPEG
    size_t stride = 0;    // bytes from one YUYV row to the next
    Mapping buffers[kMaxBuffers];
    uint32_t count = 0;
    std::vector<uint8_t> pixels;  // the frame handed to the sink, width x height x 4
};

int control(int fd, unsigned long request, void* argument) {
    int result;
    do result = ::ioctl(fd, request, argument);
    while (result == -1 && errno == EINTR);
    return result;
}

struct Node {
    std::string path;
    std::string card;
};

// The node's card text when it captures video; a metadata node of the same camera answers
// capture in `capabilities` (the whole device's) but not in `device_caps` (its own).
bool capture_card(const std::string& path, std::string* card) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability caps{};
    const bool asked = control(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!asked) return false;
    const uint32_t own = caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities;
    if (!(own & V4L2_CAP_VIDEO_CAPTURE)) return false;
    const auto* text = reinterpret_cast<const char*>(caps.card);
    card->assign(text, strnlen(text, sizeof caps.card));
    return true;
}

std::vector<Node> capture_nodes() {
    std::vector<Node> nodes;
    std::string card;
    for (std::string& path : node_paths()) {
        if (nodes.size() == kMaxDevices) break;
        if (capture_card(path, &card)) nodes.push_back({std::move(path), card});
    }
    return nodes;
}

// Asks for `format` at the node's size; the driver may answer with another format or size.
bool set_format(int fd, uint32_t format, v4l2_format* answer) {
    v4l2_format asked = *answer;
    asked.fmt.pix.pixelformat = format;
    asked.fmt.pix.bytesperline = 0;  // the driver's own for the new format
    asked.fmt.pix.sizeimage = 0;
    if (control(fd, VIDIOC_S_FMT, &asked) != 0 || asked.fmt.pix.pixelformat != format) return false;
    *answer = asked;
    return true;
}

// Loads the JPEG library on the opening thread, before any producer decodes with it (its
// loading is not shared between threads), and answers whether it is there.
bool jpeg_ready() {
    const uint8_t pixel[4] = {0, 0, 0, 255};
    images::Bytes bytes;
    if (!images::encode(images::Format::Jpeg, pixel, 1, 1, &bytes)) return false;
    std::free(bytes.data);
    return true;
}

bool map_buffers(int fd, State* state) {
    v4l2_requestbuffers request{};
    request.count = kAskBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (control(fd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) return false;
    state->count = std::min(request.count, kMaxBuffers);
    for (uint32_t i = 0; i < state->count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (control(fd, VIDIOC_QUERYBUF, &buffer) != 0) return false;
        Mapping& map = state->buffers[i];
        map.start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (map.start == MAP_FAILED) return false;
        map.length = buffer.length;
    }
    return true;
}

void release(int fd, State* state) {
    for (uint32_t i = 0; i < state->count; ++i)
        if (state->buffers[i].start != MAP_FAILED) ::munmap(state->buffers[i].start, state->buffers[i].length);
    if (fd >= 0) ::close(fd);
    delete state;
}

bool queue(int fd, uint32_t index) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return control(fd, VIDIOC_QBUF, &buffer) == 0;
}

// Also takes back every queued buffer, so that a restart queues them all again.
void stream_off(int fd) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    control(fd, VIDIOC_STREAMOFF, &type);
}

// The dequeued buffer's frame into the device's pixels; false drops it (short, flagged as bad,
// or not decoding).
bool convert(const Device* device, State* state, const v4l2_buffer& buffer) {
    if (buffer.index >= state->count || buffer.flags & V4L2_BUF_FLAG_ERROR) return false;
    const auto* bytes = static_cast<const uint8_t*>(state->buffers[buffer.index].start);
    const size_t used = std::min<size_t>(buffer.bytesused, state->buffers[buffer.index].length);
    if (state->format == V4L2_PIX_FMT_MJPEG)
        return mjpeg_to_bgra(bytes, used, device->width, device->height, state->pixels.data());
    return yuyv_to_bgra(bytes, used, state->stride, device->width, device->height, state->pixels.data());
}

}  // namespace

void set_node_directory(const std::string& directory) { g_directory = directory.empty() ? "/dev" : directory; }

std::vector<std::string> node_paths() {
    std::vector<std::pair<unsigned long, std::string>> found;
    if (DIR* dir = ::opendir(g_directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strncmp(name, "video", 5) != 0 || name[5] < '0' || name[5] > '9') continue;
            char* end = nullptr;
            errno = 0;
            const unsigned long number = std::strtoul(name + 5, &end, 10);
            if (*end != '\0' || errno != 0) continue;
            found.emplace_back(number, name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& [number, name] : found) paths.push_back(g_directory + "/" + name);
    return paths;
}

std::vector<std::string> devices() {
    std::vector<std::string> names;
    for (Node& node : capture_nodes()) names.push_back(std::move(node.card));
    return names;
}

bool open(size_t index, Device* device) {
    const std::vector<Node> nodes = capture_nodes();
    if (index >= nodes.size()) return false;
    const int fd = ::open(nodes[index].path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    auto* state = new State;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    bool ok = control(fd, VIDIOC_G_FMT, &format) == 0;
    if (ok) {
        if (set_format(fd, V4L2_PIX_FMT_YUYV, &format))
            state->format = V4L2_PIX_FMT_YUYV;
        else if (set_format(fd, V4L2_PIX_FMT_MJPEG, &format) && jpeg_ready())
            state->format = V4L2_PIX_FMT_MJPEG;
        else
            ok = false;
    }
    const int64_t width = format.fmt.pix.width, height = format.fmt.pix.height;
    ok = ok && width >= 1 && height >= 1 && width <= images::kMaxSide && height <= images::kMaxSide &&
         width * height <= images::kMaxPixels;
    if (ok) {
        state->stride = std::max<size_t>(format.fmt.pix.bytesperline, size_t((width + 1) / 2) * 4);
        ok = map_buffers(fd, state);
    }
    if (!ok) {
        release(fd, state);
        return false;
    }
    state->pixels.resize(size_t(width * height * 4));
    device->width = int32_t(width);
    device->height = int32_t(height);
    device->fd = fd;
    device->state = state;
    return true;
}

bool start(Device* device) {
    auto* state = static_cast<State*>(device->state);
    bool ok = true;
    for (uint32_t i = 0; i < state->count && ok; ++i) ok = queue(device->fd, i);
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ok && control(device->fd, VIDIOC_STREAMON, &type) == 0) return true;
    stream_off(device->fd);
    return false;
}

void produce(Device* device) {
    auto* state = static_cast<State*>(device->state);
    pollfd wait{device->fd, POLLIN, 0};
    while (device->running.load(std::memory_order_acquire)) {
        const int ready = ::poll(&wait, 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (control(device->fd, VIDIOC_DQBUF, &buffer) != 0) {
            // Nothing ready yet, unless the node reports an error with no buffer to give back
            // (all of them lost, or the node gone): then no frame comes again.
            if (errno == EAGAIN && !(wait.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
            return;
        }
        const bool frame = convert(device, state, buffer);
        // A node unplugged (ENODEV) or failing (EIO) takes no buffer back; the stream has ended.
        if (!queue(device->fd, buffer.index)) return;
        if (frame) device->sink(device->user, state->pixels.data(), state->pixels.size());
    }
}

void stop(Device* device) { stream_off(device->fd); }

void close(Device* device) {
    release(device->fd, static_cast<State*>(device->state));
    device->fd = -1;
    device->state = nullptr;
}

bool yuyv_to_bgra(const uint8_t* bytes, size_t size, size_t stride, int32_t width, int32_t height, uint8_t* to) {
    const size_t row = size_t((width + 1) / 2) * 4;
    if (stride < row || size < stride * size_t(height - 1) + row) return false;
    auto* pixels = reinterpret_cast<uint32_t*>(to);
    for (int32_t y = 0; y < height; ++y)
        yuy2_to_bgra(width, 1, bytes + stride * size_t(y), pixels + size_t(y) * size_t(width));
    return true;
}

bool mjpeg_to_bgra(const uint8_t* bytes, size_t size, int32_t width, int32_t height, uint8_t* to) {
    images::Pixels frame;
    const images::Status status =
        images::decode_as(images::Format::Jpeg, bytes, size, &frame, int64_t{width} * height);
    const bool ok = status == images::Status::Ok && frame.width == width && frame.height == height;
    if (ok) std::memcpy(to, frame.data, size_t(width) * size_t(height) * 4);
    std::free(frame.data);
    return ok;
}

}  // namespace nuv::host::camera::v4l2
