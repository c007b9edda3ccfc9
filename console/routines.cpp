#include "console/routines.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "gui/backend/loop.h"
#include "gui/backend/face.h"
#include "host/transcript.h"
#include "host/win/keys.h"
#include "host/win/replay.h"
#include "host/win/sdl_source.h"
#include "host/win/window.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/routines.h"
#include "runtime/evaluator/trace.h"
#include "runtime/frames.h"
#include "runtime/hooks.h"
#include "runtime/interrupt.h"
#include "runtime/os.h"
#include "runtime/output.h"
#include "runtime/platform/files.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace nuv::console {

namespace {

using routines::arg_cell;
using routines::kIntegerResult;
using routines::kNoResult;
using T = TypeId;

// Where the system keeps no caret blink period, the console blinks every half second.
constexpr int32_t kBlinkMs = 500;

// The room a print must find left on each stack: the terminal's printing and painting runs
// below the hook, and an overflow there would leave the text half drawn.
constexpr size_t kFrameRoom = 1200;
constexpr size_t kArgRoom = 1280;

// The root cell that keeps the string runtime text is decoded into (gui-console-buffer), -1
// until add-gui-print makes it.
int32_t g_buffer_index = -1;
bool g_installed = false;

const Cell* field_of(const Cell* object, SymId name) {
    if (!object || !cell::is(object, T::Object)) return nullptr;
    const int32_t index = object::find_symbol(object, name);
    return index < 0 ? nullptr : object::get_values(object) + index;
}

const Cell* console_ctx() {
    static const SymId kCtx = symbol::make_cstr("gui-console-ctx");
    return context::global_slot(kCtx);
}

// The terminal's method `name` (gui-console-ctx/terminal/NAME) when it is a function, copied
// into `out`: looked up at every use, as the terminal may be replaced.
bool find_method(SymId name, Cell* out) {
    static const SymId kTerminal = symbol::make_cstr("terminal");
    const Cell* method = field_of(field_of(console_ctx(), kTerminal), name);
    if (!method || !cell::is(method, T::Function)) return false;
    *out = *method;
    return true;
}

bool find_vprint(Cell* out) {
    static const SymId kVprint = symbol::make_cstr("vprint");
    return find_method(kVprint, out);
}

// gui-console-buffer, made unset on first use: a cell of the root block, which keeps what it
// holds for the life of the process (no code runs the root block, so no write barrier is due).
// Valid until the next allocation.
Cell* buffer_cell() {
    if (g_buffer_index < 0) {
        Cell unset_cell{};
        unset::set(&unset_cell);
        const int32_t index = block::rs_length(roots::root());
        block::append_cell(roots::root(), &unset_cell);
        g_buffer_index = index;
    }
    return const_cast<Cell*>(block::rs_abs_at(roots::root(), g_buffer_index));
}

bool stacks_nearly_full() {
    const auto frames_left = static_cast<size_t>(frames::g_frames.end - frames::g_frames.top) * sizeof(frames::Frame);
    const auto args_left = static_cast<size_t>(stack::g_args.end - stack::g_args.top) * sizeof(Cell);
    return frames_left <= kFrameRoom || args_left <= kArgRoom;
}

// The text the terminal could not take goes where it would have gone without the console; an
// error's report goes where the report of an error nothing takes goes.
void print_elsewhere(const Cell* text, bool new_line, bool error) {
    if (!output::echo_on()) {
        std::string bytes = string::to_std_utf8(text);
        if (new_line) bytes.push_back('\n');
        output::write_stdout(bytes.data(), bytes.size());
        output::flush();
    }
    if (!error) return;
    std::string report;
    const stack::Mark mark;
    frames::Owner frame(&words::w::anon, frames::kTryAll);
    const auto failed = frame.run([&] { report = string::to_std_utf8(form_value_push(raised_value(), 0)); });
    mark.restore();
    if (failed || report.empty()) report = std::string("*** error: ") + err_word(raised().id);
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
}

// ---- A command running

// While a command of the console runs, the interrupt ticker has the evaluator call
// `interrupted` every few hundredths of a second. There the console takes in what the screen
// has without handing ordinary input out (keys and clicks wait for the next prompt), stops the
// command on Escape, ends the program on a close of its window, shows what was printed, and
// lets the test kit's replay go on. Nothing of this runs inside the handlers of a loop started
// since the command began (a view's, `wait`'s): that loop hands the input out itself.
struct Busy {
    bool installed = false;  // add-gui-print ran: the console launched, so commands tick
    bool on = false;         // a command runs
    int32_t turns = 0;       // the loops' turns under way when it started
    int32_t blocking = 0;    // the blocking loops running when it started
    uint32_t since = 0;      // when it started, by the window model's clock
    uint32_t painted = 0;    // when the handler last painted
    bool printed = false;    // printed since that paint
    int32_t printing = 0;    // print hooks running: the terminal is changing
    bool put_off = false;    // the handler was called meanwhile, and is due once they end
    bool ended = false;      // an input ended: what was typed behind it waits for the next one
};
Busy g_busy;

// Output shows at most this often while a command runs.
constexpr uint32_t kPaintMs = 50;
// The replay's steps are given while a command runs only once it has run this long, so that a
// step meant for the prompt after a short command still finds that prompt.
constexpr uint32_t kReplayAfterMs = 500;

// The terminal changes while a print hook runs: the handler leaves it alone meanwhile, and
// paints what was printed next. Put off, it is due again as soon as the hook ends: a command
// that prints all the time still sees Escape.
struct Printing {
    Printing() { g_busy.printing++; }
    ~Printing() {
        g_busy.printed = true;
        if (--g_busy.printing == 0 && g_busy.put_off) {
            g_busy.put_off = false;
            interrupt::request();
        }
    }
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;
};

// The command stops as the shell word halt stops it: the word halt-request thrown to the name
// console, from a frame of throw's own.
[[noreturn]] void halt_command() {
    static const SymId kHaltRequest = symbol::make_cstr("halt-request");
    static const SymId kConsole = symbol::make_cstr("console");
    frames::push_native(&words::w::throw_);
    word::push_global(kHaltRequest);
    word::push_global(kConsole);
    frames::throw_unwind();
}

// What was printed is painted by the terminal's own forced refresh and shown. A paint that
// fails changes nothing for the command: the next prompt paints again.
void paint_printed() {
    static const SymId kRefresh = symbol::make_cstr("refresh");
    Cell refresh{};
    if (!find_method(kRefresh, &refresh)) return;
    Cell force{};
    logic::set(&force, true);
    const stack::Mark mark;
    frames::Owner frame(&words::w::anon, frames::kTryAll);
    if (frame.run([&] { interp::call_function(&refresh, hooks::Callback::Call, &force, 1); }))
        frames::clear_throw_origin();
    mark.restore();
}

// The console's window (gui-console-ctx/win), or 0 while it has none.
host::win::HWND console_window() {
    static const SymId kWin = symbol::make_cstr("win");
    return gui::backend::face::window(field_of(console_ctx(), kWin));
}

void interrupted() {
    Busy& b = g_busy;
    // The handler's own language code (a paint, the close) never enters it again: the interrupt
    // module serves nothing while it runs.
    if (!b.on || gui::loop::g_loop.turns != b.turns) return;
    if (b.printing > 0) {
        b.put_off = true;
        return;
    }
    const host::win::HWND top = console_window();
    if (!top) return;
    host::win::MSG msg;
    if (host::win::take_input(&msg, top, host::win::WM_KEYDOWN, host::win::VK_ESCAPE)) halt_command();
    // The window's own close: it saves the configuration and ends the program.
    if (host::win::PeekMessage(&msg, top, host::win::WM_CLOSE, host::win::WM_CLOSE, host::win::PM_REMOVE)) {
        host::win::DispatchMessage(&msg);
        return;
    }
    const uint32_t now = host::win::GetTickCount();
    if (b.printed && now - b.painted >= kPaintMs) {
        b.printed = false;
        b.painted = now;
        paint_printed();
    }
    host::win::busy_turn(now - b.since >= kReplayAfterMs);
    // A replay spent while nothing it gave waits for the next prompt ends the program, as a loop
    // waiting for input ends it.
    if (host::win::replay_ran_out() && !host::win::input_waiting()) os::quit(host::win::kReplayRanOut);
}

// A message wait's loop takes while the command runs: Escape on the console's window stops the
// command there too, or the key would go to the terminal, which hands out no input until the
// next prompt. Inside the handlers of a loop started since, that loop hands it out.
void watch_message(const host::win::MSG& msg) {
    const Busy& b = g_busy;
    if (!b.on || gui::loop::g_loop.turns != b.turns || msg.message != host::win::WM_KEYDOWN ||
        msg.wParam != host::win::VK_ESCAPE)
        return;
    const host::win::HWND top = console_window();
    if (top && host::win::GetAncestor(msg.hwnd, host::win::GA_ROOT) == top) halt_command();
}

// Keys and clicks on the console's window wait in the queue from the end of an input (Enter
// ends the input loop, which still takes what is queued before it stops) and while a command
// runs, also where the command itself takes what is pending (`wait` does after its pause): the
// terminal takes no input until the next prompt, and then finds them in the order typed.
// Escape still comes through, for watch_message to stop the command. A loop the command started
// (a view's) and the handlers of any loop hand everything out, so nothing done while a view
// runs is replayed at the prompt. (The menu bar and the scroll bar are the window's frame, whose
// input is never held.)
bool held_input(const host::win::MSG& msg) {
    namespace w = host::win;
    const Busy& b = g_busy;
    const gui::loop::LoopState& loop = gui::loop::g_loop;
    if (!b.ended && (!b.on || loop.turns != b.turns || loop.blocking != b.blocking)) return false;
    const uint32_t m = msg.message;
    const bool key = m >= w::WM_KEYDOWN && m <= w::WM_IME_COMPOSITION &&
                     !(m == w::WM_KEYDOWN && msg.wParam == w::VK_ESCAPE);
    const bool click = (m >= w::WM_LBUTTONDOWN && m <= w::WM_MBUTTONDBLCLK) ||
                       (m >= w::WM_XBUTTONDOWN && m <= w::WM_XBUTTONDBLCLK);
    if (!key && !click) return false;
    const w::HWND top = console_window();
    return top && w::GetAncestor(msg.hwnd, w::GA_ROOT) == top;
}

// busy state: true as a command starts, false (or anything but an integer) as it ends or as
// input is awaited, or a state it answered before, to go back to it. Answers the state before:
// false, or the loops' turns under way when the running command started. The ticker runs only
// once the console launched.
uint64_t busy(const uint64_t* args) {
    const Cell* state = arg_cell(args[0]);
    Busy& b = g_busy;
    Cell before{};
    if (b.on) integer::set(&before, b.turns);
    else logic::set(&before, false);
    const bool was = b.on;
    b.ended = false;
    if (cell::is(state, T::Integer)) {
        b.on = true;
        b.turns = integer::get(state);
    } else {
        b.on = cell::is(state, T::Logic) && logic::get(state);
        b.turns = gui::loop::g_loop.turns;
    }
    b.blocking = gui::loop::g_loop.blocking;
    if (b.on && !was) {
        b.since = host::win::GetTickCount();
        b.printed = b.put_off = false;
    }
    if (b.installed) interrupt::set_ticking(b.on);
    *stack::arg(0) = before;
    return 0;
}

// input-ended: the input line ended; keys and clicks typed behind it wait for the next prompt
// (until busy is next called).
uint64_t input_ended(const uint64_t*) {
    g_busy.ended = true;
    none::set(stack::arg(0));
    return 0;
}

uint64_t add_gui_print(const uint64_t*) {
    buffer_cell();
    host::transcript::open();
    if (!g_installed) {
        output::add(nuv_print_gui, rs_print_text);
        g_installed = true;
    }
    output::set_echo(false);
    g_busy.installed = true;
    hooks::g_events.interrupted = interrupted;
    gui::loop::g_loop.watch = watch_message;
    host::win::set_input_hold(held_input);
    none::set(stack::arg(0));
    return 0;
}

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

// One line of standard input, without its line end (nor a carriage return before it); none at
// the end of input with nothing read. A byte at a time, so that what follows the line is left
// for the next reader. What was printed is flushed first: the question shows before the wait.
uint64_t read_line(const uint64_t*) {
    output::flush();
    std::string line;
    bool any = false;
    for (char c = 0;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!any) {
        none::set(stack::arg(0));
        return 0;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = unicode::lenient_utf8(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    Cell* out = string::make_at(stack::arg(0), text.size());
    unicode::load_utf8_into(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out, nullptr);
    return 0;
}

// The code the console was given to run (a command typed, or a script named on its command
// line), evaluated under a boundary frame: an error's report names no call at or below it, so
// it shows the code's own calls and none of the console's.
uint64_t evaluate(const uint64_t* args) {
    const Cell* code = arg_cell(args[0]);
    Cell* const top = stack::g_args.top;
    Cell value;
    {
        const frames::Owner frame(&words::w::anon, frames::kEval | frames::kBoundaryFlag);
        value = *interp::do_block(code);
    }
    stack::g_args.top = top;
    *stack::arg(0) = value;
    return 0;
}

// An error raised while the code the console was given is loaded happened in none of its calls:
// it is placed in its source (the script's name, or none for a command typed) at the lexer's
// line and text. The answer is the error.
uint64_t locate_error(const uint64_t* args) {
    error::locate_in_source(arg_cell(args[1]), arg_cell(args[0]));
    return 0;
}

// The configuration is the user's alone: written whole, readable by no one else, never through
// a pipe or device put in its place.
uint64_t write_alone(const uint64_t* args) {
    files::write_alone(arg_cell(args[1]), arg_cell(args[0]));
    unset::set(stack::arg(0));
    return 0;
}

uint64_t is_regular_file(const uint64_t* args) {
    return files::is_regular(arg_cell(args[0])) ? 1 : 0;
}

const routines::Field kRoutines[] = {
    {"add-gui-print", "", add_gui_print, kNoResult},
    {"evaluate", "code [block!]", evaluate, kNoResult},
    {"get-caret-blink-time", "return: [integer!]", get_caret_blink_time, kIntegerResult},
    {"init", "str [string!]", init, kNoResult},
    {"locate-error", "error [error!] source [any-type!] return: [error!]", locate_error, kNoResult},
    {"read-line", "return: [string! none!]", read_line, kNoResult},
    {"busy", "state return: [logic! integer!]", busy, kNoResult},
    {"input-ended", "", input_ended, kNoResult},
    {"write-alone", "file [file!] data [binary!]", write_alone, kNoResult},
    {"regular-file?", "file [file!] return: [logic!]", is_regular_file, routines::kLogicResult},
};

}  // namespace

void make_routines() {
    routines::set_global_object("console-routines", kRoutines, static_cast<int32_t>(std::size(kRoutines)));
}

void nuv_print_gui(const Cell* text, bool new_line) {
    if (stacks_nearly_full()) fire(Err::StackOverflow);
    Cell args[2];
    args[0] = *text;
    logic::set(&args[1], new_line);
    Cell vprint{};
    if (!find_vprint(&vprint)) {
        print_elsewhere(&args[0], new_line, false);
        return;
    }
    if (host::transcript::on()) {
        std::string bytes = string::to_std_utf8(&args[0]);
        if (new_line) bytes.push_back('\n');
        host::transcript::append(bytes);
    }
    std::optional<UnwindKind> failed;
    {
        const Printing printing;
        const trace::Switch off(false);
        const stack::Mark mark;
        frames::Owner frame(&words::w::anon, frames::kTryAll);
        failed = frame.run([&] { interp::call_function(&vprint, hooks::Callback::Call, args, 2); });
        if (failed) frames::clear_throw_origin();
        mark.restore();
    }
    if (failed) print_elsewhere(&args[0], new_line, *failed == UnwindKind::Error);
}

void rs_print_gui(const char* text, int64_t length, bool new_line) {
    const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    Cell kept = *buffer_cell();
    if (!cell::is(&kept, T::String)) {
        const stack::Mark mark;
        kept = *string::make_at(stack::reserve(), size);
        *buffer_cell() = kept;
        mark.restore();
    }
    string::reset(&kept);
    if (unicode::utf8_well_formed(bytes, bytes + size)) {
        unicode::load_utf8_into(bytes, size, &kept, nullptr);
    } else {
        // A malformed sequence would end the text there: each becomes U+FFFD instead.
        const std::string mended = unicode::lenient_utf8(bytes, size);
        unicode::load_utf8_into(reinterpret_cast<const uint8_t*>(mended.data()), mended.size(), &kept, nullptr);
    }
    nuv_print_gui(&kept, new_line);
}

void rs_print_text(const char* text, size_t length, int32_t) {
    rs_print_gui(text, static_cast<int64_t>(length), false);
}

void remove_gui_print() {
    if (g_busy.installed) {
        g_busy.installed = false;
        interrupt::set_ticking(false);
        if (hooks::g_events.interrupted == interrupted) hooks::g_events.interrupted = nullptr;
        if (gui::loop::g_loop.watch == watch_message) gui::loop::g_loop.watch = nullptr;
        host::win::set_input_hold(nullptr);
    }
    if (!g_installed) return;
    output::remove(nuv_print_gui, rs_print_text);
    output::set_echo(true);
    g_installed = false;
}

}  // namespace nuv::console
