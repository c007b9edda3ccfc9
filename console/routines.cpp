#include "console/routines.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/evaluator/routines.h"
#include "runtime/output.h"
#include "runtime/stack.h"

namespace nuv::console {

namespace {

using routines::arg_cell;
using routines::kIntegerResult;
using routines::kNoResult;

// Where the system keeps no caret blink period, the console blinks every half second.
constexpr int32_t kBlinkMs = 500;

uint64_t add_gui_print(const uint64_t*) { fire(Err::NotDone); }

// The test kit's NUV_TEST_NO_BLINK=1 switches blinking off, as the system's setting would.
uint64_t get_caret_blink_time(const uint64_t*) {
    const char* value = std::getenv("NUV_TEST_NO_BLINK");
    return static_cast<uint32_t>(value && std::string_view(value) == "1" ? -1 : kBlinkMs);
}

// A terminal's title is set by its escape sequence; output that is no terminal has none.
uint64_t init(const uint64_t* args) {
    if (isatty(STDOUT_FILENO) == 1) {
        const std::string line = "\x1b]0;" + string::to_std_utf8(arg_cell(args[0])) + "\x07";
        output::write_stdout(line.data(), line.size());
        output::flush();
    }
    none::set(stack::arg(0));
    return 0;
}

const routines::Field kRoutines[] = {
    {"add-gui-print", "", add_gui_print, kNoResult},
    {"get-caret-blink-time", "return: [integer!]", get_caret_blink_time, kIntegerResult},
    {"init", "str [string!]", init, kNoResult},
};

}  // namespace

void make_routines() {
    routines::set_global_object("console-routines", kRoutines, static_cast<int32_t>(std::size(kRoutines)));
}

}  // namespace nuv::console
