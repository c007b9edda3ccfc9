// V4L2 capture nodes. Not read yet: no device is listed.
#include "host/camera/sources.h"

namespace nuv::host::camera::v4l2 {

std::vector<std::string> devices() { return {}; }
bool open(size_t, Device*) { return false; }
void produce(Device*) {}
void close(Device*) {}

}  // namespace nuv::host::camera::v4l2
