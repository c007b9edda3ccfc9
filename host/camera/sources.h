// The two kinds of capture source behind host/camera/camera.h: the V4L2 nodes, and the
// synthetic devices of the test kit. Each fills a Device's producer side.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/camera/camera.h"

namespace nuv::host::camera {

struct Device {
    int32_t width = 0;
    int32_t height = 0;
    FrameSink sink = nullptr;
    void* user = nullptr;
    std::thread producer;
    std::atomic<bool> running{false};
    bool synthetic = false;
    int32_t fd = -1;      // the V4L2 node, when not synthetic
    void* state = nullptr;  // what the V4L2 side keeps (buffers, format)
};

namespace v4l2 {
// The capture nodes' card names in node order, at most kMaxDevices.
std::vector<std::string> devices();
// Opens the index-th capture node into `device` (sizes, fd, state); false when it cannot.
bool open(size_t index, Device* device);
// Queues the buffers and turns streaming on, before the producer starts; false when the node
// refuses, with nothing left queued.
bool start(Device* device);
// The producer loop, run on the producer thread until `device->running` turns false or the
// node goes away.
void produce(Device* device);
// Turns streaming off once the producer has been joined; the buffers come back for a restart.
void stop(Device* device);
// Frees what open kept (the fd is closed). The producer has stopped.
void close(Device* device);

// Where the nodes are looked for: /dev, or the directory a test names (empty: /dev again).
void set_node_directory(const std::string& directory);
// The paths of the entries named videoN there, in the order of N.
std::vector<std::string> node_paths();
// One YUYV frame of `height` rows `stride` bytes apart (the last may end at its pixels) into
// `to` (width x height x 4 bytes); false, leaving `to` as it was, when `size` is short of that.
bool yuyv_to_bgra(const uint8_t* bytes, size_t size, size_t stride, int32_t width, int32_t height, uint8_t* to);
// One MJPEG frame decoded into `to` (width x height x 4 bytes); false, leaving `to` as it was,
// when it does not decode or has another size.
bool mjpeg_to_bgra(const uint8_t* bytes, size_t size, int32_t width, int32_t height, uint8_t* to);
}  // namespace v4l2

}  // namespace nuv::host::camera
