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
// The producer loop, run on the producer thread until `device->running` turns false.
void produce(Device* device);
// Frees what open kept (the fd is closed). The producer has stopped.
void close(Device* device);
}  // namespace v4l2

}  // namespace nuv::host::camera
