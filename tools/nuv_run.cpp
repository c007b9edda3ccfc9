// nuv-run: runs Nuv text without the console, for tests and benchmarks.
//
//   nuv-run [--OPTION ...] [--] FILE [ARG ...]
//                          runs the script FILE as the console runs one (below)
//   nuv-run -e TEXT [ARG ...]
//                          evaluates the text
//   nuv-run --cases FILE [ARG ...]
//                          checks the file's table of cases (below)
//   nuv-run --help         prints the usage
//   nuv-run --version      prints the runner's name and system/version
//
// The runner is no console: once the boot has run, system/console is none, as in any process
// without one (help is 120 columns wide, quit saves nothing, halt quits). `--console` before the
// rest keeps the console engine object that the boot made, with its size 0x0, for the console's
// own tests; no console window is made either way, and print writes to standard output.
//
// The runtime starts as the console starts it: runtime init, then the boot source, whose start-up
// puts the words after the runner's own path in system/options/args and their text, as the
// command line writes it, in system/script/args. The script is then found as the console finds
// it (extract-script-args): leading items that begin with "--" are options, a bare "--" ends
// them, the first other item is the script and the rest are its arguments. The options and the
// script's name leave both argument fields, and the script runs through do-file: its header read
// (a script without one is refused), its directives expanded, its own folder the current
// directory and system/script its own (`nuv-run dir/main.nuv a "b c"` gives ["a" "b c"]).
// With -e or --cases the two items leave the argument fields likewise, and the text or the table
// is read as it stands, from the caller's folder.
//
// print and prin write to standard output; a write that fails ends the process with status 1. An
// error that reaches the top prints the console's "*** " report to standard error (standard
// output written out first) and the status is 1; otherwise it is 0. A syntax error of the script
// or text itself names the source and its line as where it happened. A script that cannot be
// read, or arguments the runner does not take, give status 2. An error in a boot unit prints its
// report to standard error and the status is 254; an unwinding that leaves the boot units (a
// throw no catch takes) ends the process as runtime error 95.
//
// A case table is the file's values after the header, one row after another:
//   [code] value            the code's value molds as the value does
//   [code] error id         the code raises the error whose id is the word
//   [code] output "text"    the code writes exactly the text
//   [code] mold "text"      the code's value molds as the text (for values that are not one
//                           value when written, such as functions)
// Rows share the global context, so a row may use the words an earlier row set. Each failing
// row prints its code, what was wanted and what came (a value whose mold raises comes as the
// error's id); the status is 1 when any row fails.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "boot/boot_units.h"
#include "boot/command_line.h"
#include "gui/backend/classes.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/frames.h"
#include "runtime/memory.h"
#include "runtime/os.h"
#include "runtime/output.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer.h"
#include "runtime/system.h"
#include "runtime/unicode.h"
#include "runtime/words.h"

namespace nuv {

namespace {

using T = TypeId;

// Restores the argument top on leaving.
struct TopScope {
    Cell* top = stack::g_args.top;
    ~TopScope() { stack::g_args.top = top; }
};

std::string text_of(const Cell* buffer) { return string::to_std_utf8(buffer); }

// Runs the body under a frame that stops errors. Answers the body's value, or the error! that
// stopped it with its Stack line filled while the frames are still there.
struct Outcome {
    Cell value;
    bool failed;
};

template <class Body>
Outcome guarded(Body&& body) {
    Outcome out{*none::shared(), false};
    Cell* result = stack::push(none::shared());
    frames::Owner frame(&words::w::anon, frames::kTry);
    const std::optional<UnwindKind> kind = frame.run([&] {
        const cycles::Guard walks;  // a mold or form the error cut short leaves its walk here
        *result = *body();
    });
    if (!kind) {
        out.value = *result;
        return out;
    }
    out.failed = true;
    out.value = cell::is(stack::top(), T::Error) ? *stack::top() : *raised_value();
    stack::g_args.top = result + 1;  // the raise's own cells go: a stack overflow left them full
    Cell* held = stack::push(&out.value);
    error::set_stack(held);
    out.value = *held;
    return out;
}

Outcome evaluate(const Cell* code) {
    return guarded([code] { return interp::do_block(code); });
}

std::string id_text(const Cell& error) {
    const SymId id = error::id_of(&error);
    return id ? std::string(symbol::utf8_name(id), symbol::name_length(id)) : std::string("?");
}

// Forms (or molds) the value into the string, under a frame: forming runs code (a date reads
// the month names) that may raise. Answers that outcome; the string keeps what was written
// before any error.
Outcome write_value(const Cell* value, Cell* buffer, bool mold) {
    return guarded([=] {
        const ActionRow& row = registry::row(cell::type_of(value));
        Cell v = *value;
        if (mold) row.mold(&v, buffer, false, false, false, nullptr, 1 << 30, 0);
        else row.form(&v, buffer, nullptr, 1 << 30);
        return buffer;
    });
}

// The value's mold, or "error ID" with the id of what molding it raised.
struct Molded {
    std::string text;
    bool failed;
};

// A string on the stack that molds write into when it is set, emptied first: a table's rows
// mold several values each, and need not make a string for each.
Cell* g_mold_buffer = nullptr;

Molded mold_of(const Cell& value) {
    TopScope scope;
    const Cell* held = stack::push(&value);
    Cell* buffer = g_mold_buffer;
    if (buffer) string::trim_min(cell::node(buffer), 0);
    else buffer = string::make_at(stack::push(none::shared()), 64);
    const Outcome molded = write_value(held, buffer, true);
    if (molded.failed) return {"error " + id_text(molded.value), true};
    return {text_of(buffer), false};
}

std::string mold(const Cell& value) { return mold_of(value).text; }

// The Stack line of a report is cut to this many characters, the last three "...": a deep
// recursion would otherwise print one name per frame.
constexpr size_t kStackLineWidth = 1000;

void cut_stack_line(std::string& text) {
    const size_t start = text.find("\n*** Stack: ");
    if (start == std::string::npos) return;
    const size_t end = std::min(text.find('\n', start + 1), text.size());
    size_t chars = 0;
    size_t cut = std::string::npos;  // where the character kStackLineWidth - 3 begins
    for (size_t i = start + 1; i < end; i++) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == kStackLineWidth - 3) cut = i;
        chars++;
    }
    if (chars > kStackLineWidth) text.replace(cut, end - cut, "...");
}

// A failure whose error! could not be made (the user's catalogue lacks its entry, say) is
// reported from the runtime's own error list. When forming the report raises, the lines
// formed stand and the line cut short ends in "...".
std::string report(const Cell& error) {
    if (!cell::is(&error, T::Error)) return system_object::list_report(raised());
    TopScope scope;
    const Cell* held = stack::push(&error);
    Cell* buffer = string::make_at(stack::push(none::shared()), 128);
    const bool cut_short = write_value(held, buffer, false).failed;
    std::string text = text_of(buffer) + (cut_short ? "..." : "");
    cut_stack_line(text);
    return text;
}

using command_line::usage;

// Lexes the text into a block on the stack; with `skip_header` a leading `Nuv [...]` is left
// out by moving the block's index past it.
Cell* load(const std::string& text, bool skip_header) {
    Cell* code = stack::push(none::shared());
    lexer::transcode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), {}, code);
    if (skip_header && block::count(cell::node(code)) >= 2) {
        const NodeId node = cell::node(code);
        const Cell first = block::at(node, 0);
        const Cell second = block::at(node, 1);
        if (cell::is(&first, T::Word) && cell::is(&second, T::Block) &&
            symbol::resolve(word::symbol_of(&first)) == symbol::resolve(symbol::make_cstr("Nuv"))) {
            code->w1 = 2;
        }
    }
    return code;
}

// The file's bytes after any byte-order mark; false when it cannot be read (a directory too).
bool read_file(const char* path, std::string& text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) return false;
    text.erase(0, lexer::byte_order_mark_length(reinterpret_cast<const uint8_t*>(text.data()),
                                                text.size()));
    return true;
}

// The runner's own lines to standard output.
void say(const std::string& text) {
    output::write_stdout(text.data(), text.size());
    output::write_stdout("\n", 1);
}

// A report to standard error, after what the program printed.
void complain(const std::string& text) {
    output::flush();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// An error raised before any of the user's code ran is placed in the source by its name.
void locate_source_error(Cell* held, const char* source) {
    TopScope scope;
    Cell* name = string::load(reinterpret_cast<const uint8_t*>(source), std::strlen(source), nullptr,
                              string::kUtf8);
    error::locate_in_source(held, name);
}

// The runner's own code, loaded and run; none of it is the user's.
Outcome evaluate_text(const char* code) {
    return guarded([code] { return interp::do_block(load(code, false)); });
}

// The -e text is loaded, then run; text that does not lex is reported like any other error, at
// its place in the text.
int run_text(const std::string& text) {
    TopScope scope;
    Outcome outcome = guarded([&] { return load(text, false); });
    Cell* held = stack::push(&outcome.value);
    if (outcome.failed) {
        locate_source_error(held, "-e");
    } else {
        outcome = guarded([&] { return interp::do_block(held); });
        if (!outcome.failed) return 0;
        *held = outcome.value;
    }
    complain(report(*held));
    return 1;
}

// A file the runner can hand to do-file: one that opens for reading and is no directory. It is
// not read here, so a pipe keeps its bytes for the script.
bool readable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    const bool file = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return file;
}

// Runs the script the command line names as the console runs it, through do as a script run by
// a script runs. An error raised before the script entered its folder names no file: the script
// was refused or does not lex.
int run_script() {
    TopScope scope;
    Outcome found = evaluate_text("extract-script-args");
    Cell* held = stack::push(&found.value);
    if (found.failed) {
        complain(report(*held));
        return 1;
    }
    if (!cell::is(held, T::File)) return usage();
    const std::string path = text_of(held);
    if (!readable(path)) {
        std::fprintf(stderr, "nuv-run: cannot read %s\n", path.c_str());
        return 2;
    }
    const Outcome outcome = evaluate_text("do/args system/options/script system/script/args");
    if (!outcome.failed) return 0;
    *held = outcome.value;
    if (cell::is(held, T::Error) && cell::is(error::field(held, error::kFiles), T::None))
        locate_source_error(held, path.c_str());
    complain(report(*held));
    return 1;
}

// ---- Case tables ----

bool is_word(const Cell& value, const char* name) {
    return cell::is(&value, T::Word) &&
           symbol::resolve(word::symbol_of(&value)) == symbol::resolve(symbol::make_cstr(name));
}

int run_cases(const std::string& text, const char* path) {
    TopScope scope;
    const Outcome loaded = guarded([&] { return load(text, true); });
    if (loaded.failed) {
        Cell* held = stack::push(&loaded.value);
        locate_source_error(held, path);
        complain(std::string(path) + ": " + report(*held));
        return 1;
    }
    Cell* table = stack::push(&loaded.value);
    const NodeId node = cell::node(table);
    struct MoldBuffer {
        MoldBuffer() { g_mold_buffer = string::make_at(stack::push(none::shared()), 256); }
        ~MoldBuffer() { g_mold_buffer = nullptr; }
    } mold_buffer;
    int32_t rows = 0;
    int32_t failed = 0;
    for (int32_t i = block::head_index(table), n = block::count(node); i < n;) {
        TopScope row_scope;
        const Cell code = block::at(node, i);
        if (!cell::is(&code, T::Block) || i + 1 >= n) {
            complain(std::string(path) + ": row " + std::to_string(rows + 1) +
                     ": a row is a code block and what is wanted");
            return 1;
        }
        Cell* held = stack::push(&code);
        Cell wanted = block::at(node, i + 1);
        enum class Want { Value, Error, Output, Mold } want = Want::Value;
        if (is_word(wanted, "error") || is_word(wanted, "output") || is_word(wanted, "mold")) {
            if (i + 2 >= n) {
                complain(std::string(path) + ": row " + std::to_string(rows + 1) + ": nothing after " +
                         mold(wanted));
                return 1;
            }
            want = is_word(wanted, "error")    ? Want::Error
                   : is_word(wanted, "output") ? Want::Output
                                               : Want::Mold;
            wanted = block::at(node, i + 2);
            i += 3;
        } else {
            i += 2;
        }
        rows++;
        // The code and what is wanted as they mold before the row runs: the row may change how
        // they mold, or break their molding (the month names a date reads).
        const std::string code_text = mold(*held);
        const std::string wanted_text = mold(wanted);
        std::string printed;
        const Outcome outcome = [&] {
            const output::Capture capture(printed);
            return evaluate(held);
        }();
        const Molded wanted_now = mold_of(wanted);
        std::string expected = wanted_now.failed ? wanted_text : wanted_now.text;
        std::string got = outcome.failed ? "error " + id_text(outcome.value) : mold(outcome.value);
        switch (want) {
        case Want::Value: break;
        case Want::Error:
            expected = "error " + (cell::is(&wanted, T::LitWord) ? expected.substr(1) : expected);
            break;
        case Want::Mold:
            if (cell::is(&wanted, T::String)) expected = string::to_std_utf8(&wanted);
            break;
        case Want::Output:
            if (!outcome.failed) {
                const std::string text = unicode::lenient_utf8(
                    reinterpret_cast<const uint8_t*>(printed.data()), printed.size());
                Cell* as_string = stack::push(none::shared());
                string::load(reinterpret_cast<const uint8_t*>(text.data()), text.size(), as_string,
                             string::kUtf8);
                got = mold(*as_string);
            }
            break;
        }
        if (got != expected) {
            failed++;
            say("FAIL " + std::string(path) + ": " + code_text + "\n  wanted: " + expected +
                "\n     got: " + got);
            if (outcome.failed) say(report(outcome.value));
        }
    }
    say(std::string(path) + ": " + std::to_string(rows) + " cases, " + std::to_string(failed) +
        " failed");
    return failed ? 1 : 0;
}

// Starts the runtime and the boot units; stress asked for the program starts after them.
void start() {
    command_line::boot();
    memory::program_starts();
}

// Takes the runner's option and its operand off the command line the boot left in the argument
// fields: the script or text then sees only what follows them.
bool take_runner_items(bool console) {
    const Outcome taken =
        evaluate_text(console ? "extract-script-args/part 3" : "extract-script-args/part 2");
    if (taken.failed) complain(report(taken.value));
    return !taken.failed;
}

// A kept console has no window to take its size from: it takes the terminal's, or 80x24 when
// the output goes elsewhere, so what fits its text to the console's width (help, ls, trace)
// writes whole lines.
void size_console() {
    winsize terminal{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &terminal) == 0 && terminal.ws_col > 0 && terminal.ws_row > 0;
    const std::string code = "system/console/size: " + std::to_string(known ? terminal.ws_col : 80) + "x" +
                             std::to_string(known ? terminal.ws_row : 24);
    evaluate_text(code.c_str());
}

int main_of(int argc, char** argv) {
    const bool console = argc > 1 && std::strcmp(argv[1], "--console") == 0;
    if (console) {
        argc--;
        argv++;
    }
    if (argc < 2) return usage();
    if (const std::optional<int> answered = command_line::answer(argc, argv)) return *answered;
    const std::string first = argv[1];
    const bool inline_text = first == "-e";
    const bool cases = first == "--cases";
    if ((inline_text || cases) && argc < 3) return usage();
    std::string text;
    if (cases && !read_file(argv[2], text)) {
        std::fprintf(stderr, "nuv-run: cannot read %s\n", argv[2]);
        return 2;
    }
    start();
    int status;
    if (!console) boot_units::leave_console();
    else size_console();
    if (!inline_text && !cases) status = run_script();
    else if (!take_runner_items(console)) status = 1;
    else status = inline_text ? run_text(argv[2]) : run_cases(text, argv[2]);
    output::flush();
    // The process ends here, and its memory, mappings and threads go with it: the runtime's
    // teardown (every frame unmapped, the deep stack's thread joined) is kept for sanitized
    // builds alone, whose leak check reads what is left. Standard streams are flushed by exit.
    if (!os::kAddressSanitizer) std::exit(status);
    gui::backend::unregister_window_classes();
    runtime::exit();
    return status;
}

}  // namespace

}  // namespace nuv

// Evaluation raises a C++ allocation that fails as no-memory; one made by the runner itself
// (reading the file, building a report) ends it with the same report, and so does an error the
// runner's own work raises outside the program (a report that needs memory the program holds),
// with that error's catalogue report.
int main(int argc, char** argv) {
    struct Args {
        int argc;
        char** argv;
    } args{argc, argv};
    return nuv::runtime::run_with_deep_stack(
        [](void* data) {
            auto* a = static_cast<Args*>(data);
            std::string report = "*** Internal Error: not enough memory";
            try {
                return nuv::main_of(a->argc, a->argv);
            } catch (const std::bad_alloc&) {
            } catch (const std::length_error&) {
            } catch (const nuv::Unwind&) {
                report = nuv::system_object::list_report(nuv::raised());
            }
            nuv::output::flush();
            std::fprintf(stderr, "%s\n", report.c_str());
            return 1;
        },
        &args);
}
