/*
 * Answers --help and --version before anything else runs, and starts the runtime for each program.
 * boot takes the state image when start_restored accepts it, else runs runtime::init. Either way
 * the units or the environment read run under the entry frame with the collector on. What start-up
 * left fresh is then dropped, and the digest and state image are written. answer boots only for
 * --version, forms system/version through version, then ends the runtime.
 */
#include "boot/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "boot/boot_state.h"
#include "boot/boot_units.h"
#include "boot/state_digest.h"
#include "gui/backend/classes.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/system_fields.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/frames.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/system.h"
#include "runtime/words.h"

namespace nuv::command_line {

// Goes to standard output with status 0 through say for --help, and to standard error with status
// 2 through usage; both callers add the final line end.
const char* const kUsage =
    "usage: nuv-run [--OPTION ...] [--] FILE [ARG ...]  runs the script FILE in its own folder,\n"
    "                                                  with the ARGs as its arguments\n"
    "       nuv-run -e TEXT [ARG ...]                  evaluates the text\n"
    "       nuv-run --cases FILE [ARG ...]             checks the file's table of cases\n"
    "       nuv-run --help | --version\n"
    "       nuv-run --console ...                      keeps system/console for what follows";

namespace {

void say(const std::string& text) {
    output::write_stdout(text.data(), text.size());
    output::write_stdout("\n", 1);
    output::flush();
}

// "nuv-run" and system/version formed, from a booted runtime; the status.
int version() {
    std::string text;
    const stack::Mark mark;
    // The frame takes whatever the lambda raises, so a system object without a version field, or a
    // failing form, ends in the report below with status 1 rather than an unwinding.
    const frames::Owner frame(&words::w::anon, frames::kTryAll);
    const bool failed = frame.run([&] {
        const Cell* system = system_object::get();
        const int32_t at = object::find_symbol(system, symbol::make_cstr("version"));
        if (at < 0) fire(Err::NoValue, word::push_global(symbol::make_cstr("version")));
        const Cell value = object::get_values(system)[at];
        text = string::to_std_utf8(form_value_push(&value, 0));
    }).has_value();
    // Drops what form_value_push left on the stack, failed or not; the text is already held in the
    // std::string.
    mark.restore();
    if (failed) {
        output::flush();
        std::fprintf(stderr, "%s\n", system_object::list_report(raised()).c_str());
        return 1;
    }
    say("nuv-run " + text);
    return 0;
}

}  // namespace

int usage() {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

void boot() {
    // A start-up restored from the program's state image reads only the environment again.
    // What start-up made is held by the roots once it ends: none of it stays fresh.
    const size_t fresh = memory::fresh_count();
    const bool restored = boot_state::start_restored();
    if (!restored) runtime::init();
    roots::set_collector_on(true);
    const stack::Mark mark;
    boot_units::run_at_entry(restored ? boot_units::read_environment : boot_units::run);
    mark.restore();
    // The roots hold all that start-up made, so the fresh count goes back to what it was before
    // it.
    memory::drop_fresh(fresh);
    state_digest::write_if_asked(restored);
    if (!restored) boot_state::write_if_asked();
}

std::optional<int> answer(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const bool help = std::strcmp(argv[1], "--help") == 0;
    if (!help && std::strcmp(argv[1], "--version") != 0) return std::nullopt;
    // --help or --version followed by anything is a usage error, status 2.
    if (argc > 2) return usage();
    if (help) {
        say(kUsage);
        return 0;
    }
    boot();
    const int status = version();
    gui::backend::unregister_window_classes();
    runtime::exit();
    return status;
}

}  // namespace nuv::command_line
