// The console program. It starts as every program of the runtime starts: runtime init, then the
// boot units in manifest order under the entry frame (a unit that fails prints its report and
// ends the process with status 254). Until the graphical console is built it then says so and
// exits.
#include <cstdio>

#include "boot/boot_units.h"
#include "gui/backend/classes.h"
#include "gui/backend/faces.h"
#include "runtime/memory.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"

namespace {

int start(void*) {
    nuv::runtime::init();
    nuv::gui::backend::show_message_boxes(true);  // the console's errors come in the host's box
    nuv::roots::set_collector_on(true);
    nuv::boot_units::run_at_entry(nuv::boot_units::run);
    nuv::memory::program_starts();
    std::puts("Nuv: the runtime starts, but the console is not built yet.");
    nuv::gui::backend::unregister_window_classes();
    nuv::runtime::exit();
    return 0;
}

}  // namespace

int main() { return nuv::runtime::run_with_deep_stack(start, nullptr); }
