// Micro-benchmarks of the GUI backend over the runtime: a character message injected as input,
// taken by the loop, turned into a `key` event by its pre-dispatch and handed to
// system/view/awake, which answers none (items are events), or to the real one, which runs the
// global event functions before the face's actor (items are events); the windows of 100 mixed faces
// made through the view platform and painted once (items are faces); a window of 100 faces made
// from face! (no layout) put on the screen by view/no-wait until its first frame is painted
// (items are windows); a VID block of 100 faces laid out, and viewed until its first frame is
// painted (items are layouts and windows); and the face! window's faces moved by update-view, in
// one batch or one by one, then painted (items are faces).
#include <benchmark/benchmark.h>

#include <string_view>

#include "bench/bench_support.h"
#include "boot/boot_units.h"
#include "gui/backend/loop.h"
#include "host/win/window.h"
#include "runtime/cell.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/frames.h"
#include "runtime/resource_slots.h"
#include "runtime/roots.h"
#include "runtime/runtime.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer.h"
#include "runtime/words.h"

namespace {

using namespace nuv;
namespace win = host::win;

using bench::eval;

void start() {
    static const bool started = [] {
        bench::start_program();
        eval("view-awake: :system/view/awake system/view/awake: func [event /with face] [none] "
             "face: object [type: 'base offset: 0x0 size: 100x100 text: image: color: menu: data: enabled?: "
             "visible?: selected: flags: options: parent: pane: state: rate: edge: para: font: actors: extra: "
             "draw: changed: deep-changed: tabs: line-spacing: handles: none]");
        return true;
    }();
    (void)started;
}

// Runs the queue until no message waits.
void drain() {
    while (gui::loop::do_events(true)) {
    }
}

win::LRESULT face_proc(win::HWND h, uint32_t m, intptr_t w, intptr_t l) { return win::DefWindowProc(h, m, w, l); }

// Rounds of a character message posted to a window that shows the global word `face_word`'s
// face, as face creation makes it, each taken by the loop.
void key_rounds(benchmark::State& state, const char16_t* class_name, const char* face_word) {
    win::WNDCLASS cls;
    cls.name = class_name;
    cls.proc = face_proc;
    win::RegisterClass(cls);
    const win::HWND h = win::CreateWindowEx(0, cls.name, u"", win::WS_VISIBLE, 0, 0, 100, 100, 0, 0, nullptr);
    const int32_t slot = resource_slots::store(context::global_slot(symbol::make_cstr(face_word)));
    win::GetWindowExtra(h)->face_slot = static_cast<uint32_t>(slot);
    drain();
    for (auto _ : state) {
        win::post_input(win::MSG{h, win::WM_CHAR, 'a', 0, 0, {}});
        benchmark::DoNotOptimize(gui::loop::do_events(true));
    }
    state.SetItemsProcessed(state.iterations());
    win::DestroyWindow(h);
    resource_slots::free(slot);
}

void BM_LoopKeyEvents(benchmark::State& state) {
    start();
    key_rounds(state, u"BenchLoopFace", "face");
}
BENCHMARK(BM_LoopKeyEvents);

// The same character message reaching a field's on-key actor through the real system/view/awake:
// the seven global event functions, each through do-safe, the capture pass and the actor, which
// answers done. The stand-in awake of the other rounds is put back after.
void BM_LoopKeyEventsToActor(benchmark::State& state) {
    start();
    eval("system/view/awake: :view-awake "
         "unless value? 'do-safe [do-safe: func [code /local r] [either error? set/any 'r try/all code "
         "[print r exit] [get/any 'r]]] "
         "unless value? 'do-actor [do-actor: func [face event type /local a] [either all [object? face/actors "
         "a: select face/actors select system/view/evt-names type] [do-safe [a face event]] [exit]]] "
         "keys: 0 key-face: make face [type: 'field actors: object [on-key: func [face event] "
         "[keys: keys + 1 'done]]]");
    key_rounds(state, u"BenchKeyActorFace", "key-face");
    // Every event reached the actor.
    state.counters["actor_calls"] = static_cast<double>(
        cell::get_int(context::global_slot(symbol::make_cstr("keys"))));
    eval("system/view/awake: func [event /with face] [none]");
}
BENCHMARK(BM_LoopKeyEventsToActor)->Unit(benchmark::kMicrosecond);

// Buttons, fields, texts, checks and base faces in a window: made by make-view, painted once
// (the font map started by the first round), then destroyed with the window.
void BM_FaceWindowsMakeAndPaint100(benchmark::State& state) {
    start();
    eval("p: system/view/platform "
         "kinds: [button field text check base] "
         "bench-faces: collect [repeat i 100 [keep make face [type: pick kinds i - 1 % 5 + 1 "
         "offset: as-pair i - 1 % 10 * 100 i - 1 / 10 * 40 size: 90x30 text: \"Face\" visible?: true]]] "
         "show-bench: does [bench: make face [type: 'window size: 1000x400 pane: bench-faces] "
         "h: p/make-view bench p/make-null-handle bench/state: reduce [h 0 none false] "
         "foreach f bench-faces [f/state: reduce [p/make-view f h 0 none false]] h]");
    for (auto _ : state) {
        eval("shown: show-bench");
        const Cell* shown = context::global_slot(symbol::make_cstr("shown"));
        const auto top = static_cast<win::HWND>(handle::value_of(shown));
        win::ShowWindow(top, win::SW_SHOWNA);
        win::RedrawWindow(top, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
        eval("p/destroy-view bench false");
        drain();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FaceWindowsMakeAndPaint100)->Unit(benchmark::kMillisecond);

// Rounds of `view` until the queue runs dry: show makes every widget and the window's first frame
// is drawn. Each window is closed by `close` outside the timing, ready to be viewed again. Items
// are windows; `paints` counts the windows painted per view.
void view_rounds(benchmark::State& state, const char* view, const char* close) {
    const uint64_t paints = win::window_counters().paints;
    for (auto _ : state) {
        eval(view);
        drain();
        state.PauseTiming();
        eval(close);
        drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["paints"] = static_cast<double>(win::window_counters().paints - paints) / state.iterations();
}

// A window of 100 faces made from face!, viewed with /no-wait on a test display and painted (the
// window and its 100 faces).
void BM_ViewNoWait100(benchmark::State& state) {
    start();
    eval("set-env \"NUV_TEST_SCREENS\" \"1920x1080\" system/view/platform/init "
         "kinds: [button field text check base] "
         "view-bench: make face! [type: 'window offset: 10x10 size: 1000x400 pane: collect [repeat i 100 [keep "
         "make face! [type: pick kinds i - 1 % 5 + 1 offset: as-pair i - 1 % 10 * 100 i - 1 / 10 * 40 "
         "size: 90x30 text: \"Face\"]]]]");
    view_rounds(state, "view/no-wait view-bench", "unview/only view-bench");
}
BENCHMARK(BM_ViewNoWait100)->Unit(benchmark::kMillisecond);

// A VID block of 100 faces in ten rows of ten (texts, buttons, fields, checks and bases in turn,
// each with a text, so each is measured), on a 96 DPI test display with the font map started.
void layout_block() {
    eval("set-env \"NUV_TEST_SCREENS\" \"1920x1080@96\" system/view/platform/init "
         "kinds: [text button field check base] "
         "layout-bench: collect [repeat i 100 [keep pick kinds i - 1 % 5 + 1 keep \"Face\" "
         "if i % 10 = 0 [keep 'return]]] "
         "size-text make face! [type: 'text text: \"Face\"]");
}

// `layout` of the block: the window face and its 100 faces placed and sized (items are layouts).
void BM_Layout100(benchmark::State& state) {
    start();
    layout_block();
    for (auto _ : state) eval("layout layout-bench");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Layout100)->Unit(benchmark::kMillisecond);

// view/no-wait of the block until its first frame is painted: layout, the GUI rules, every widget
// made and the window drawn.
void BM_ViewLayout100(benchmark::State& state) {
    start();
    layout_block();
    view_rounds(state, "view/no-wait layout-bench", "unview/all");
}
BENCHMARK(BM_ViewLayout100)->Unit(benchmark::kMillisecond);

// The 100 faces shown, then moved a pixel to and fro each round with their offset bit set, as the
// face model marks them: `batched` updates the block (one deferred batch for their one parent),
// else each face is updated by itself. The paint that follows is counted too.
void faces_moved(benchmark::State& state, bool batched) {
    start();
    eval("p: system/view/platform "
         "kinds: [button field text check base] "
         "bench-faces: collect [repeat i 100 [keep make face [type: pick kinds i - 1 % 5 + 1 "
         "offset: as-pair i - 1 % 10 * 100 i - 1 / 10 * 40 size: 90x30 text: \"Face\" visible?: true]]] "
         "bench: make face [type: 'window size: 1000x400 pane: bench-faces] "
         "h: p/make-view bench p/make-null-handle bench/state: reduce [h 0 none false] "
         "foreach f bench-faces [f/state: reduce [p/make-view f h 0 none false]] "
         "step: 1 "
         "nudge: does [step: negate step foreach f bench-faces [f/offset: f/offset + as-pair step 0 "
         "f/state/2: f/state/2 or 2]]");
    const Cell* shown = context::global_slot(symbol::make_cstr("h"));
    const auto top = static_cast<win::HWND>(handle::value_of(shown));
    win::ShowWindow(top, win::SW_SHOWNA);
    drain();
    const char* update = batched ? "nudge p/update-view bench-faces" : "nudge foreach f bench-faces [p/update-view f]";
    for (auto _ : state) {
        eval(update);
        drain();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    eval("p/destroy-view bench false");
    drain();
}
void BM_FacesMoved100InOneBatch(benchmark::State& state) { faces_moved(state, true); }
void BM_FacesMoved100OneByOne(benchmark::State& state) { faces_moved(state, false); }
BENCHMARK(BM_FacesMoved100InOneBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacesMoved100OneByOne)->Unit(benchmark::kMillisecond);

// The 10,000 strings and a window to hold the list, then each round's `round` (a list made,
// filled and destroyed) and the paints it leaves; items are strings.
void text_list_rounds(benchmark::State& state, const char* round) {
    start();
    eval("p: system/view/platform "
         "items: collect [repeat i 10000 [keep append copy \"item \" i]] "
         "list-window: make face [type: 'window size: 300x300] "
         "list-top: p/make-view list-window p/make-null-handle list-window/state: reduce [list-top 0 none false]");
    for (auto _ : state) {
        eval(round);
        drain();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    eval("p/destroy-view list-window false");
    drain();
}

// A text-list made with 10,000 strings in its data, filled as make-view fills it, then released.
void BM_TextListFilled10000(benchmark::State& state) {
    text_list_rounds(state, "list: make face [type: 'text-list size: 200x200 data: items] "
                            "list/state: reduce [p/make-view list list-top 0 none false] p/destroy-view list false");
}
BENCHMARK(BM_TextListFilled10000)->Unit(benchmark::kMillisecond);

// The same 10,000 strings appended to a shown text-list one at a time, each reported as a change
// inside its data is: the list follows item by item.
void BM_TextListAppended10000(benchmark::State& state) {
    text_list_rounds(state, "list: make face [type: 'text-list size: 200x200 data: copy []] "
                            "list/state: reduce [p/make-view list list-top 0 none false] "
                            "foreach s items [append list/data s p/on-change-facet list 'data list/data 'appended s "
                            "(length? list/data) - 1 1] p/destroy-view list false");
}
BENCHMARK(BM_TextListAppended10000)->Unit(benchmark::kMillisecond);

}  // namespace
