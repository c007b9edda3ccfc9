// Micro-benchmarks of the console's language side, each on the boot image's own code: Tab
// completion of a two-letter prefix over the global words (items are completions), colouring
// an 80-character line (items are lines), and 10,000 lines of one open block fed to the engine
// one by one, every delimiter check and the final evaluation included (items are pastes). The
// engine's printed result is gathered, not written.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "runtime/output.h"

namespace {

using namespace nuv;
using bench::eval;

void BM_ConsoleCompleteTwoLetters(benchmark::State& state) {
    bench::start_program();
    eval("bench-line: \"pr\"");
    for (auto _ : state) eval("nuv-complete-ctx/complete-input tail bench-line true");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleCompleteTwoLetters)->Unit(benchmark::kMicrosecond);

void BM_ConsoleHighlight80(benchmark::State& state) {
    bench::start_program();
    eval("bench-line: {total: add 12 length? \"a string\" ; the sum of 12, 3.5 and the text's length}"
         " bench-runs: make block! 64"
         " bench-theme: make map! [string! [128.0.0] integer! [0.0.128] float! [0.0.128] set-word! [0.128.0 bold]"
         " word! [0.0.0] comment! [128.128.128]]");
    for (auto _ : state) eval("highlight/add-styles bench-line clear bench-runs bench-theme");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleHighlight80)->Unit(benchmark::kMicrosecond);

void BM_ConsoleFeed10000Lines(benchmark::State& state) {
    bench::start_program();
    std::string printed;
    for (auto _ : state) {
        printed.clear();
        const output::Capture capture(printed);
        eval("system/console: bench-console system/console/size: 80x25"
             " system/console/eval-command \"[\""
             " loop 9998 [system/console/eval-command \"1 2 3\"]"
             " system/console/eval-command \"]\""
             " system/console: none");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsoleFeed10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
