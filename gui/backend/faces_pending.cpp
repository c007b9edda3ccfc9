// Face-window operations whose modules are still to come: each raises internal not-done, or
// does the least its callers need (a base window paints nothing of its own yet). A module that
// builds one removes it from here.
#include "gui/backend/faces.h"

#include "runtime/errors.h"

namespace nuv::gui::backend {

namespace win = host::win;



}  // namespace nuv::gui::backend
