// Widget contents: lists, drop-downs and tab panels filled from `data` and following changes made
// inside it (through the face's change handler, as a shown face reports them), the tab strip's
// selection as events, and the calendar's date in both directions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/backend/faces.h"
#include "host/controls/combobox.h"
#include "host/controls/controls.h"
#include "host/controls/imagelist.h"
#include "host/controls/listbox.h"
#include "host/controls/monthcal.h"
#include "host/controls/tab.h"
#include "host/win/displays.h"
#include "host/win/window.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "tests/unit/eval_support.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
namespace ctl = host::controls;
using test::eval_text;
using test::global;
using test::run;

// Faces report changes inside their series to the platform, as shown faces do; `log` keeps the
// events with their picked values.
constexpr const char* kSetup =
    "face-proto: object [type: 'base offset: 0x0 size: 100x60 text: image: color: menu: data: enabled?: none "
    "visible?: true selected: flags: options: parent: pane: state: rate: edge: para: font: actors: extra: draw: "
    "none on-deep-change*: func [owner word target action new index part] [system/view/platform/on-change-facet "
    "owner word target action :new index part]] "
    "log: copy [] system/view/awake: func [event] [append log event/type append log event/picked none] true";

class GuiWidgets : public test::FaceWindowTest {
protected:
    void SetUp() override {
        start(kSetup);
        holder_ = make("holder", "type: 'window size: 400x300");
    }

    win::HWND make(const char* name, const std::string& spec, win::HWND parent = 0) {
        const win::HWND h = make_face(name, spec, parent);
        EXPECT_NE(h, 0u) << spec;
        return h;
    }

    win::HWND holder_ = 0;
};

// The items of a list box or combo box, molded as a block of strings.
std::string items(win::HWND h, bool combo) {
    const uint32_t count_msg = combo ? uint32_t{ctl::CB_GETCOUNT} : uint32_t{ctl::LB_GETCOUNT};
    const uint32_t len_msg = combo ? uint32_t{ctl::CB_GETLBTEXTLEN} : uint32_t{ctl::LB_GETTEXTLEN};
    const uint32_t text_msg = combo ? uint32_t{ctl::CB_GETLBTEXT} : uint32_t{ctl::LB_GETTEXT};
    std::string out = "[";
    const auto n = static_cast<int32_t>(win::SendMessage(h, count_msg, 0, 0));
    for (int32_t i = 0; i < n; i++) {
        std::u16string text(static_cast<size_t>(win::SendMessage(h, len_msg, i, 0)) + 1, u'\0');
        win::SendMessage(h, text_msg, i, reinterpret_cast<intptr_t>(text.data()));
        text.pop_back();
        out += (i ? " \"" : "\"") + std::string(text.begin(), text.end()) + "\"";
    }
    return out + "]";
}

std::string tabs(win::HWND h) {
    std::string out = "[";
    const auto n = static_cast<int32_t>(win::SendMessage(h, ctl::TCM_GETITEMCOUNT, 0, 0));
    for (int32_t i = 0; i < n; i++) {
        char16_t buffer[64] = {};
        ctl::TCITEMW item;
        item.mask = ctl::TCIF_TEXT;
        item.pszText = buffer;
        item.cchTextMax = 64;
        win::SendMessage(h, ctl::TCM_GETITEMW, i, reinterpret_cast<intptr_t>(&item));
        const std::u16string text(buffer);
        out += (i ? " \"" : "\"") + std::string(text.begin(), text.end()) + "\"";
    }
    return out + "]";
}

// ---- Lists and drop-downs

TEST_F(GuiWidgets, ListsShowTheTextValuesOfTheirData) {
    struct Row {
        const char* spec;
        bool combo;
        const char* shown;
        intptr_t selection;
        const char* selected;
    };
    const Row rows[] = {
        // Only text values count; a non-integer `selected` becomes -1 and selects nothing.
        {"type: 'text-list data: [\"a\" 1 %f.txt http://h <t> x@y.z @r #\"c\" b]", false,
         R"(["a" "f.txt" "http://h" "t" "x@y.z" "r"])", -1, "-1"},
        {"type: 'text-list data: [\"a\" \"b\" \"c\"] selected: 2", false, R"(["a" "b" "c"])", 1, "2"},
        {"type: 'text-list data: [\"a\"] selected: 0", false, R"(["a"])", -1, "0"},
        {"type: 'text-list data: make hash! [\"h\" \"i\"]", false, R"(["h" "i"])", -1, "-1"},
        {"type: 'text-list data: \"not a block\"", false, "[]", -1, "-1"},
        // A map shows its values, never its keys.
        {"type: 'text-list data: make map! [a \"one\" b 2 \"key\" \"three\" c %four]", false,
         R"(["one" "three" "four"])", -1, "-1"},
        {"type: 'drop-list data: make map! [a \"x\" b \"y\"] selected: 2", true, R"(["x" "y"])", 1, "2"},
        // A drop-list selects by index; a drop-down shows its text instead when it has one.
        {"type: 'drop-list data: [\"x\" \"y\"] selected: 2", true, R"(["x" "y"])", 1, "2"},
        {"type: 'drop-down data: [\"x\" \"y\"] selected: 1", true, R"(["x" "y"])", 0, "1"},
        {"type: 'drop-down data: [\"x\" \"y\"] selected: 1 text: \"typed\"", true, R"(["x" "y"])", -1, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        const win::HWND h = make("f", row.spec, holder_);
        EXPECT_EQ(items(h, row.combo), row.shown);
        EXPECT_EQ(win::SendMessage(h, row.combo ? uint32_t{ctl::CB_GETCURSEL} : uint32_t{ctl::LB_GETCURSEL}, 0, 0),
                  row.selection);
        EXPECT_EQ(eval_text("f/selected"), row.selected);
    }
    const win::HWND typed = make("f", "type: 'drop-down data: [\"x\"] text: \"typed\"", holder_);
    EXPECT_TRUE(win::GetWindowText(typed) == u"typed");
    // The horizontal bar scrolls over the longest item.
    const win::HWND wide = make("f", "type: 'text-list data: [\"a\" \"a much longer item\" \"bb\"]", holder_);
    const intptr_t extent = win::SendMessage(wide, ctl::LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GT(extent, 4);
    EXPECT_EQ(win::GetWindowExtra(wide)->companion, 18);
}

// Changes made inside `data` show in the widget, one row per way of changing it; each widget
// starts from ["c" "a" 1 "b"].
TEST_F(GuiWidgets, ListsFollowChangesInsideTheirData) {
    struct Row {
        const char* change;
        const char* shown;
    };
    const Row rows[] = {
        {"append f/data [\"d\" \"e\"]", R"(["c" "a" "b" "d" "e"])"},
        {"insert at f/data 2 \"x\"", R"(["c" "x" "a" "b"])"},
        {"insert at f/data 4 [\"x\" 2 \"y\"]", R"(["c" "a" "x" "y" "b"])"},
        {"remove/part at f/data 3 2", R"(["c" "a"])"},
        {"remove at f/data 2", R"(["c" "b"])"},
        {"remove/part at f/data 2 2", R"(["c" "b"])"},
        {"take/last f/data", R"(["c" "a"])"},
        {"clear f/data", "[]"},
        {"clear at f/data 3", R"(["c" "a"])"},
        {"poke f/data 4 \"z\"", R"(["c" "a" "z"])"},
        {"f/data/1: \"y\"", R"(["y" "a" "b"])"},
        {"change f/data \"w\"", R"(["w" "a" "b"])"},
        {"reverse f/data", R"(["b" "a" "c"])"},
        {"swap f/data at f/data 4", R"(["b" "a" "c"])"},
        {"move f/data at f/data 3", R"(["a" "c" "b"])"},
        {"append f/data/4 \"!\"", R"(["c" "a" "b!"])"},
        // The string's own item changes, whatever is selected.
        {"uppercase f/data/2", R"(["c" "A" "b"])"},
        {"f/selected: 4 lowercase uppercase f/data/4", R"(["c" "a" "b"])"},
        {"uppercase f/data/4", R"(["c" "a" "B"])"},
        // A string that joined `data` reports its own changes.
        {"append f/data \"n\" uppercase last f/data", R"(["c" "a" "b" "N"])"},
        // A string taken out of `data` no longer changes the list.
        {"s: take f/data uppercase s", R"(["a" "b"])"},
    };
    for (const char* type : {"text-list", "drop-list", "drop-down"}) {
        const bool combo = std::string(type) != "text-list";
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(type) + ": " + row.change);
            const win::HWND h = make("f", std::string("type: '") + type + " data: [\"c\" \"a\" 1 \"b\"] selected: 1",
                                     holder_);
            run(row.change);
            EXPECT_EQ(items(h, combo), row.shown);
        }
    }
}

// A map's values show in the order their keys were first set: a removed entry leaves the list
// and comes back at its old place when its key is set again. A map announces no change of its
// own, so the list follows it when `data` is set again, or when a change notice names it.
TEST_F(GuiWidgets, AMapShowsItsValuesInInsertionOrder) {
    for (const char* type : {"text-list", "drop-down"}) {
        SCOPED_TRACE(type);
        run("m: make map! [a \"one\" b \"two\" c \"three\"] remove/key m 'b m/a: \"uno\" m/d: \"four\"");
        const bool combo = std::string(type) != "text-list";
        const win::HWND h = make("f", std::string("type: '") + type + " data: m", holder_);
        EXPECT_EQ(items(h, combo), R"(["uno" "three" "four"])");
        run("m/b: \"two\" f/data: m f/state/2: 128 system/view/platform/update-view f");
        EXPECT_EQ(items(h, combo), R"(["uno" "two" "three" "four"])");
        run("remove/key m 'c system/view/platform/on-change-facet f 'data m 'put-ed none 4 2");
        EXPECT_EQ(items(h, combo), R"(["uno" "two" "four"])");
        run("remove/key m 'd system/view/platform/on-change-facet f 'data m 'remove none 6 2");
        EXPECT_EQ(items(h, combo), R"(["uno" "two" "four"])");
    }
}

TEST_F(GuiWidgets, SortingDataShowsTheSortedItems) {
    for (const char* type : {"text-list", "drop-down", "drop-list"}) {
        SCOPED_TRACE(type);
        const win::HWND h = make("f", std::string("type: '") + type + " data: [\"pear\" \"apple\" 3 \"fig\"]", holder_);
        run("sort f/data");
        EXPECT_EQ(items(h, std::string(type) != "text-list"), R"(["apple" "fig" "pear"])");
    }
}

// Re-choosing the selected item reports nothing; choosing another raises select then change.
TEST_F(GuiWidgets, ReChoosingTheSelectedItemRaisesNothing) {
    const win::HWND h = make("f", "type: 'text-list data: [\"a\" \"b\" \"c\"] selected: 2", holder_);
    const auto pick = [&](int32_t i) {
        win::SendMessage(h, ctl::LB_SETCURSEL, i, 0);
        win::SendMessage(holder_, win::WM_COMMAND, ctl::command_wparam(0, ctl::LBN_SELCHANGE),
                         static_cast<intptr_t>(h));
    };
    run("clear log");
    pick(1);
    EXPECT_EQ(logged(), "[]");
    pick(2);
    EXPECT_EQ(eval_text("reduce [log f/selected]"), "[[select 3 change 0] 3]");
}

// ---- Tab panels

TEST_F(GuiWidgets, TabPanelsShowTheStringsOfTheirData) {
    struct Row {
        const char* spec;
        const char* shown;
        intptr_t current;
        const char* selected;
    };
    const Row rows[] = {
        {"data: [\"One\" 2 \"Two\" %three] selected: 2", R"(["One" "Two"])", 1, "2"},
        {"data: [\"One\" \"Two\"] selected: 9", R"(["One" "Two"])", 1, "2"},
        {"data: [\"One\" \"Two\"] selected: -3", R"(["One" "Two"])", 0, "1"},
        {"data: [\"One\" \"Two\"]", R"(["One" "Two"])", 0, "1"},
        {"data: [] selected: 3", "[]", -1, "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        const win::HWND h = make("t", std::string("type: 'tab-panel ") + row.spec, holder_);
        EXPECT_EQ(tabs(h), row.shown);
        EXPECT_EQ(win::SendMessage(h, ctl::TCM_GETCURSEL, 0, 0), row.current);
        EXPECT_EQ(eval_text("t/selected"), row.selected);
    }
    // Changes inside `data` add, remove and rename tabs; tab positions count strings only.
    const win::HWND h = make("t", "type: 'tab-panel data: [\"A\" 1 \"B\"] selected: 2", holder_);
    run("clear log append t/data [\"C\" \"D\"]");
    EXPECT_EQ(tabs(h), R"(["A" "B" "C" "D"])");
    run("remove at t/data 3");
    EXPECT_EQ(tabs(h), R"(["A" "C" "D"])");
    run("uppercase/part lowercase t/data/1 0 append t/data/3 \"!\"");
    EXPECT_EQ(tabs(h), R"(["a" "C!" "D"])");
    run("sort t/data");
    EXPECT_EQ(tabs(h), R"(["a" "C!" "D"])");
    run("reverse t/data");
    EXPECT_EQ(tabs(h), R"(["D" "C!" "a"])");
    // The selected tab stays so, and no change chose a tab.
    EXPECT_EQ(win::SendMessage(h, ctl::TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(logged(), "[]");
}

// A tab click raises select with the tab left, then change with the tab taken, shows its page and
// hides the one before; `stop` keeps the tab.
TEST_F(GuiWidgets, ATabClickSelectsThenChanges) {
    run("p1: make face-proto [type: 'panel size: 50x50] p2: make face-proto [type: 'panel size: 50x50 visible?: false]");
    const win::HWND tab = make("t", "type: 'tab-panel size: 200x100 data: [\"One\" \"Two\"] selected: 1", holder_);
    const win::HWND one = make("p1", "type: 'panel size: 50x50", holder_);
    const win::HWND two = make("p2", "type: 'panel size: 50x50 visible?: false", holder_);
    run("t/pane: reduce [p1 p2] clear log");
    win::RECT second;
    win::SendMessage(tab, ctl::TCM_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&second));
    const intptr_t at = win::point_lparam(second.left + 3, second.top + 3);
    win::SendMessage(tab, win::WM_LBUTTONDOWN, win::MK_LBUTTON, at);
    win::SendMessage(tab, win::WM_LBUTTONUP, 0, at);
    pump();
    EXPECT_EQ(eval_text("reduce [log t/selected p1/visible? p2/visible?]"), "[[select 1 change 2] 2 false true]");
    const auto shown = [](win::HWND h) { return (win::GetWindowLong(h, win::GWL_STYLE) & win::WS_VISIBLE) != 0; };
    EXPECT_FALSE(shown(one));
    EXPECT_TRUE(shown(two));
    // Answered stop, the tab stays.
    run("clear log system/view/awake: func [event] [append log event/type 'stop]");
    tab_select(tab, 0);
    EXPECT_EQ(eval_text("reduce [log t/selected]"), "[[select] 2]");
    EXPECT_EQ(win::SendMessage(tab, ctl::TCM_GETCURSEL, 0, 0), 1);
}

// A page covers the tab strip's display area from beside it (a child of the tab's parent), and
// follows the tab panel when it moves, is resized or hidden.
TEST_F(GuiWidgets, TabPagesCoverTheDisplayArea) {
    const win::HWND tab = make("t", "type: 'tab-panel offset: 20x30 size: 200x100 data: [\"One\"] selected: 1", holder_);
    const win::HWND page = make("page", "type: 'panel size: 1x1 parent: t", tab);
    run("t/pane: reduce [page]");
    win::RECT area;
    win::GetClientRect(tab, &area);
    win::SendMessage(tab, ctl::TCM_ADJUSTRECT, 0, reinterpret_cast<intptr_t>(&area));
    EXPECT_EQ(win::GetParent(page), holder_);
    const auto placed = [&] {
        win::RECT r;
        win::GetWindowRect(page, &r);
        win::POINT at{r.left, r.top};
        win::ScreenToClient(holder_, &at);
        return std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(r.width()) + " " +
               std::to_string(r.height());
    };
    const auto expect = [&](int32_t x, int32_t y, int32_t dw, int32_t dh) {
        return std::to_string(x + area.left - 3) + " " + std::to_string(y + area.top - 1) + " " +
               std::to_string(area.width() + 4 + dw) + " " + std::to_string(area.height() + 3 + dh);
    };
    EXPECT_EQ(placed(), expect(20, 30, 0, 0));
    // The size keeps its type: a pair stays one.
    EXPECT_EQ(eval_text("reduce [type? page/offset type? page/size]"), "[point2D! pair!]");
    run("t/offset: 60x40 t/size: 220x120 t/state/2: 6 system/view/platform/update-view t");
    EXPECT_EQ(placed(), expect(60, 40, 20, 20));
    run("t/visible?: false t/state/2: 512 system/view/platform/update-view t");
    EXPECT_EQ(win::GetWindowLong(page, win::GWL_STYLE) & win::WS_VISIBLE, 0);
}

// ---- Button images

TEST_F(GuiWidgets, AButtonShowsTheImagesOfItsImageFacet) {
    struct Row {
        const char* image;
        int32_t count, width, height;  // count 0: no image list
    };
    const Row rows[] = {
        {"make image! [8x6 255.0.0]", 1, 8, 6},
        {"reduce [make image! [8x6 255.0.0] 4x3]", 1, 4, 3},
        // A block's images are the states', at the face's size; the first stands in for the rest.
        {"reduce [make image! [8x6 255.0.0] make image! 2x2 'not-an-image]", 6, 30, 20},
        {"[]", 0, 0, 0},
        {"\"no image\"", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image);
        const win::HWND h = make("b", std::string("type: 'button size: 30x20 text: \"Go\" image: ") + row.image, holder_);
        ctl::BUTTON_IMAGELIST shown;
        const bool has = win::SendMessage(h, ctl::BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&shown)) != 0;
        const bool bitmap = (win::GetWindowLong(h, win::GWL_STYLE) & ctl::BS_BITMAP) != 0;
        if (!row.count) {
            EXPECT_FALSE(has && shown.himl != -1 && shown.himl != 0);
            EXPECT_FALSE(bitmap);
            continue;
        }
        ASSERT_TRUE(has);
        EXPECT_TRUE(bitmap);
        EXPECT_EQ(shown.uAlign, ctl::BUTTON_IMAGELIST_ALIGN_CENTER);
        EXPECT_EQ(ctl::ImageList_GetImageCount(shown.himl), row.count);
        int32_t w = 0, hgt = 0;
        ctl::ImageList_GetIconSize(shown.himl, &w, &hgt);
        EXPECT_EQ(w, row.width);
        EXPECT_EQ(hgt, row.height);
    }
    // The image is what the button shows, in its middle, on the button's face.
    const win::HWND h = make("b", "type: 'button size: 30x20 image: make image! [8x6 255.0.0]", holder_);
    show_window(holder_);
    const test::win::Snapshot shot = painted(h, 30, 20);
    EXPECT_EQ(shot.at(15, 10), 0xFFFF0000u);
    EXPECT_NE(shot.at(2, 2), 0xFFFF0000u);
    // A new image replaces the list, destroying the old; none brings the text back.
    ctl::BUTTON_IMAGELIST first, second;
    win::SendMessage(h, ctl::BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&first));
    run("b/image: make image! [4x4 0.0.255] b/state/2: 16 system/view/platform/update-view b");
    win::SendMessage(h, ctl::BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&second));
    int32_t w = 0, hgt = 0;
    EXPECT_FALSE(ctl::ImageList_GetIconSize(first.himl, &w, &hgt));
    EXPECT_EQ(ctl::ImageList_GetImageCount(second.himl), 1);
    run("b/image: none b/state/2: 16 system/view/platform/update-view b");
    EXPECT_FALSE(ctl::ImageList_GetIconSize(second.himl, &w, &hgt));
    EXPECT_EQ(win::GetWindowLong(h, win::GWL_STYLE) & ctl::BS_BITMAP, 0);
}

// ---- Calendar

TEST_F(GuiWidgets, ACalendarShowsAndReadsBackItsDate) {
    struct Row {
        const char* data;
        const char* after;
        uint16_t year;
    };
    // Years outside the calendar's are shown at its nearer end; `data` stays as given.
    const Row rows[] = {
        {"3-Feb-2021", "3-Feb-2021", 2021},
        {"1-Jan-1500", "1-Jan-1500", 1601},
        {"1-Jan-12000", "1-Jan-12000", 9999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        const win::HWND h = make("c", std::string("type: 'calendar size: 250x200 data: ") + row.data, holder_);
        ctl::SYSTEMTIME shown;
        win::SendMessage(h, ctl::MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&shown));
        EXPECT_EQ(shown.wYear, row.year);
        EXPECT_EQ(eval_text("c/data"), row.after);
    }
    // A face without a date takes the calendar's.
    make("c", "type: 'calendar size: 250x200 data: 7", holder_);
    EXPECT_EQ(eval_text("date? c/data"), "true");
    // Set later, a date is shown; any other value stays as the script set it, the date still shown.
    const win::HWND later = make("c", "type: 'calendar size: 250x200 data: 3-Feb-2021", holder_);
    const auto shown_date = [&] {
        ctl::SYSTEMTIME shown;
        win::SendMessage(later, ctl::MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&shown));
        return std::to_string(shown.wDay) + "-" + std::to_string(shown.wMonth) + "-" + std::to_string(shown.wYear);
    };
    run("c/data: 4-Mar-2023 c/state/2: 128 system/view/platform/update-view c");
    EXPECT_EQ(shown_date(), "4-3-2023");
    run("c/data: none c/state/2: 128 system/view/platform/update-view c");
    EXPECT_EQ(eval_text("c/data"), "none");
    EXPECT_EQ(shown_date(), "4-3-2023");
    // The control's MCN_SELCHANGE (-749) sets `data`, then raises change.
    const win::HWND cal = make("c", "type: 'calendar size: 250x200 data: 3-Feb-2021", holder_);
    ctl::SYSTEMTIME day;
    day.wYear = 2022, day.wMonth = 5, day.wDay = 17;
    win::SendMessage(cal, ctl::MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&day));
    run("clear log");
    ctl::NMSELCHANGE note;
    note.nmhdr.hwndFrom = cal;
    note.nmhdr.code = ctl::MCN_SELCHANGE;
    note.stSelStart = note.stSelEnd = day;
    win::SendMessage(holder_, ctl::WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&note));
    EXPECT_EQ(eval_text("reduce [c/data log]"), "[17-May-2022 [change 0]]");
    // The background: a tuple's colour; none the button face's; other values leave it.
    const auto background = [&](const char* colour) {
        run(std::string("c/color: ") + colour + " c/state/2: 32 system/view/platform/update-view c");
        return win::SendMessage(cal, ctl::MCM_GETCOLOR, ctl::MCSC_BACKGROUND, 0);
    };
    EXPECT_EQ(background("10.20.30"), 0x1E140A);
    EXPECT_EQ(background("\"leave\""), 0x1E140A);
    EXPECT_EQ(background("none"), static_cast<intptr_t>(win::GetSysColor(win::COLOR_BTNFACE)));
}

}  // namespace
}  // namespace nuv::gui::backend
