// Face menus: items made from a menu block (positions, separators, words, submenus), a window
// face's menu bar at creation and after its `menu` changes, context menus shown by right presses
// over a base face and a drop-down and run by the keyboard to their `menu` event, the selection
// rows of each window procedure, and context menus left without a choice freed by the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/backend/classes.h"
#include "gui/backend/faces.h"
#include "gui/backend/menus.h"
#include "host/controls/combobox.h"
#include "host/menus/menus.h"
#include "host/win/keys.h"
#include "runtime/datatypes/symbol.h"
#include "tests/unit/gui_face_support.h"

namespace nuv::gui::backend {
namespace {

namespace win = host::win;
namespace hm = host::menus;
using test::eval_text;
using test::global;
using test::run;

// awake logs [picked face-type offset] of each `menu` event.
constexpr const char* kSetup =
    "log: copy [] system/view/awake: func [event /with face] [if event/type = 'menu "
    "[append/only log reduce [event/picked event/face/type event/offset]] none] true";

constexpr uintptr_t kNoData = ~uintptr_t{0};

void key(intptr_t vk) { win::post_input(win::MSG{0, win::WM_KEYDOWN, vk, 0, 0, {}}); }

class GuiMenus : public test::FaceWindowTest {
protected:
    void SetUp() override { start((std::string(test::kFaceProto) + kSetup).c_str()); }
    void TearDown() override {
        menus::forget_popup();
        menus::g_menus = {};
        FaceWindowTest::TearDown();
    }
    // A right press at the client point of the window, never the second of a double click.
    static void right_press(win::HWND window, win::POINT at) {
        win::advance_clock(1000);
        win::ClientToScreen(window, &at);
        win::mouse_input(win::WM_RBUTTONDOWN, at, win::MK_RBUTTON);
    }
};

hm::MENUITEMINFO item(hm::HMENU menu, uint32_t position) {
    hm::MENUITEMINFO info;
    info.fMask = hm::MIIM_DATA | hm::MIIM_FTYPE | hm::MIIM_SUBMENU | hm::MIIM_STRING | hm::MIIM_ID;
    EXPECT_TRUE(hm::GetMenuItemInfo(menu, position, true, &info)) << position;
    return info;
}

TEST_F(GuiMenus, BlockItemsTakePositionsWordsAndSubmenus) {
    // A separator takes a position, a value that is no item is skipped, an item without a word
    // carries none, and a block inside itself stops there.
    run("m: copy [\"A\" a --- \"B\" 42 \"C\" [\"D\" d] \"E\" \"R\"] append/only m m");
    const Cell block = global("m");
    const hm::HMENU menu = menus::build_menu(&block, hm::CreatePopupMenu());
    ASSERT_EQ(hm::GetMenuItemCount(menu), 6);
    struct Row {
        uint32_t position;
        const char16_t* text;
        const char* word;  // null: no data
        bool separator, submenu;
    };
    const Row rows[] = {{0, u"A", "a", false, false}, {1, u"", nullptr, true, false},
                        {2, u"B", nullptr, false, false}, {3, u"C", nullptr, false, true},
                        {4, u"E", nullptr, false, false}, {5, u"R", nullptr, false, false}};
    for (const Row& row : rows) {
        const hm::MENUITEMINFO info = item(menu, row.position);
        EXPECT_EQ(info.wID, row.position);
        EXPECT_EQ(info.fType == hm::MFT_SEPARATOR, row.separator) << row.position;
        if (!row.separator) {
            EXPECT_EQ(info.text, row.text) << row.position;
        }
        EXPECT_EQ(info.dwItemData, row.word ? uintptr_t{symbol::make_cstr(row.word)} : kNoData) << row.position;
        EXPECT_EQ(info.hSubMenu != 0, row.submenu) << row.position;
        if (row.submenu) {
            EXPECT_EQ(item(info.hSubMenu, 0).dwItemData, uintptr_t{symbol::make_cstr("d")});
        }
    }
    hm::DestroyMenu(menu);
}

TEST_F(GuiMenus, WindowBarItemRaisesMenuWithItsWordAndFollowsTheFacet) {
    run("w: make face-proto [type: 'window size: 200x100 menu: [\"File\" [\"Open\" open --- \"Quit\" quit]]]");
    const Cell face = global("w");
    const win::HWND h = make_view(&face, 0);
    ASSERT_NE(h, 0u);
    windows_.push_back(h);
    {
        test::StackScope scope;
        context::set_global(symbol::make_cstr("hwnd"), handle::push(static_cast<int32_t>(h), handle::Kind::Window));
        run("w/state: reduce [hwnd 0 none false]");
    }
    const hm::HMENU bar = win::GetMenu(h);
    ASSERT_TRUE(hm::IsMenu(bar));
    EXPECT_TRUE(win::GetWindowLong(h, win::GWL_STYLE) & win::WS_SYSMENU);
    win::ShowWindow(h, win::SW_SHOW);
    // Alt alone enters the bar at "File"; Enter opens it at "Open"; Down passes the separator.
    win::post_input(win::MSG{h, win::WM_SYSKEYDOWN, win::VK_MENU, 0, 0, {}});
    win::post_input(win::MSG{h, win::WM_SYSKEYUP, win::VK_MENU, 0, 0, {}});
    for (intptr_t vk : {win::VK_RETURN, win::VK_DOWN, win::VK_RETURN}) key(vk);
    pump();
    EXPECT_EQ(eval_text("collect [foreach e log [keep/only copy/part e 2]]"), "[[quit window]]");
    // A new bar replaces the old, which goes; a block starting with `popup` is no bar.
    const struct {
        const char* menu;
        int32_t items;
    } rows[] = {{"[\"A\" a \"B\" b]", 2}, {"[popup \"A\" a]", -1}};
    hm::HMENU before = bar;
    for (const auto& row : rows) {
        run(std::string("w/menu: ") + row.menu + " w/state/2: 64");
        update_view(&face);
        EXPECT_FALSE(hm::IsMenu(before)) << row.menu;
        before = win::GetMenu(h);
        EXPECT_EQ(hm::GetMenuItemCount(before), row.items) << row.menu;
        EXPECT_EQ(eval_text("w/state/2"), "0");
    }
    destroy_face(&face, false);
}

TEST_F(GuiMenus, ContextMenusChosenByKeys) {
    run("w: make face-proto [type: 'window] b: make face-proto [type: 'base] d: make face-proto [type: 'drop-down] "
        "b/menu: [\"One\" one --- \"Two\" two \"Three\" \"Sub\" [\"Deep\" deep]] d/menu: [popup \"One\" one]");
    const win::HWND h = make_window("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 160);
    const win::HWND base = make_window("b", kBaseClass, win::WS_VISIBLE, h, 20, 20, 100, 80);
    const win::HWND combo = make_window("d", kComboFaceClass, uint32_t{win::WS_VISIBLE} | host::controls::CBS_DROPDOWN,
                                        h, 20, 110, 100, 24);
    struct Row {
        win::HWND window;
        std::vector<intptr_t> keys;
        const char* picked;  // null: no event
        const char* type;
    };
    const Row rows[] = {
        {base, {win::VK_DOWN, win::VK_RETURN}, "one", "base"},
        {base, {win::VK_DOWN, win::VK_DOWN, win::VK_RETURN}, "two", "base"},
        {base, {win::VK_DOWN, win::VK_DOWN, win::VK_DOWN, win::VK_RETURN}, "none", "base"},
        {base, {win::VK_DOWN, win::VK_DOWN, win::VK_DOWN, win::VK_DOWN, win::VK_RIGHT, win::VK_RETURN}, "deep", "base"},
        {base, {win::VK_ESCAPE}, nullptr, nullptr},
        {combo, {win::VK_DOWN, win::VK_RETURN}, "one", "drop-down"},
    };
    for (const Row& row : rows) {
        run("clear log");
        right_press(row.window, {5, 6});
        for (intptr_t vk : row.keys) key(vk);
        pump();
        const std::string expected =
            row.picked ? std::string("[[") + row.picked + " " + row.type + "]]" : std::string("[]");
        EXPECT_EQ(eval_text("collect [foreach e log [keep/only copy/part e 2]]"), expected) << row.picked;
        // The event's offset is the press's point in the window it went to.
        if (row.window == base && row.picked) {
            EXPECT_EQ(eval_text("log/1/3"), "(5, 6)");
        }
        if (row.picked) {
            EXPECT_EQ(menus::g_menus.popup, 0) << "a chosen menu is freed";
        }
    }
    // A window face's `popup` block is its context menu.
    run("clear log w/menu: [popup \"Up\" up]");
    right_press(h, {150, 5});
    for (intptr_t vk : {win::VK_DOWN, win::VK_RETURN}) key(vk);
    pump();
    EXPECT_EQ(eval_text("log"), "[[up window (150, 5)]]");
}

TEST_F(GuiMenus, MenusClosedWithoutAChoiceAreFreedByTheNext) {
    run("w: make face-proto [type: 'window] b: make face-proto [type: 'base menu: [\"One\" one]]");
    const win::HWND h = make_window("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 160);
    const win::HWND base = make_window("b", kBaseClass, win::WS_VISIBLE, h, 20, 20, 100, 80);
    std::vector<hm::HMENU> shown;
    for (int i = 0; i < 10; i++) {
        right_press(base, {5, 5});
        key(win::VK_ESCAPE);
        pump();
        ASSERT_NE(menus::g_menus.popup, 0) << i;
        shown.push_back(menus::g_menus.popup);
    }
    for (size_t i = 0; i + 1 < shown.size(); i++) EXPECT_FALSE(hm::IsMenu(shown[i])) << i;
    EXPECT_TRUE(hm::IsMenu(shown.back()));
    // A left press leaves the last one.
    win::advance_clock(1000);
    win::POINT at{5, 5};
    win::ClientToScreen(base, &at);
    win::mouse_input(win::WM_LBUTTONDOWN, at, win::MK_LBUTTON);
    win::mouse_input(win::WM_LBUTTONUP, at, 0);
    pump();
    EXPECT_FALSE(hm::IsMenu(shown.back()));
    EXPECT_EQ(eval_text("log"), "[]");
}

TEST_F(GuiMenus, EachProcedureRecordsTheSelectionAndAMenuCommandRaisesIt) {
    run("w: make face-proto [type: 'window] b: make face-proto [type: 'base] d: make face-proto [type: 'drop-down]");
    const win::HWND h = make_window("w", kWindowClass, win::WS_VISIBLE, 0, 0, 0, 200, 160);
    const win::HWND base = make_window("b", kBaseClass, win::WS_VISIBLE, h, 20, 20, 100, 80);
    const win::HWND combo = make_window("d", kComboFaceClass, win::WS_VISIBLE, h, 20, 110, 100, 24);
    const hm::HMENU menu = hm::CreatePopupMenu();
    hm::MENUITEMINFO info;
    info.fMask = hm::MIIM_STRING | hm::MIIM_ID | hm::MIIM_DATA;
    info.text = u"Go";
    info.dwItemData = symbol::make_cstr("go");
    ASSERT_TRUE(hm::InsertMenuItem(menu, 0, true, info));
    for (const win::HWND window : {h, base, combo}) {
        run("clear log");
        menus::g_menus = {};
        EXPECT_EQ(win::SendMessage(window, win::WM_MENUSELECT, 0 | (hm::MF_HILITE << 16), menu), 0);
        EXPECT_EQ(win::SendMessage(window, win::WM_MENUSELECT, 0xFFFF0000, 0), 0);
        EXPECT_EQ(menus::g_menus.position, 0) << "a close leaves the selection";
        EXPECT_EQ(menus::g_menus.menu, menu);
        win::SendMessage(window, win::WM_COMMAND, 0, 0);
        EXPECT_EQ(eval_text("collect [foreach e log [keep/only copy/part e 1]]"), "[[go]]");
        EXPECT_EQ(menus::g_menus.position, -1);
        // Without a pending selection the same command raises nothing.
        win::SendMessage(window, win::WM_COMMAND, 0, 0);
        EXPECT_EQ(eval_text("length? log"), "1");
    }
    hm::DestroyMenu(menu);
}

}  // namespace
}  // namespace nuv::gui::backend
