// The console program. `--help` and `--version` alone on its command line are answered as the
// runner answers them, before anything else and with no display needed. Otherwise it needs a
// display a person can see: without one (no display named, or one that does not answer, so that
// video would run offscreen) it says so on standard error and ends with status 1 before anything
// starts, never waiting on a window nobody sees; a video driver named in SDL_VIDEODRIVER is taken
// as asked (the tests run it offscreen). Otherwise it starts as every program of the runtime
// starts (command_line::boot): from its own state image, else runtime init and the boot units in
// manifest order under the entry frame (a unit that fails prints its report and ends the process
// with status 254), the console engine kept. Last
// comes gui-console-ctx/launch, which opens the window and runs the console until quit ends the
// process; when it returns (a script ran and showed nothing), the status is 0.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "boot/boot_units.h"
#include "boot/command_line.h"
#include "gui/backend/classes.h"
#include "gui/backend/faces.h"
#include "host/win/sdl.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/memory.h"
#include "runtime/runtime.h"

namespace {

using namespace nuv;

// Starts video when no driver is named: without a display SDL runs on the offscreen driver, which
// is what is checked here. The drivers' own complaints on the way (a server that does not answer)
// are kept from standard error: the program's one line says what matters.
bool display_reachable() {
    if (std::getenv("SDL_VIDEODRIVER")) return true;
    return host::sdl::start_video() && host::sdl::no_display().reason.empty();
}

// gui-console-ctx/launch, called as the last of start-up.
void launch() {
    const Cell* ctx = context::global_slot(symbol::make_cstr("gui-console-ctx"));
    if (!ctx || !cell::is(ctx, TypeId::Object)) return;
    const int32_t at = object::find_symbol(ctx, symbol::make_cstr("launch"));
    if (at < 0) return;
    const Cell function = object::get_values(ctx)[at];
    if (!cell::is(&function, TypeId::Function)) return;
    interp::call_function(&function, hooks::Callback::Call, nullptr, 0);
}

struct Args {
    int argc;
    char** argv;
};

int start(void* data) {
    const auto* args = static_cast<const Args*>(data);
    if (const std::optional<int> answered = command_line::answer(args->argc, args->argv)) return *answered;
    if (!display_reachable()) {
        std::fputs("nuv: no display to show the console on; run scripts with nuv-run\n", stderr);
        return 1;
    }
    gui::backend::show_message_boxes(true);  // the console's errors come in the host's box
    command_line::boot();
    memory::program_starts();
    boot_units::run_at_entry(launch);
    gui::backend::unregister_window_classes();
    runtime::exit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Args args{argc, argv};
    return nuv::runtime::run_with_deep_stack(start, &args);
}
