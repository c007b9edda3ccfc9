// The device list and the producer thread shared by both kinds of source, and the test kit's
// synthetic devices.
#include "host/camera/camera.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/camera/sources.h"

namespace nuv::host::camera {
namespace {

struct Size {
    int32_t width;
    int32_t height;
};

// NUV_TEST_CAMERA's sizes, or nothing when it is unset; a malformed entry ends the list.
bool synthetic_sizes(std::vector<Size>* sizes) {
    // An unset variable returns false, so devices() and open() fall back to the V4L2 nodes; a set
    // but empty or malformed one returns true with fewer or no sizes, and those still replace the
    // nodes.
    const char* text = std::getenv("NUV_TEST_CAMERA");
    if (!text) return false;
    while (*text && sizes->size() < kMaxDevices) {
        int width = 0;
        int height = 0;
        int used = 0;
        // %n stores how many characters the two numbers and the x used, so "640x480,320x240"
        // yields 640x480, steps past the comma and yields 320x240; each side must lie in 1..4096.
        if (std::sscanf(text, "%dx%d%n", &width, &height, &used) != 2 || width <= 0 || height <= 0 ||
            width > 4096 || height > 4096)
            break;
        sizes->push_back({width, height});
        text += used;
        if (*text != ',') break;
        ++text;
    }
    return true;
}

// Red in the upper half, blue in the lower, the frame number in every green byte.
void synthetic_frame(int32_t width, int32_t height, uint32_t number, uint8_t* pixels) {
    // Only the low byte of the frame number is kept: frame 300 gives green 44.
    const uint8_t green = static_cast<uint8_t>(number);
    for (int32_t y = 0; y < height; ++y) {
        // Integer halving puts an odd middle row in the lower half: with height 5, rows 0 and 1
        // are red and rows 2 to 4 blue.
        const bool upper = y < height / 2;
        uint8_t* row = pixels + static_cast<size_t>(y) * width * 4;
        for (int32_t x = 0; x < width; ++x) {
            // Bytes go blue, green, red, alpha, so red is written at offset 2.
            row[x * 4 + 0] = upper ? 0 : 255;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = upper ? 255 : 0;
            row[x * 4 + 3] = 255;
        }
    }
}

void produce_synthetic(Device* device) {
    std::vector<uint8_t> pixels(static_cast<size_t>(device->width) * device->height * 4);
    const auto period = std::chrono::microseconds(1'000'000 / 30);
    auto next = std::chrono::steady_clock::now();
    for (uint32_t number = 0; device->running.load(std::memory_order_acquire); ++number) {
        synthetic_frame(device->width, device->height, number, pixels.data());
        device->sink(device->user, pixels.data(), pixels.size());
        // The deadline advances from the previous one, not from now, so the average rate holds; a
        // producer that falls behind sends frames without sleeping until it catches up.
        next += period;
        // Sleep in short steps so that stop() is never kept waiting a whole frame.
        while (device->running.load(std::memory_order_acquire) &&
               std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

std::vector<std::string> devices() {
    std::vector<Size> sizes;
    if (!synthetic_sizes(&sizes)) return v4l2::devices();
    std::vector<std::string> names;
    for (size_t i = 0; i < sizes.size(); ++i) names.push_back("Test camera " + std::to_string(i + 1));
    return names;
}

Device* open(size_t index) {
    std::vector<Size> sizes;
    auto* device = new Device;
    if (synthetic_sizes(&sizes)) {
        if (index >= sizes.size()) {
            delete device;
            return nullptr;
        }
        device->synthetic = true;
        device->width = sizes[index].width;
        device->height = sizes[index].height;
        return device;
    }
    if (!v4l2::open(index, device)) {
        delete device;
        return nullptr;
    }
    return device;
}

int32_t width(const Device* device) { return device->width; }
int32_t height(const Device* device) { return device->height; }

bool start(Device* device, FrameSink sink, void* user) {
    // A running device keeps the sink and user of its first start.
    if (device->running.load()) return true;
    if (!device->synthetic && !v4l2::start(device)) return false;
    device->sink = sink;
    device->user = user;
    // running is set before the thread exists, so the producer's first check sees true.
    device->running.store(true, std::memory_order_release);
    device->producer = std::thread(device->synthetic ? produce_synthetic : v4l2::produce, device);
    return true;
}

void stop(Device* device) {
    // Clearing running ends either producer loop; streaming is turned off only after the join, and
    // a second stop finds nothing joinable and returns early.
    device->running.store(false, std::memory_order_release);
    if (!device->producer.joinable()) return;
    device->producer.join();
    if (!device->synthetic) v4l2::stop(device);
}

void close(Device* device) {
    if (!device) return;
    stop(device);
    if (!device->synthetic) v4l2::close(device);
    delete device;
}

}  // namespace nuv::host::camera
