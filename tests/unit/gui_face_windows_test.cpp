// Face windows made and released: the class and styles of each face type, the set-up of buttons,
// bars and windows from their facets, the release of a face tree, and the helpers the facet and
// event code share (measuring, selection, hint, tab stops, text limit, scroll bars, cursors, the
// caret, slider and scroller positions). Fixture faces are objects in the backend's slot order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/colours.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/fonts.h"
#include "gui/backend/loop.h"
#include "gui/backend/render.h"
#include "gui/backend/window_proc.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/gfx/fonts.h"
#include "host/win/sdl_source.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/output.h"
#include "runtime/resource_slots.h"
#include "tests/host/win_support.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
namespace ctl = host::controls;
using test::eval_text;
using test::win::Snapshot;

constexpr const char* kSetup =
    "face-proto: object [type: 'base offset: 0x0 size: 100x30 text: image: color: menu: data: enabled?: none "
    "visible?: true selected: flags: options: parent: pane: state: rate: edge: para: font: actors: extra: draw: "
    "changed: deep-changed: none] "
    "font-proto: object [name: size: style: angle: color: anti-alias?: shadow: state: parent: none] "
    "para-proto: object [origin: padding: scroll: align: v-align: wrap?: parent: none] "
    "scroller-proto: object [position: page-size: min-size: max-size: visible?: vertical?: parent: none] true";

using test::global;
using test::run;


uint32_t style_of(win::HWND h) { return static_cast<uint32_t>(win::GetWindowLong(h, win::GWL_STYLE)); }
uint32_t ex_style_of(win::HWND h) { return static_cast<uint32_t>(win::GetWindowLong(h, win::GWL_EXSTYLE)); }

class GuiFaceWindows : public test::FaceWindowTest {
protected:
    void SetUp() override { start(kSetup); }

    // Makes the face held by the global `name` (defined by `spec` first) a window under `parent`
    // and keeps the window in the face's state block, as showing a face does.
    win::HWND make(const char* name, const std::string& spec, win::HWND parent = 0) {
        return make_face(name, spec, parent);
    }
    // A window face to hold children.
    win::HWND holder() { return make("holder", "type: 'window size: 400x300"); }
};

std::string class_of(win::HWND h) {
    std::u16string name;
    win::GetClassName(h, &name);
    return std::string(name.begin(), name.end());
}

// ---- Creation

TEST_F(GuiFaceWindows, EachTypeGetsItsClassAndStyles) {
    const win::HWND parent = holder();
    ASSERT_NE(parent, 0u);
    constexpr uint32_t kChild = 0x44000000 | win::WS_VISIBLE;
    struct Row {
        const char* spec;
        const char* cls;
        uint32_t style, ex_style;
    };
    const Row rows[] = {
        {"type: 'button", "NuvButton", kChild | ctl::BS_MULTILINE, 0},
        {"type: 'toggle", "NuvButton", kChild | 0x1003, 0},
        {"type: 'check", "NuvButton", kChild | win::WS_TABSTOP | ctl::BS_AUTOCHECKBOX, 0},
        {"type: 'check flags: 'tri-state", "NuvButton", kChild | win::WS_TABSTOP | ctl::BS_AUTO3STATE, 0},
        {"type: 'radio", "NuvButton", kChild | 0x10004, 0},
        {"type: 'panel", "NuvPanel", kChild | win::WS_CLIPCHILDREN, 0},
        {"type: 'group-box", "NuvPanel", kChild, 0},
        {"type: 'field", "NuvField", kChild | 0x10080 | ctl::ES_NOHIDESEL, win::WS_EX_CLIENTEDGE},
        {"type: 'field flags: [password no-border]", "NuvField", kChild | 0x10080 | ctl::ES_NOHIDESEL | ctl::ES_PASSWORD, 0},
        {"type: 'field para: make para-proto [align: 'center wrap?: true]", "NuvField", kChild | 0x10080 | ctl::ES_CENTER, win::WS_EX_CLIENTEDGE},
        // An area's bars come and go with its text: an empty one needs neither.
        {"type: 'area", "NuvArea", kChild | ((0x210044 | 0x100180) & ~(win::WS_VSCROLL | win::WS_HSCROLL)),
         win::WS_EX_CLIENTEDGE},
        {"type: 'text", "NuvFace", kChild, 0},
        {"type: 'text flags: 'scrollable enabled?: false", "NuvFace", kChild | win::WS_DISABLED | win::WS_HSCROLL | win::WS_VSCROLL, 0},
        // The list box shows its bars as its items need them.
        {"type: 'text-list", "NuvListBox", kChild | 0x101, win::WS_EX_CLIENTEDGE},
        {"type: 'drop-down", "NuvCombo", kChild | 0x242, 0},
        {"type: 'drop-list", "NuvCombo", kChild | 0x203, 0},
        {"type: 'progress", "NuvProgress", kChild, 0},
        {"type: 'progress size: 20x100", "NuvProgress", kChild | ctl::PBS_VERTICAL, 0},
        {"type: 'slider size: 20x100", "NuvSlider", kChild | 0x402, 0},
        {"type: 'scroller size: 20x100", "NuvScroller", kChild | ctl::SBS_VERT, 0},
        {"type: 'scroller visible?: false", "NuvScroller", 0x44000000, 0},
        {"type: 'base color: 1.2.3", "NuvBase", kChild | win::WS_CLIPCHILDREN, 0},
        {"type: 'base color: 1.2.3.0", "NuvBase", kChild | win::WS_CLIPCHILDREN, 0},
        // A colourless or see-through base face is a layered window.
        {"type: 'base", "NuvBase", kChild | win::WS_CLIPCHILDREN, win::WS_EX_LAYERED},
        {"type: 'base color: 1.2.3.4", "NuvBase", kChild | win::WS_CLIPCHILDREN, win::WS_EX_LAYERED},
        {"type: 'base color: 1.2.3 options: compose [accelerated: (true)]", "NuvBase", kChild | win::WS_CLIPCHILDREN,
         win::WS_EX_LAYERED},
        {"type: 'rich-text color: 1.2.3", "NuvBase", kChild | win::WS_CLIPCHILDREN, 0},
        {"type: 'camera", "NuvCamera", kChild, 0},
        {"type: 'calendar", "NuvCalendar", kChild | 0x190, 0},
        {"type: 'tab-panel", "NuvTabpanel", kChild, 0},
        // Filled from their data as they are made, with the same class and styles.
        {"type: 'drop-list data: [\"x\" \"y\"] selected: 2", "NuvCombo", kChild | 0x203, 0},
        {"type: 'drop-down data: [\"x\"] text: \"x\"", "NuvCombo", kChild | 0x242, 0},
        {"type: 'calendar data: 1-Jan-2020 color: 1.2.3", "NuvCalendar", kChild | 0x190, 0},
        {"type: 'tab-panel data: [\"One\" \"Two\"] selected: 2", "NuvTabpanel", kChild, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        const win::HWND h = make("f", row.spec, parent);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(class_of(h), row.cls);
        EXPECT_EQ(style_of(h), row.style) << std::hex << style_of(h);
        EXPECT_EQ(ex_style_of(h), row.ex_style) << std::hex << ex_style_of(h);
        EXPECT_EQ(win::GetParent(h), parent);
        // Linked both ways: the window's slot holds the face.
        const Cell face = global("f");
        const Cell* linked = resource_slots::at(static_cast<int32_t>(win::GetWindowExtra(h)->face_slot));
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(object::context_of(linked), object::context_of(&face));
    }
}


// A window's frame follows its flags; no-title and no-border override the others. Its size is its
// client's (200 x 200 for a size below 0), its text its title, also on the screen.
TEST_F(GuiFaceWindows, WindowFramesFollowTheirFlags) {
    constexpr uint32_t kFrame = win::WS_CAPTION | win::WS_CLIPCHILDREN;
    struct Row {
        const char* flags;
        uint32_t style, ex_style;
    };
    const Row rows[] = {
        {"none", kFrame | win::WS_MINIMIZEBOX | win::WS_SYSMENU, 0},
        {"'resize", kFrame | win::WS_MINIMIZEBOX | win::WS_SYSMENU | win::WS_THICKFRAME | win::WS_MAXIMIZEBOX, 0},
        {"[no-min no-max no-buttons resize]", kFrame | win::WS_THICKFRAME, 0},
        {"'popup", kFrame | win::WS_MINIMIZEBOX | win::WS_SYSMENU, win::WS_EX_TOOLWINDOW},
        {"[no-title resize no-min]", win::WS_POPUP | win::WS_BORDER, 0},
        {"[no-border no-title resize popup]", win::WS_POPUP, win::WS_EX_TOOLWINDOW},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        const win::HWND h = make("w", std::string("type: 'window size: 300x150 flags: ") + row.flags);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(class_of(h), "NuvWindow");
        EXPECT_EQ(style_of(h), row.style) << std::hex << style_of(h);
        EXPECT_EQ(ex_style_of(h), row.ex_style) << std::hex << ex_style_of(h);
        win::RECT client;
        win::GetClientRect(h, &client);
        EXPECT_EQ(client.width(), 300);
        EXPECT_EQ(client.height(), 150);
    }
    const win::HWND opened = make("w", "type: 'window size: -1x-1 text: \"Titled\"");
    win::RECT client;
    win::GetClientRect(opened, &client);
    EXPECT_EQ(client.width(), 200);
    EXPECT_EQ(client.height(), 200);
    EXPECT_EQ(eval_text("w/size"), "200x200");
    EXPECT_TRUE(win::GetWindowExtra(opened)->flag_word & kFlagSizeIsPair);
    EXPECT_TRUE(win::GetWindowText(opened) == u"Titled");
    // The screen window shows the same title.
    win::ShowWindow(opened, win::SW_SHOW);
    pump();
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sdl, nullptr);
    using FromId = void* (*)(uint32_t);
    using Title = const char* (*)(void*);
    auto from_id = reinterpret_cast<FromId>(dlsym(sdl, "SDL_GetWindowFromID"));
    auto title = reinterpret_cast<Title>(dlsym(sdl, "SDL_GetWindowTitle"));
    ASSERT_TRUE(from_id && title);
    void* screen = from_id(win::screen_window_id(opened));
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(title(screen), "Titled");
    dlclose(sdl);
    // The first window face made is the main window for good.
    const win::HWND main = main_window();
    EXPECT_NE(main, 0u);
    make("w", "type: 'window");
    EXPECT_EQ(main_window(), main);
}

// A modal window is owned by the active window; any other takes its parent only when it is one.
TEST_F(GuiFaceWindows, AModalWindowIsOwnedByTheActiveWindow) {
    const win::HWND first = make("a", "type: 'window");
    win::ShowWindow(first, win::SW_SHOW);
    win::SetActiveWindow(first);
    ASSERT_EQ(win::GetActiveWindow(), first);
    const win::HWND modal = make("b", "type: 'window flags: 'modal");
    EXPECT_EQ(win::GetWindow(modal, win::GW_OWNER), first);
    const win::HWND plain = make("c", "type: 'window", 12345);
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(win::GetWindow(plain, win::GW_OWNER), 0u);
}

// Buttons, bars and scrollers start from their facets.
TEST_F(GuiFaceWindows, WidgetsStartFromTheirData) {
    const win::HWND parent = holder();
    struct Row {
        const char* spec;
        uint32_t message;
        intptr_t wanted;
    };
    const Row rows[] = {
        {"type: 'check flags: 'tri-state data: none", ctl::BM_GETCHECK, ctl::BST_INDETERMINATE},
        {"type: 'check flags: 'tri-state data: true", ctl::BM_GETCHECK, ctl::BST_CHECKED},
        {"type: 'check data: 5", ctl::BM_GETCHECK, ctl::BST_CHECKED},
        {"type: 'check data: none", ctl::BM_GETCHECK, ctl::BST_UNCHECKED},
        {"type: 'radio data: false", ctl::BM_GETCHECK, ctl::BST_UNCHECKED},
        {"type: 'radio flags: 'tri-state data: none", ctl::BM_GETCHECK, ctl::BST_UNCHECKED},
        {"type: 'toggle data: true", ctl::BM_GETCHECK, ctl::BST_CHECKED},
        {"type: 'slider size: 20x200 data: 25%", ctl::TBM_GETPOS, 150},
        {"type: 'slider size: 200x20 data: 0.25", ctl::TBM_GETPOS, 50},
        {"type: 'slider size: 200x20 data: 7", ctl::TBM_GETPOS, 0},
        {"type: 'progress size: 200x20 data: 50%", ctl::PBM_GETPOS, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        const win::HWND h = make("f", row.spec, parent);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(win::SendMessage(h, row.message, 0, 0), row.wanted);
    }
    // A group box's frame and caption are a system button over the whole panel.
    const win::HWND group = make("f", "type: 'group-box size: 120x80 text: \"Group\"", parent);
    const auto frame = static_cast<win::HWND>(win::GetWindowExtra(group)->companion);
    ASSERT_TRUE(win::IsWindow(frame));
    EXPECT_EQ(class_of(frame), "BUTTON");
    EXPECT_EQ(win::GetParent(frame), group);
    EXPECT_EQ(style_of(frame) & ctl::BS_TYPEMASK, ctl::BS_GROUPBOX);
    EXPECT_TRUE(win::GetWindowText(frame) == u"Group");
    win::RECT box;
    win::GetClientRect(frame, &box);
    EXPECT_EQ(box.width(), 120);
    EXPECT_EQ(box.height(), 80);
    // A scroller without a page fraction gets 10%, and starts at 0.
    struct Page {
        const char* selected;
        uint32_t page;
        const char* after;
    };
    const Page pages[] = {{"none", 10, "[10% 0.0]"}, {"30%", 30, "[30% 0.0]"}, {"2", 100, "[2 0.0]"}};
    for (const Page& p : pages) {
        SCOPED_TRACE(p.selected);
        const win::HWND h = make("f", std::string("type: 'scroller data: 5 selected: ") + p.selected, parent);
        win::SCROLLINFO info;
        info.fMask = win::SIF_ALL;
        ASSERT_TRUE(win::GetScrollInfo(h, win::SB_CTL, &info));
        EXPECT_EQ(info.nPage, p.page);
        EXPECT_EQ(info.nMin, 0);
        EXPECT_EQ(info.nMax, 100);
        EXPECT_EQ(info.nPos, 0);
        EXPECT_EQ(eval_text("reduce [f/selected f/data]"), p.after);
    }
}

// A type without a window class raises face-type; a window the system refuses prints a line
// and gives no window.
TEST_F(GuiFaceWindows, FacesWithoutAWindowAreRefused) {
    holder();
    run("p: system/view/platform");
    for (const char* type : {"screen", "foo"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(eval_text(std::string("e: try [p/make-view make face-proto [type: '") + type +
                            "] p/make-null-handle] reduce [e/type e/id e/arg1 e/arg2 (first split form e newline) = "
                            "\"*** Script Error: VIEW - invalid face type: " + type + "\"]"),
                  std::string("[script face-type ") + type + " none true]");
    }
    // The DPI the creation entered is left again, also by the error.
    EXPECT_EQ(dpi::g_current.nesting, 0);
    test::Printed printed;
    EXPECT_EQ(eval_text("h: p/make-view make face-proto [size: 40000x40000] holder/state/1 mold/all h"),
              "\"#[handle! 00000000h window]\"");
    printed.stop();
    EXPECT_EQ(printed.text(), "*** View Error: CreateWindowEx failed!\n");
}

// Destroying a window face releases its tree: panels go at once, the window is hidden and goes
// with its close; every face is unlinked and its font freed once no face uses it.
TEST_F(GuiFaceWindows, DestroyingAWindowReleasesItsTree) {
    const win::HWND w = make("w", "type: 'window size: 200x200");
    win::ShowWindow(w, win::SW_SHOW);
    const win::HWND p1 = make("p1", "type: 'panel", w);
    const win::HWND p2 = make("p2", "type: 'panel", w);
    const win::HWND b = make("b", "type: 'button text: \"B\" font: make font-proto [size: 12]", p1);
    run("w/pane: reduce [p1 p2] p1/pane: reduce [b] fnt: b/font");
    EXPECT_EQ(eval_text("reduce [length? head fnt/parent block? fnt/state]"), "[1 true]");
    const uint32_t slot = win::GetWindowExtra(w)->face_slot;
    ASSERT_NE(slot, 0u);
    const Cell face = global("w");
    const loop::LoopState before = loop::g_loop;
    destroy_view(&face, false);
    EXPECT_FALSE(win::IsWindow(p1));
    EXPECT_FALSE(win::IsWindow(p2));
    EXPECT_FALSE(win::IsWindow(b));
    ASSERT_TRUE(win::IsWindow(w));
    EXPECT_FALSE(win::IsWindowVisible(w));
    EXPECT_EQ(win::GetWindowExtra(w)->face_slot, 0u);
    EXPECT_EQ(resource_slots::at(static_cast<int32_t>(slot)), nullptr);
    EXPECT_EQ(eval_text("reduce [w/state p1/state p2/state b/state]"), "[none none none none]");
    EXPECT_EQ(eval_text("reduce [length? head fnt/parent fnt/state]"), "[0 none]");
    EXPECT_EQ(loop::g_loop.depth, before.depth);
    pump();
    EXPECT_FALSE(win::IsWindow(w));
    // The last window of a view ends the loop that shows it.
    const win::HWND last = make("w", "type: 'window");
    const Cell again = global("w");
    destroy_view(&again, true);
    EXPECT_EQ(loop::g_loop.depth, before.depth - 1);
    EXPECT_EQ(loop::g_loop.pending_exits, before.pending_exits + 1);
    loop::g_loop = before;
    pump();
    EXPECT_FALSE(win::IsWindow(last));
}

// A face released by destroy-view no longer names its window, whose close still frees the back
// buffer its paints made.
TEST_F(GuiFaceWindows, AReleasedWindowStillFreesItsRenderTarget) {
    const int32_t before = render_target_count();
    const win::HWND w = make("w", "type: 'window size: 60x40 draw: [box 0x0 10x10]");
    win::ShowWindow(w, win::SW_SHOW);
    pump();
    ASSERT_EQ(render_target_count(), before + 1);
    const Cell face = global("w");
    destroy_view(&face, false);
    pump();
    EXPECT_FALSE(win::IsWindow(w));
    EXPECT_EQ(render_target_count(), before);
}

// An area's text keeps LF line ends; its control holds CR LF, and what is read back has LF again.
TEST_F(GuiFaceWindows, AnAreasLinesReachItsControlAsCrLf) {
    const win::HWND h = make("a", "type: 'area size: 100x60 text: \"one^/two^M^/three\"", holder());
    EXPECT_EQ(win::GetWindowText(h), u"one\r\ntwo\r\nthree");
    win::SetWindowText(h, u"x\r\ny\r\n");
    const Cell face = global("a");
    get_text_alt(&face, -1);
    EXPECT_EQ(eval_text("a/text"), "\"x^/y^/\"");
}

// A layered face's resize pauses 16 ms to pace its repaints; making one (its first size, before
// any drawing) does not, so a window of many see-through faces opens at once.
TEST_F(GuiFaceWindows, ALayeredFacePausesOnlyWhenResizedAfterDrawing) {
    const win::HWND parent = holder();
    const uint32_t before = win::GetTickCount();
    const win::HWND h = make("g", "type: 'base size: 50x40", parent);
    ASSERT_TRUE(ex_style_of(h) & win::WS_EX_LAYERED);
    EXPECT_EQ(win::GetTickCount(), before);
    win::SetWindowPos(h, 0, 0, 0, 60, 40, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    EXPECT_EQ(win::GetTickCount(), before + 16);
}

// An area's edit styles hold from its creation: a changed para makes its window again.
TEST_F(GuiFaceWindows, AnAreasParaMakesItsWindowAgain) {
    const win::HWND parent = holder();
    const win::HWND old = make("a", "type: 'area para: make para-proto [align: 'right wrap?: true]", parent);
    EXPECT_EQ(style_of(old) & 3, ctl::ES_RIGHT);
    run("a/para/align: 'center a/state/2: 8");
    const Cell face = global("a");
    fonts::update_para(&face, 3);
    const win::HWND made = face::window(&face);
    windows_.push_back(made);
    EXPECT_NE(made, old);
    EXPECT_FALSE(win::IsWindow(old));
    ASSERT_TRUE(win::IsWindow(made));
    EXPECT_EQ(class_of(made), "NuvArea");
    EXPECT_EQ(win::GetParent(made), parent);
    EXPECT_EQ(style_of(made) & 3, ctl::ES_CENTER);
    EXPECT_EQ(eval_text("a/state/2"), std::to_string(8 | kChangePara));
}

// ---- Measuring and edits

TEST_F(GuiFaceWindows, TextIsMeasuredAsItIsDrawn) {
    const win::HWND parent = holder();
    make("b", "type: 'button", parent);
    make("t", "type: 'text", parent);
    make("base", "type: 'base", parent);
    run("p: system/view/platform loose: make face-proto [type: 'base] "
        "narrow: make face-proto [type: 'base size: 60x100 para: make para-proto [wrap?: true]]");
    // A tab is expanded on one line; a line end makes two.
    EXPECT_EQ(eval_text("one: p/size-text b \"ab\" tab: p/size-text b \"a^-b\" two: p/size-text b \"a^/b\" "
                        "reduce [tab/y = one/y tab/x > one/x two/y = (2 * one/y)]"),
              "[true true true]");
    // A custom-drawn face measures what a native one does, shown or not: no margin taken off.
    EXPECT_EQ(eval_text("s: p/size-text t \"Measured text\" "
                        "reduce [s = p/size-text base \"Measured text\" s = p/size-text loose \"Measured text\"]"),
              "[true true]");
    // With wrap? its lines break at its width.
    EXPECT_EQ(eval_text("w: p/size-text narrow \"several words that wrap\" reduce [w/x <= 60 w/y > s/y]"),
              "[true true]");
}

TEST_F(GuiFaceWindows, SelectionHintAndLimitOfEditFaces) {
    const win::HWND parent = holder();
    win::ShowWindow(parent, win::SW_SHOW);
    const win::HWND field = make("f", "type: 'field text: \"hello world\"", parent);
    win::SetWindowText(field, u"hello world");
    struct Row {
        const char* selected;
        uint32_t start, end;
    };
    for (const Row& row : {Row{"2x4", 1, 4}, Row{"4x2", 1, 4}, Row{"1x11", 0, 11}, Row{"none", 0, 0}}) {
        SCOPED_TRACE(row.selected);
        run(std::string("f/selected: ") + row.selected);
        const Cell face = global("f");
        set_text_selection(field, &face);
        uint32_t start = 99, end = 99;
        win::SendMessage(field, ctl::EM_GETSEL, reinterpret_cast<intptr_t>(&start), reinterpret_cast<intptr_t>(&end));
        EXPECT_EQ(start, row.start);
        EXPECT_EQ(end, row.end);
    }
    // The limit grows only when the text and what comes would pass it.
    ASSERT_EQ(win::SendMessage(field, ctl::EM_GETLIMITTEXT, 0, 0), ctl::kEditDefaultLimit);
    grow_text_limit(field, 100);
    EXPECT_EQ(win::SendMessage(field, ctl::EM_GETLIMITTEXT, 0, 0), ctl::kEditDefaultLimit);
    grow_text_limit(field, 32760);
    EXPECT_EQ(win::SendMessage(field, ctl::EM_GETLIMITTEXT, 0, 0), 11 + 32760 + 32768);
    // An empty field shows its hint greyed while it has no focus.
    const auto inked = [&](const char* options) {
        const win::HWND h = make("g", std::string("type: 'field size: 120x24 options: ") + options, parent);
        win::SetFocus(parent);
        win::InvalidateRect(h, nullptr, true);
        pump();
        Snapshot shot(h, 120, 24);
        int count = 0;
        for (int y = 4; y < 20; y++)
            for (int x = 4; x < 116; x++) count += (shot.at(x, y) & 0xFFFFFF) != 0xFFFFFF;
        return count;
    };
    EXPECT_EQ(inked("none"), 0);
    EXPECT_EQ(inked("[hint: 5]"), 0);
    EXPECT_GT(inked("[hint: \"Name\"]"), 20);
}

TEST_F(GuiFaceWindows, AreaTabStopsAreSixteenOrFourPerCharacter) {
    const win::HWND parent = holder();
    win::ShowWindow(parent, win::SW_SHOW);
    // The first inked column of "\tX".
    const auto x_after_tab = [&](const char* options) {
        const win::HWND h = make("a", std::string("type: 'area size: 200x40 options: ") + options, parent);
        win::SetWindowText(h, u"\tX");
        win::InvalidateRect(h, nullptr, true);
        pump();
        Snapshot shot(h, 200, 40);
        // Above the horizontal bar, left of the vertical one.
        for (int x = 4; x < 180; x++)
            for (int y = 3; y < 20; y++)
                if (((shot.at(x, y) >> 8) & 0xFF) < 128) return x;
        return -1;
    };
    const int by_default = x_after_tab("none"), eight = x_after_tab("[tabs: 8]"), two = x_after_tab("[tabs: 2]");
    EXPECT_GT(two, 0);
    EXPECT_LT(two, by_default);
    EXPECT_LT(by_default, eight);
    EXPECT_EQ(x_after_tab("[tabs: \"8\"]"), by_default);
}

TEST_F(GuiFaceWindows, AreaScrollBarsShowAsTheTextNeedsThem) {
    const win::HWND parent = holder();
    const win::HWND h = make("a", "type: 'area size: 100x60", parent);
    struct Row {
        const char* text;
        bool vertical, horizontal;
    };
    const Row rows[] = {
        {"\"one^/two\"", false, false},
        {"append/dup copy \"\" \"line^/\" 20", true, false},
        {"append/dup copy \"\" \"M\" 60", false, true},
        // Fits once the bar the last text needed is gone.
        {"\"a^/b^/c\"", false, false},
        {"none", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        run(std::string("a/text: ") + row.text);
        update_area_scroll_bars(h, nullptr);
        EXPECT_EQ((style_of(h) & win::WS_VSCROLL) != 0, row.vertical);
        EXPECT_EQ((style_of(h) & win::WS_HSCROLL) != 0, row.horizontal);
    }
    // A last line just wider than the client counts all its characters, with a line end or
    // without.
    for (const char* end : {"", "^/"}) {
        SCOPED_TRACE(end);
        win::RECT client;
        win::GetClientRect(h, &client);
        cairo_t* dc = win::GetDC(h);
        host::gfx::SelectObject(dc, static_cast<host::gfx::HFONT>(win::SendMessage(h, ctl::WM_GETFONT, 0, 0)));
        const int32_t m = static_cast<int32_t>(host::gfx::GetTabbedTextExtent(dc, u"M", 0, nullptr) & 0xFFFF);
        win::ReleaseDC(h, dc);
        const int32_t count = client.width() / m + 1;
        run("a/text: append append/dup copy \"\" \"M\" " + std::to_string(count) + " \"" + end + "\"");
        update_area_scroll_bars(h, nullptr);
        EXPECT_TRUE(style_of(h) & win::WS_HSCROLL) << count << " of " << m << " in " << client.width();
        run("a/text: none");
        update_area_scroll_bars(h, nullptr);
    }
    // The control's own text (CR LF) counts its lines alike.
    run("a/text: \"\"");
    std::u16string lines;
    for (int i = 0; i < 20; i++) lines += u"line\r\n";
    update_area_scroll_bars(h, &lines);
    EXPECT_TRUE(style_of(h) & win::WS_VSCROLL);
    EXPECT_FALSE(style_of(h) & win::WS_HSCROLL);
}

// A window made without its face learns it once.
TEST_F(GuiFaceWindows, AWindowLearnsItsFaceOnce) {
    const win::HWND h = win::CreateWindowEx(0, ctl::kButtonClass, u"", 0, 0, 0, 10, 10, 0, 0, nullptr);
    windows_.push_back(h);
    run("a: make face-proto [] b: make face-proto []");
    const Cell a = global("a"), b = global("b");
    store_face_in_window(h, &a);
    const int32_t slot = static_cast<int32_t>(win::GetWindowExtra(h)->face_slot);
    ASSERT_NE(slot, 0);
    store_face_in_window(h, &b);
    EXPECT_EQ(static_cast<int32_t>(win::GetWindowExtra(h)->face_slot), slot);
    EXPECT_EQ(object::context_of(resource_slots::at(slot)), object::context_of(&a));
    resource_slots::free(slot);
}

// ---- Cursors, caret, positions, scrollers

TEST_F(GuiFaceWindows, CursorsFromOptions) {
    const win::HWND h = make("f", "type: 'base", holder());
    win::WindowExtra* extra = win::GetWindowExtra(h);
    struct Row {
        const char* options;
        uint32_t cursor;
    };
    const Row rows[] = {
        {"[cursor: hand]", win::IDC_HAND},     {"[cursor: resize-we]", win::IDC_SIZEWE},
        {"[cursor: resize-ew]", win::IDC_SIZEWE}, {"[cursor: resize-ns]", win::IDC_SIZENS},
        {"[cursor: I-beam]", win::IDC_IBEAM},  {"[cursor: cross]", win::IDC_CROSS},
        {"[cursor: foo]", win::IDC_ARROW},     {"[x: 1 cursor: hand]", win::IDC_HAND},
        {"[cursor: hand x:]", 0},              {"[cursor: \"hand\"]", 0},
        {"none", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        run(std::string("o: ") + row.options);
        const Cell options = global("o");
        set_face_cursor(h, &options);
        EXPECT_EQ(extra->cursor_word, row.cursor);
        EXPECT_EQ(extra->icon, 0);
    }
    // An image becomes a cursor of its own, destroyed when another replaces it.
    run("o: reduce [quote cursor: make image! [8x8 255.0.0]]");
    Cell options = global("o");
    set_face_cursor(h, &options);
    const win::HCURSOR made = extra->cursor_word;
    EXPECT_GT(made, uint32_t{win::IDC_HAND});
    EXPECT_EQ(extra->icon, static_cast<intptr_t>(made));
    run("o: [cursor: hand]");
    options = global("o");
    set_face_cursor(h, &options);
    EXPECT_EQ(extra->icon, 0);
    EXPECT_FALSE(win::DestroyCursor(made));
    // Creation applies the face's options.
    const win::HWND shown = make("g", "type: 'text options: [cursor: hand]", holder());
    EXPECT_EQ(win::GetWindowExtra(shown)->cursor_word, uint32_t{win::IDC_HAND});
}

TEST_F(GuiFaceWindows, CaretOfACaretFace) {
    const win::HWND h = make("f", "type: 'base", holder());
    run("c: make face-proto [type: 'caret offset: 5x6 size: 2x14]");
    const Cell caret = global("c");
    create_face_caret(h, &caret);
    win::POINT at{};
    EXPECT_TRUE(win::GetCaretPos(&at));
    EXPECT_EQ(at.x, 5);
    EXPECT_EQ(at.y, 6);
    // Another text-input window closing leaves the caret where it is.
    const win::HWND other = make("g", "type: 'rich-text", holder());
    win::DestroyWindow(other);
    EXPECT_EQ(win::caret_window(), h);
    win::DestroyCaret();
}

TEST_F(GuiFaceWindows, FractionsAndPositions) {
    struct Row {
        const char* value;
        double fraction;
        int32_t position;  // on a bar of 200
    };
    const Row rows[] = {
        {"1.5", 1.0, 300}, {"-0.2", 0.0, -40}, {"\"x\"", -1, 0}, {"50%", 0.5, 100},
        {"2", 1.0, 0},     {"0", 0.0, 0},      {"none", -1, 0},  {"25%", 0.25, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        run(std::string("v: ") + row.value);
        const Cell v = global("v");
        EXPECT_DOUBLE_EQ(scroller_fraction(&v), row.fraction);
        EXPECT_EQ(data_position(&v, 200), row.position);
    }
}

TEST_F(GuiFaceWindows, AScrollerObjectMovesItsFacesBar) {
    make("f", "type: 'panel flags: 'scrollable size: 100x100", holder());
    run("p: system/view/platform "
        "s: make scroller-proto [position: 5 page-size: 10 max-size: 100 visible?: true vertical?: true parent: f]");
    const win::HWND h = face::window(&static_cast<const Cell&>(global("f")));
    const auto info = [&](int32_t bar) {
        win::SCROLLINFO i;
        i.fMask = win::SIF_ALL;
        win::GetScrollInfo(h, bar, &i);
        return std::vector<int32_t>{i.nMin, i.nMax, static_cast<int32_t>(i.nPage), i.nPos};
    };
    run("p/update-scroller s 1 p/update-scroller s 0");
    EXPECT_EQ(info(win::SB_VERT), (std::vector<int32_t>{1, 100, 10, 5}));
    run("s/vertical?: false s/max-size: 50 s/page-size: 5 s/position: 20 p/update-scroller s 3 p/update-scroller s 0");
    EXPECT_EQ(info(win::SB_HORZ), (std::vector<int32_t>{1, 50, 5, 20}));
    run("s/visible?: false p/update-scroller s 4");
    EXPECT_FALSE(style_of(h) & win::WS_HSCROLL);
    EXPECT_TRUE(style_of(h) & win::WS_VSCROLL);
    // Other fields, and a scroller whose parent has no window, change nothing.
    run("p/update-scroller s 2 s/parent: make face-proto [] p/update-scroller s 0");
}

}  // namespace
}  // namespace nuv::gui::backend
