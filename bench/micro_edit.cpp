// Micro-benchmark of editing inside a series of units: a four-unit run inserted near the head of
// a 64-unit string!, binary! or vector!, then eight units there changed back to it, through the
// insert and change slots (the length stays put, so the time is the edits' own).
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/vector.h"
#include "runtime/stack.h"

namespace {

using nuv::Cell;
using nuv::TypeId;

Cell integer(int32_t v) {
    return Cell{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(v), 0};
}

// The series to edit and the run written into it, on the argument stack.
void make_pair(TypeId type, Cell** series, Cell** run) {
    static const uint8_t kText[] =
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl";
    switch (type) {
    case TypeId::String:
        *series = nuv::string::load(kText, 64, nullptr, 0);
        *run = nuv::string::load(kText, 4, nullptr, 0);
        return;
    case TypeId::Binary:
        *series = nuv::binary::load(kText, 64, nullptr);
        *run = nuv::binary::load(kText, 4, nullptr);
        return;
    default: {
        *series = nuv::vector::make_at(nuv::stack::reserve(), 64, TypeId::Integer, 4);
        for (int32_t i = 0; i < 64; i++) {
            const Cell v = integer(i);
            nuv::vector::append_value(*series, &v);
        }
        *run = nuv::block::push_new(4);
        for (int32_t i = 0; i < 4; i++) {
            const Cell v = integer(i);
            nuv::block::append_cell(*run, &v);
        }
    }
    }
}

void BM_EditInsertChange(benchmark::State& state, TypeId type) {
    nuv::bench::start_runtime();
    const auto n = static_cast<int32_t>(state.range(0));
    const auto& row = nuv::registry::row(type);
    for (auto _ : state) {
        nuv::stack::Mark mark;
        Cell* series;
        Cell* run;
        make_pair(type, &series, &run);
        for (int32_t i = 0; i < n; i++) {
            nuv::cell::set_head(series, 8);
            row.insert(series, run, -1, false, 1, false);
            nuv::cell::set_head(series, 8);
            row.change(series, run, 8, false, 1);
        }
        benchmark::DoNotOptimize(series->w2);
        mark.restore();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK_CAPTURE(BM_EditInsertChange, string, TypeId::String)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditInsertChange, binary, TypeId::Binary)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditInsertChange, vector, TypeId::Vector)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
