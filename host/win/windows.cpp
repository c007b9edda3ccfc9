// Classes, window records and their tree: creation and destruction, geometry, z-order, showing,
// enabling, focus, capture and activation. Activation passes to the owner or the next top-level
// window when the active one is hidden, minimised or destroyed. The model's tests are in
// tests/host/, the SDL side's in tests/unit/win_*.
#include <algorithm>
#include <utility>

#include "host/win/displays.h"
#include "host/win/model.h"

namespace nuv::host::win {

namespace model {

// Every function here reaches windows, classes, z-order lists, focus, capture, activation and
// cursors through this one record, which is made on the first call.
State& state() {
    static State* s = new State;  // kept to the end: procedures may run while the process ends
    return *s;
}

// Finds records that are marked destroyed as well, for as long as they are kept. Such a record
// stays in the map while a procedure call on it is still running.
Window* find(HWND hwnd) {
    auto& windows = state().windows;
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// Answers null once DestroyWindow has marked the window, so callers re-fetch through it after any
// SendMessage whose procedure may have destroyed the window.
Window* live(HWND hwnd) {
    Window* w = find(hwnd);
    return w && !w->destroyed ? w : nullptr;
}

namespace {

void forget_if_done(Window* w) {
    // A record is erased only when it is both destroyed and no procedure call on it is running.
    // Erasing frees the record, so any Window pointer to it is dangling afterwards.
    if (w->destroyed && w->calls == 0) {
        free_surfaces(w);
        state().windows.erase(w->id);
    }
}

struct CallGuard {
    Window* w;
    // The count drops in the destructor, after the procedure has returned its value. The record
    // can therefore be freed as call() returns, but never while its procedure is still running.
    ~CallGuard() {
        --w->calls;
        forget_if_done(w);
    }
};

}  // namespace

LRESULT call(Window* w, WNDPROC proc, uint32_t message, intptr_t wParam, intptr_t lParam) {
    // Calls nest. Suppose WM_NCDESTROY arrives while another message to the same window is still
    // running. The count goes 2→1 when WM_NCDESTROY returns, and the record is freed only when the
    // outer call ends at 1→0.
    ++w->calls;
    CallGuard guard{w};
    return proc(w->id, message, wParam, lParam);
}

namespace {

uint32_t display_dpi(const RECT& r) {
    // Starts at 96, and that value is returned if the monitor query does not set it.
    uint32_t dpi = 96, unused;
    GetDpiForMonitor(MonitorFromRect(r), &dpi, &unused);
    return dpi;
}

}  // namespace

// The product is taken in 64 bits so a large size cannot overflow before the division. The result
// is truncated: a size of 3 at 144 dpi gives 3*144/96 = 4.5, which becomes 4.
int32_t scaled(int32_t size, uint32_t dpi) { return static_cast<int32_t>(size * int64_t(dpi) / 96); }

RECT insets(uint32_t style, uint32_t ex_style, bool menu, uint32_t dpi) {
    // The same border width applies to all four sides. The border size is added only when, of the
    // WS_CAPTION bits, WS_BORDER alone is set. The menu bar adds height to the top only.
    int32_t b = 0;
    if (ex_style & WS_EX_CLIENTEDGE) b += scaled(kClientEdgeSize, dpi);
    if ((style & WS_CAPTION) == WS_BORDER) b += scaled(kBorderSize, dpi);
    RECT r{b, b, b, b};
    if (menu) r.top += scaled(kMenuBarHeight, dpi);
    return r;
}

// A window with no parent counts as top-level, so owned popups are top-level too.
bool is_top_level(const Window* w) { return w->parent == 0; }

// DPI lives on the root of the parent chain. Only top-level records have it set, at creation and
// in SetParent, so children always read their root's.
uint32_t window_dpi(const Window* w) { return root(const_cast<Window*>(w))->dpi; }

RECT frame_insets(const Window* w) {
    // The menu bar is counted only for top-level windows, because a child's menu field holds its
    // GWLP_ID.
    return insets(w->style, w->ex_style, is_top_level(w) && w->menu != 0, window_dpi(w));
}

RECT window_insets(const Window* w) {
    RECT r = frame_insets(w);
    // Scroll bars take room from the client at the right and bottom only. They are added after the
    // frame, so they sit inside it.
    const int32_t bar = scaled(kScrollBarSize, window_dpi(w));
    if (w->style & WS_VSCROLL) r.right += bar;
    if (w->style & WS_HSCROLL) r.bottom += bar;
    return r;
}

void dpi_changed(HWND top, uint32_t dpi) {
    Window* w = live(top);
    // Does nothing for children, dead windows or an unchanged DPI, since only roots carry a DPI.
    if (!w || !is_top_level(w) || w->dpi == dpi) return;
    // Each window of the tree with its client before, parents first; then the frames anew.
    std::vector<std::pair<HWND, RECT>> before;
    // The walk is a stack, so each parent is recorded before any of its children. Children are
    // pushed in list order and popped in reverse.
    std::vector<const Window*> walk{w};
    while (!walk.empty()) {
        const Window* at = walk.back();
        walk.pop_back();
        before.emplace_back(at->id, client_in_window(at));
        for (HWND c : at->children)
            if (const Window* child = live(c)) walk.push_back(child);
    }
    w->dpi = dpi;
    // Only windows whose client rectangle actually moves under the new DPI are told. A window with
    // no edge, border, menu or scroll bar has zero insets and gets nothing. Each id is looked up
    // again because SetWindowPos runs procedures that may destroy windows; a window gone by then
    // compares equal to its old rectangle and is skipped.
    for (const auto& [id, client] : before) {
        const Window* at = live(id);
        const RECT now = at ? client_in_window(at) : client;
        if (now.left != client.left || now.top != client.top || now.right != client.right ||
            now.bottom != client.bottom)
            SetWindowPos(id, 0, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

RECT client_in_window(const Window* w) {
    // Gives the client rectangle relative to the window's own top-left corner.
    RECT in = window_insets(w);
    RECT c{in.left, in.top, w->rect.width() - in.right, w->rect.height() - in.bottom};
    // The right and bottom are clamped so the client never has negative size. For example, a
    // 10-wide window with insets of 4 on the left and 21 on the right gets right = 10-21 = -11,
    // raised to 4, which is an empty client.
    c.right = std::max(c.left, c.right);
    c.bottom = std::max(c.top, c.bottom);
    return c;
}

POINT screen_origin(const Window* w) {
    // A child's rect is relative to its parent's client area, and a top-level rect is in screen
    // coordinates. Each ancestor adds its position plus its client offset. A top level at (100,50)
    // with client offset (2,22) puts a child's (10,10) at (112,82).
    POINT p{w->rect.left, w->rect.top};
    for (const Window* p_w = find(w->parent); p_w; p_w = find(p_w->parent)) {
        RECT c = client_in_window(p_w);
        p.x += p_w->rect.left + c.left;
        p.y += p_w->rect.top + c.top;
    }
    return p;
}

Window* root(Window* w) {
    while (Window* p = find(w->parent)) w = p;
    return w;
}

bool visible_chain(const Window* w) {
    // Visible only if this window and every parent up the chain carry WS_VISIBLE.
    for (; w; w = find(w->parent))
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool in_tree(const Window* w, HWND top) {
    // True when `top` is the window itself or any of its ancestors.
    for (; w; w = find(w->parent))
        if (w->id == top) return true;
    return false;
}

void top_level_changed(const Window* w) {
    State& s = state();
    // The screen comes with the first top-level window shown, unless a source was chosen.
    if (!s.source_chosen && is_top_level(w) && (w->style & WS_VISIBLE)) {
        s.source_chosen = true;
        s.source = screen_source();
    }
    const EventSource* source = s.source;
    // Only top-level windows are reported to the source.
    if (source && source->top_level && is_top_level(w)) source->top_level(w->id);
}

namespace {

// The right and bottom edges are excluded.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT screen_rect(const Window* w) {
    POINT o = screen_origin(w);
    return RECT{o.x, o.y, o.x + w->rect.width(), o.y + w->rect.height()};
}

RECT client_screen_rect(const Window* w) {
    POINT o = screen_origin(w);
    RECT c = client_in_window(w);
    return RECT{o.x + c.left, o.y + c.top, o.x + c.right, o.y + c.bottom};
}

HWND pick(std::vector<HWND> list, POINT screen, int32_t* code) {
    // The list is walked from its end, which is the top of z-order. It is taken by value so that
    // procedures answering WM_NCHITTEST can change the sibling list without breaking the loop. A
    // window that is hidden or disabled hides its whole subtree from the pick.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window* c = live(*it);
        if (!c || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED) || !contains(screen_rect(c), screen)) continue;
        // The search goes into the children only when the point is in this window's client area,
        // and any child hit wins over the parent.
        if (contains(client_screen_rect(c), screen))
            if (HWND deeper = pick(c->children, screen, code)) return deeper;
        int32_t hit = static_cast<int32_t>(SendMessage(c->id, WM_NCHITTEST, 0, point_lparam(screen.x, screen.y)));
        // A window answering HTTRANSPARENT passes the point on to the siblings beneath it.
        if (hit == HTTRANSPARENT) continue;
        *code = hit;
        return c->id;
    }
    return 0;
}

}  // namespace

HWND pick_at(POINT screen, int32_t* code) {
    *code = HTNOWHERE;
    return pick(state().top_levels, screen, code);
}

}  // namespace model

using namespace model;

namespace {

// Folds ASCII letters only, so class names compare case-insensitively for A–Z and exactly for
// everything else.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool same_name(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return fold(x) == fold(y);
           });
}

std::vector<std::shared_ptr<Class>>::iterator class_named(std::u16string_view name) {
    // A linear search that answers end() when no class has the name.
    auto& classes = state().classes;
    return std::find_if(classes.begin(), classes.end(), [&](auto& c) { return same_name(c->info.name, name); });
}

std::vector<HWND>& siblings(Window* w) {
    // A window whose parent record is gone is treated as top-level. A destroyed parent whose
    // record is still kept still owns the list.
    Window* p = find(w->parent);
    return p ? p->children : state().top_levels;
}

void unlink(Window* w) {
    auto& list = siblings(w);
    list.erase(std::remove(list.begin(), list.end(), w->id), list.end());
}

// Places the window among its siblings: above all, below all, or just below `after`.
void restack(Window* w, HWND after) {
    // The window is unlinked before `after` is searched for. The end of the list is the top of
    // z-order, and inserting before `after` places the window just under it. Any `after` not in
    // the list, HWND_TOP included, puts the window at the end, which is the top.
    unlink(w);
    auto& list = siblings(w);
    if (after == HWND_BOTTOM) {
        list.insert(list.begin(), w->id);
        return;
    }
    auto at = std::find(list.begin(), list.end(), after);
    list.insert(at == list.end() ? list.end() : at, w->id);
}

// Every window of the tree from `w`, parent first, children from the top of z-order.
void collect(Window* w, std::vector<HWND>* out) {
    // Destroyed children and their subtrees are left out. The resulting order is preorder, which
    // DestroyWindow walks both ways.
    out->push_back(w->id);
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (Window* c = live(*it)) collect(c, out);
}

void clamp_to_minmax(Window* w, int32_t* cx, int32_t* cy) {
    // By default, the maximum size is the work area and tracking runs from 0 to 32767. The
    // procedure may change any of these before the clamp.
    const RECT& area = state().work_area;
    MINMAXINFO mm;
    mm.ptMaxSize = {area.width(), area.height()};
    mm.ptMaxPosition = {area.left, area.top};
    mm.ptMinTrackSize = {0, 0};
    mm.ptMaxTrackSize = {32767, 32767};
    SendMessage(w->id, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&mm));
    *cx = std::clamp(*cx, mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
    *cy = std::clamp(*cy, mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
}

// Whether a top-level window other than `leaving` may take activation from it: shown, enabled,
// not minimised, not being destroyed, and not one that refuses activation.
bool can_take_activation(const Window* w, HWND leaving) {
    // Accepts null, so results of live() can be passed straight in. The `dying` check keeps a
    // window from taking activation back while it is being destroyed.
    return w && w->id != leaving && !w->dying && is_top_level(w) && (w->style & WS_VISIBLE) &&
           !(w->style & (WS_DISABLED | WS_MINIMIZE)) && !(w->ex_style & WS_EX_NOACTIVATE);
}

// The active window is being hidden, minimised or destroyed: activation passes to its owner when
// the owner can take it, else to the highest top-level window that can, with WM_ACTIVATE to both
// (and focus following as on any activation); with none, activation is cleared (a window being
// destroyed is then told nothing).
void pass_activation(HWND leaving) {
    const Window* w = live(leaving);
    if (!w) return;
    HWND next = 0;
    // The owner is tried first. Otherwise top-level windows are searched from the top of z-order
    // down.
    if (can_take_activation(live(w->owner), leaving)) {
        next = w->owner;
    } else {
        const auto& tops = state().top_levels;
        for (auto it = tops.rbegin(); it != tops.rend() && !next; ++it)
            if (can_take_activation(live(*it), leaving)) next = *it;
    }
    if (next) {
        // SetActiveWindow tells the leaving window WA_INACTIVE and the new one WA_ACTIVE.
        SetActiveWindow(next);
        return;
    }
    state().active = 0;
    if (!w->dying) SendMessage(leaving, WM_ACTIVATE, WA_INACTIVE, 0);
}

}  // namespace

// ---- Classes

bool RegisterClass(const WNDCLASS& cls) {
    // Rejects an empty name, a null procedure, or a name already taken under ASCII case folding.
    // Classes are shared, so windows keep theirs after UnregisterClass removes it from the list.
    if (cls.name.empty() || !cls.proc || class_named(cls.name) != state().classes.end()) return false;
    state().classes.push_back(std::make_shared<Class>(Class{cls}));
    return true;
}

bool GetClassInfo(std::u16string_view name, WNDCLASS* out) {
    auto it = class_named(name);
    if (it == state().classes.end()) return false;
    *out = (*it)->info;
    return true;
}

bool UnregisterClass(std::u16string_view name) {
    auto it = class_named(name);
    if (it == state().classes.end()) return false;
    state().classes.erase(it);
    return true;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, uint32_t message, intptr_t wParam, intptr_t lParam) {
    // Returns 0 for a null procedure. A known record, even one marked destroyed, has the call
    // counted so the record cannot be freed while the procedure runs.
    if (!proc) return 0;
    Window* w = find(hwnd);
    return w ? call(w, proc, message, wParam, lParam) : proc(hwnd, message, wParam, lParam);
}

// ---- Windows

HWND CreateWindowEx(uint32_t ex_style, std::u16string_view class_name, std::u16string_view text, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, intptr_t hMenu,
                    void* param) {
    // Nothing happens if the class is unknown. A given parent must be live, and WS_CHILD requires
    // one.
    note_gui_thread();
    auto cls = class_named(class_name);
    if (cls == state().classes.end()) return 0;
    Window* p = parent ? live(parent) : nullptr;
    if ((parent && !p) || ((style & WS_CHILD) && !p)) return 0;
    auto record = std::make_unique<Window>();
    Window* w = record.get();
    w->id = state().next_id++;
    w->cls = *cls;
    w->proc = w->cls->info.proc;
    // WS_VISIBLE is held back until the creation messages have been answered. It is applied at the
    // end, through ShowWindow for top-level windows.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->text = text;
    // A parent given to a window without WS_CHILD makes that window owned by the parent's root
    // instead.
    if (style & WS_CHILD)
        w->parent = parent;
    else if (p)
        w->owner = root(p)->id;
    if (Window* owner = find(w->owner)) owner->owned.push_back(w->id);
    w->menu = hMenu;
    // Negative sizes become zero.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w->normal = w->rect;
    if (!w->parent) w->dpi = display_dpi(w->rect);
    if (!make_surface(w, w->rect.width(), w->rect.height())) return 0;
    const HWND id = w->id;
    state().windows.emplace(id, std::move(record));
    ++state().counters.windows_made;
    // The new window goes on top of its siblings' z-order.
    siblings(w).push_back(id);
    invalidate(w, nullptr, true);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hMenu = hMenu;
    cs.hwndParent = parent;
    cs.cx = w->rect.width();
    cs.cy = w->rect.height();
    cs.x = x;
    cs.y = y;
    cs.style = style;
    cs.lpszName = text;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    // Creation fails and the window is destroyed if WM_NCCREATE returns 0 or WM_CREATE returns -1.
    if (SendMessage(id, WM_NCCREATE, 0, reinterpret_cast<intptr_t>(&cs)) == 0 ||
        SendMessage(id, WM_CREATE, 0, reinterpret_cast<intptr_t>(&cs)) == -1) {
        DestroyWindow(id);
        return 0;
    }
    // Each message may destroy the window, so liveness is checked after every one.
    if (!(w = live(id))) return 0;
    RECT c = client_in_window(w);
    SendMessage(id, WM_SIZE, SIZE_RESTORED, point_lparam(c.width(), c.height()));
    if (!(w = live(id))) return 0;
    // WM_MOVE carries the client origin in the parent's client coordinates (screen coordinates for
    // a top-level window). That is the window's position plus its client offset.
    SendMessage(id, WM_MOVE, 0, point_lparam(w->rect.left + c.left, w->rect.top + c.top));
    if (!(w = live(id))) return 0;
    top_level_changed(w);
    // A top-level window is shown and activated through ShowWindow. A child just gains the flag,
    // with no WM_SHOWWINDOW.
    if (style & WS_VISIBLE) {
        if (is_top_level(w)) {
            ShowWindow(id, SW_SHOW);
        } else {
            w->style |= WS_VISIBLE;
            mark_composed_dirty(w);
        }
    }
    return live(id) ? id : 0;
}

bool DestroyWindow(HWND hwnd) {
    Window* w = live(hwnd);
    if (!w) return false;
    // `dying` keeps pass_activation from handing activation back to this window while its owned
    // windows are torn down.
    w->dying = true;
    // The list is copied because each recursive destroy erases its entry from `owned`. Owned
    // windows go before the window itself.
    for (HWND o : std::vector<HWND>(w->owned)) DestroyWindow(o);
    if (!(w = live(hwnd))) return true;
    // Activation passes on while the window is still whole.
    if (state().active == hwnd) {
        pass_activation(hwnd);
        if (!(w = live(hwnd))) return true;
    }
    const bool top_level = is_top_level(w);
    mark_composed_dirty(w);
    std::vector<HWND> tree;
    // WM_DESTROY reaches the parent before its children. The teardown loop below runs in reverse,
    // so every child is finished before its parent.
    collect(w, &tree);
    for (HWND id : tree)
        if (live(id)) SendMessage(id, WM_DESTROY, 0, 0);
    State& s = state();
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        Window* x = live(*it);
        if (!x) continue;
        // Focus, capture, activation, tracking and timers are cleared per window, so no state
        // points at a destroyed id.
        if (s.focus == x->id) s.focus = 0;
        if (s.capture == x->id) s.capture = 0;
        if (s.active == x->id) s.active = 0;
        if (s.tracking == x->id) s.tracking = 0;
        kill_timers(x->id);
        // Children still inside the tree go with their parent's list.
        if (x->id == hwnd || !in_tree(x, hwnd)) unlink(x);
        if (Window* owner = find(x->owner))
            owner->owned.erase(std::remove(owner->owned.begin(), owner->owned.end(), x->id), owner->owned.end());
        x->destroyed = true;
        // The record is freed when WM_NCDESTROY returns: what the menu hook needs is read first.
        const HWND id = x->id;
        const intptr_t menu = is_top_level(x) ? x->menu : 0;
        // If this is the only call running on the record, the record is freed when the call
        // returns.
        call(x, x->proc, WM_NCDESTROY, 0, 0);
        if (menu && s.menu_hooks && s.menu_hooks->destroy_menu) {
            // The record may still be kept if a procedure call on it is running. Its menu is
            // zeroed before the hook destroys the menu, so the record no longer refers to it.
            if (Window* still = find(id)) still->menu = 0;
            s.menu_hooks->destroy_menu(menu);
        }
    }
    // The source is told with the id after every record in the tree has been marked destroyed.
    if (top_level && s.source && s.source->top_level) s.source->top_level(hwnd);
    return true;
}

bool IsWindow(HWND hwnd) { return live(hwnd) != nullptr; }

WindowCounters window_counters() {
    // Counters kept in the state are copied, and then the live windows and retained composed
    // frames are counted from the map each time.
    WindowCounters counters = state().counters;
    for (const auto& [id, w] : state().windows) {
        counters.windows_live += !w->destroyed;
        counters.frames_kept += !w->destroyed && w->composed;
    }
    return counters;
}

WindowExtra* GetWindowExtra(HWND hwnd) {
    // Also answers for a destroyed window whose record is still kept. The pointer is good only
    // while the record exists.
    Window* w = find(hwnd);
    return w ? &w->extra : nullptr;
}

intptr_t GetWindowLong(HWND hwnd, int32_t index) {
    const Window* w = find(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return w->style;
    case GWL_EXSTYLE: return w->ex_style;
    // A child's id is kept in its menu field; top-level windows answer 0.
    case GWLP_ID: return w->parent ? w->menu : 0;
    default: return 0;
    }
}

intptr_t SetWindowLong(HWND hwnd, int32_t index, intptr_t value) {
    Window* w = live(hwnd);
    if (!w) return 0;
    // The old value is read before the change; an unknown index returns 0 and changes nothing.
    intptr_t old = GetWindowLong(hwnd, index);
    switch (index) {
    case GWL_STYLE: w->style = static_cast<uint32_t>(value); break;
    case GWL_EXSTYLE: w->ex_style = static_cast<uint32_t>(value); break;
    case GWLP_ID:
        if (w->parent) w->menu = value;
        break;
    default: return 0;
    }
    // No message is sent. The frame and composition are only marked dirty, even for a GWLP_ID
    // write that a top-level window ignores.
    w->frame_dirty = true;
    mark_composed_dirty(w);
    return old;
}

bool GetClassName(HWND hwnd, std::u16string* name) {
    const Window* w = find(hwnd);
    if (!w) return false;
    *name = w->cls->info.name;
    return true;
}

bool SetMenu(HWND hwnd, intptr_t menu) {
    Window* w = live(hwnd);
    if (!w || !is_top_level(w)) return false;
    w->menu = menu;
    // The frame change makes the new menu bar's height count in the client area. This counts as a
    // single move.
    return SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

intptr_t GetMenu(HWND hwnd) {
    const Window* w = find(hwnd);
    return w && is_top_level(w) ? w->menu : 0;
}

void set_menu_hooks(const MenuHooks* hooks) { state().menu_hooks = hooks; }

bool SetWindowText(HWND hwnd, std::u16string_view text) {
    if (!live(hwnd)) return false;
    // The copy gives the procedure a NUL-terminated buffer, which a string_view does not promise.
    std::u16string copy(text);
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(copy.c_str())) != 0;
}

int32_t GetWindowTextLength(HWND hwnd) {
    return live(hwnd) ? static_cast<int32_t>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

std::u16string GetWindowText(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return {};
    // A destroyed record answers from its stored text without sending messages.
    if (w->destroyed) return w->text;
    // One extra slot holds the terminator. A length of 5 gives a 6-slot buffer, and the count
    // returned is clamped to 0..5, so a procedure claiming 9 still yields 5 characters.
    std::u16string text(static_cast<size_t>(std::max(GetWindowTextLength(hwnd), 0)) + 1, u'\0');
    LRESULT n = SendMessage(hwnd, WM_GETTEXT, static_cast<intptr_t>(text.size()),
                            reinterpret_cast<intptr_t>(text.data()));
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(n, 0, static_cast<LRESULT>(text.size()) - 1)));
    return text;
}

// ---- Tree and geometry

namespace {

// single counts SetWindowPos calls and deferred counts DeferWindowPos calls. Moves made by
// ShowWindow and size-state changes bypass both.
MoveCounts g_moves;

// SetWindowPos's work, which the batches and the show operations share without counting as
// single moves.
bool place_window(HWND hwnd, HWND insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
    Window* w = live(hwnd);
    if (!w) return false;
    WINDOWPOS pos{hwnd, insert_after, x, y, cx, cy, flags};
    // The current position and size are filled in so that WM_WINDOWPOSCHANGING sees the real
    // values rather than zeros.
    if (flags & SWP_NOMOVE) pos.x = w->rect.left, pos.y = w->rect.top;
    if (flags & SWP_NOSIZE) pos.cx = w->rect.width(), pos.cy = w->rect.height();
    if (!(flags & SWP_NOSENDCHANGING)) {
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<intptr_t>(&pos));
        if (!(w = live(hwnd))) return false;
    }
    // Sizes set negative by the procedure become zero.
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    bool sized = pos.cx != w->rect.width() || pos.cy != w->rect.height();
    // Only resizes of top-level windows that are not minimised are clamped. `sized` is recomputed
    // because the clamp may undo the change.
    if (sized && is_top_level(w) && !(w->style & WS_MINIMIZE)) {
        clamp_to_minmax(w, &pos.cx, &pos.cy);
        if (!(w = live(hwnd))) return false;
        sized = pos.cx != w->rect.width() || pos.cy != w->rect.height();
    }
    const bool moved = pos.x != w->rect.left || pos.y != w->rect.top;
    // If the surface cannot be made, the call fails before the window's rect changes.
    if (sized && !make_surface(w, pos.cx, pos.cy)) return false;
    mark_composed_dirty(w);
    w->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    // set_size_state sets the style bits before calling here. The minimised or maximised rect
    // therefore never overwrites `normal`, while a restore records the restored rect.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = w->rect;
    if (!(flags & SWP_NOZORDER)) restack(w, insert_after);
    // `hidden` is true only when the window was visible, so hiding a hidden window does not pass
    // activation on.
    const bool hidden = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    if (flags & SWP_FRAMECHANGED) w->frame_dirty = true;
    if (sized || (flags & SWP_FRAMECHANGED)) {
        w->frame_dirty = true;
        invalidate(w, nullptr, true);
    }
    mark_composed_dirty(w);
    // The flags sent in WM_WINDOWPOSCHANGED report what actually changed. A frame change or state
    // change still reports a size, even when the size is the same.
    pos.flags = flags & ~(SWP_NOMOVE | SWP_NOSIZE);
    if (!moved) pos.flags |= SWP_NOMOVE;
    if (!sized && !(flags & (SWP_FRAMECHANGED | SWP_STATECHANGED))) pos.flags |= SWP_NOSIZE;
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&pos));
    if ((w = live(hwnd))) top_level_changed(w);
    // place_window never activates anything. Here it only hands activation and focus away from a
    // window that has just been hidden.
    if (hidden && live(hwnd)) {
        State& s = state();
        if (s.active == hwnd) pass_activation(hwnd);
        // Focus left inside a hidden window with no other window to take it goes nowhere.
        if (Window* f = live(s.focus); f && in_tree(f, hwnd)) s.focus = 0;
    }
    return true;
}

}  // namespace

bool SetWindowPos(HWND hwnd, HWND insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags) {
    g_moves.single++;
    return place_window(hwnd, insert_after, x, y, cx, cy, flags);
}

MoveCounts move_counts() { return g_moves; }

// A negative count gives 0. Otherwise each batch gets a new number from the state's counter.
HDWP BeginDeferWindowPos(int32_t count) { return count < 0 ? 0 : state().next_batch++; }

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    uint32_t flags) {
    if (!batch) return 0;
    g_moves.deferred++;
    // Each deferred move is applied at once, and a failed move makes the whole batch 0.
    return place_window(hwnd, insert_after, x, y, cx, cy, flags) ? batch : 0;
}

// Only checks that the batch is nonzero; the moves were already applied by DeferWindowPos.
bool EndDeferWindowPos(HDWP batch) { return batch != 0; }

bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t cx, int32_t cy, bool repaint) {
    return SetWindowPos(hwnd, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : uint32_t{SWP_NOREDRAW}));
}

bool BringWindowToTop(HWND hwnd) {
    // HWND_TOP is never in a sibling list, so restack puts the window at the top.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

namespace {

// Minimises, maximises (state WS_MINIMIZE or WS_MAXIMIZE) or restores (0) a window.
void set_size_state(Window* w, uint32_t to) {
    const uint32_t now = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
    if (now == to) return;
    // A minimised window keeps its normal size at -32000. A maximised one takes the work area, and
    // a restore returns to `normal`.
    RECT target = w->normal;
    if (to == WS_MINIMIZE) target = RECT{-32000, -32000, -32000 + w->normal.width(), -32000 + w->normal.height()};
    if (to == WS_MAXIMIZE) target = state().work_area;
    w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | to;
    // SWP_STATECHANGED makes WM_WINDOWPOSCHANGED report a size even when the size is unchanged.
    place_window(w->id, 0, target.left, target.top, target.width(), target.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_STATECHANGED);
}

}  // namespace

bool ShowWindow(HWND hwnd, int32_t command) {
    Window* w = live(hwnd);
    if (!w) return false;
    // The return value is the visibility before the call, not whether the call succeeded.
    const bool was = w->style & WS_VISIBLE;
    const uint32_t keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (command == SW_HIDE) {
        // Hiding an already hidden window returns false and sends no messages.
        if (!was) return false;
        SendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
        place_window(hwnd, 0, 0, 0, 0, 0, keep | SWP_HIDEWINDOW);
        return true;
    }
    if (!was) {
        SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        place_window(hwnd, 0, 0, 0, 0, 0, keep | SWP_SHOWWINDOW);
    }
    if (!(w = live(hwnd))) return was;
    switch (command) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: set_size_state(w, WS_MINIMIZE); break;
    case SW_SHOWMAXIMIZED: set_size_state(w, WS_MAXIMIZE); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: set_size_state(w, 0); break;
    default: break;
    }
    if (!(w = live(hwnd))) return was;
    // Minimised without being activated, the active window hands activation on.
    if ((command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) && state().active == hwnd) {
        pass_activation(hwnd);
        if (!(w = live(hwnd))) return was;
    }
    const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
                          command != SW_MINIMIZE && !(w->ex_style & WS_EX_NOACTIVATE);
    // Child windows are never activated here.
    if (activate && is_top_level(w)) SetActiveWindow(hwnd);
    return was;
}

bool IsWindowVisible(HWND hwnd) {
    const Window* w = find(hwnd);
    // A window counts as visible only when every parent up the chain is visible as well.
    return w && visible_chain(w);
}

bool IsIconic(HWND hwnd) {
    const Window* w = find(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

bool IsZoomed(HWND hwnd) {
    const Window* w = find(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

bool EnableWindow(HWND hwnd, bool enable) {
    Window* w = live(hwnd);
    if (!w) return false;
    const bool was_disabled = w->style & WS_DISABLED;
    // Returns the previous disabled state. If nothing changes, no WM_ENABLE is sent. Disabling
    // moves neither focus nor activation.
    if (was_disabled == !enable) return was_disabled;
    w->style ^= WS_DISABLED;
    SendMessage(hwnd, WM_ENABLE, enable, 0);
    return was_disabled;
}

bool IsWindowEnabled(HWND hwnd) {
    const Window* w = find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Used by maximising and as the default maximum in WM_GETMINMAXINFO.
void set_work_area(const RECT& area) { state().work_area = area; }

bool GetWindowRect(HWND hwnd, RECT* rect) {
    const Window* w = find(hwnd);
    if (!w) return false;
    POINT o = screen_origin(w);
    *rect = RECT{o.x, o.y, o.x + w->rect.width(), o.y + w->rect.height()};
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    const Window* w = find(hwnd);
    if (!w) return false;
    RECT c = client_in_window(w);
    *rect = RECT{0, 0, c.width(), c.height()};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
    const Window* w = find(hwnd);
    if (!w) return false;
    POINT o = screen_origin(w);
    RECT c = client_in_window(w);
    point->x += o.x + c.left;
    point->y += o.y + c.top;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point) {
    POINT origin{0, 0};
    // Reuses ClientToScreen on the origin, so the two conversions always invert each other.
    if (!ClientToScreen(hwnd, &origin)) return false;
    point->x -= origin.x;
    point->y -= origin.y;
    return true;
}

bool AdjustWindowRectEx(RECT* rect, uint32_t style, bool menu, uint32_t ex_style) {
    // No window: the first display's DPI, as GetSystemMetrics answers.
    return AdjustWindowRectExForDpi(rect, style, menu, ex_style, system_dpi());
}

bool AdjustWindowRectExForDpi(RECT* rect, uint32_t style, bool menu, uint32_t ex_style, uint32_t dpi) {
    if (!rect || dpi == 0) return false;
    // Insets do not include scroll bars. At 96 dpi with only a menu, a 0,0,100,100 client grows by
    // kMenuBarHeight at the top.
    RECT in = insets(style, ex_style, menu, dpi);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return true;
}

HWND GetParent(HWND hwnd) {
    const Window* w = find(hwnd);
    if (!w) return 0;
    if (w->parent) return w->parent;
    // A popup's owner counts as its parent; an owned window without WS_POPUP answers 0.
    return (w->style & WS_POPUP) ? w->owner : 0;
}

HWND SetParent(HWND hwnd, HWND parent) {
    Window* w = live(hwnd);
    Window* p = parent ? live(parent) : nullptr;
    // The window cannot be placed under itself or any of its descendants. Its style and owner are
    // left as they were.
    if (!w || (parent && !p) || (p && in_tree(p, hwnd))) return 0;
    const HWND old = w->parent;
    mark_composed_dirty(w);
    unlink(w);
    w->parent = parent;
    // A window that becomes top-level takes the DPI of the display under its rect.
    if (!parent) w->dpi = display_dpi(w->rect);
    siblings(w).push_back(hwnd);
    mark_composed_dirty(w);
    // Returns the old parent. 0 is returned both on failure and when the window had no parent.
    return old;
}

HWND GetAncestor(HWND hwnd, uint32_t flags) {
    Window* w = find(hwnd);
    if (!w) return 0;
    switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return root(w)->id;
    case GA_ROOTOWNER: {
        HWND at = hwnd;
        // Climbs through GetParent, so popups climb to their owners as well as their parents.
        for (HWND up = GetParent(at); up; up = GetParent(at)) at = up;
        return at;
    }
    default: return 0;
    }
}

HWND GetWindow(HWND hwnd, uint32_t relation) {
    Window* w = find(hwnd);
    if (!w) return 0;
    if (relation == GW_OWNER) return w->owner;
    // The top child, being the end of the list.
    if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.back();
    const auto& list = siblings(w);
    auto at = std::find(list.begin(), list.end(), hwnd);
    if (at == list.end()) return 0;
    switch (relation) {
    case GW_HWNDFIRST: return list.back();
    case GW_HWNDLAST: return list.front();
    // NEXT is one step down the z-order (toward the list's front), and PREV is one step up.
    case GW_HWNDNEXT: return at == list.begin() ? 0 : *(at - 1);
    case GW_HWNDPREV: return at + 1 == list.end() ? 0 : *(at + 1);
    default: return 0;
    }
}

bool IsChild(HWND parent, HWND hwnd) {
    const Window* w = find(hwnd);
    // True only for a strict descendant, never for the window itself.
    return w && w->id != parent && in_tree(w, parent);
}

HWND WindowFromPoint(POINT screen) {
    int32_t code;
    return pick_at(screen, &code);
}

HWND ChildWindowFromPointEx(HWND parent, POINT client, uint32_t flags) {
    Window* p = live(parent);
    if (!p) return 0;
    RECT c = client_in_window(p);
    // A point outside the parent's client area gives 0. A point inside that hits no child gives
    // the parent itself.
    if (client.x < 0 || client.y < 0 || client.x >= c.width() || client.y >= c.height()) return 0;
    // Only direct children are tested, from the top of z-order down. Their rects are already in
    // the parent's client coordinates.
    for (auto it = p->children.rbegin(); it != p->children.rend(); ++it) {
        const Window* w = live(*it);
        if (!w || ((flags & CWP_SKIPINVISIBLE) && !(w->style & WS_VISIBLE)) ||
            ((flags & CWP_SKIPDISABLED) && (w->style & WS_DISABLED)) ||
            ((flags & CWP_SKIPTRANSPARENT) && (w->ex_style & WS_EX_TRANSPARENT)))
            continue;
        if (client.x >= w->rect.left && client.x < w->rect.right && client.y >= w->rect.top &&
            client.y < w->rect.bottom)
            return w->id;
    }
    return parent;
}

// ---- Focus, capture, activation

HWND SetFocus(HWND hwnd) {
    State& s = state();
    Window* w = hwnd ? live(hwnd) : nullptr;
    if (hwnd && !w) return 0;
    // Focusing a window first activates its root.
    if (w && root(w)->id != s.active) SetActiveWindow(root(w)->id);
    const HWND old = s.focus;
    if (old == hwnd) return old;
    s.focus = hwnd;
    // The input method follows the focus: the window losing it lets its context go first, the
    // one gaining it takes it before it hears of the focus.
    if (live(old)) SendMessage(old, WM_IME_SETCONTEXT, 0, 0);
    if (live(old)) SendMessage(old, WM_KILLFOCUS, hwnd, 0);
    // Each message to the new window first checks that focus is still there, since the old
    // window's procedure may have moved it.
    if (hwnd && s.focus == hwnd) SendMessage(hwnd, WM_IME_SETCONTEXT, 1, 0);
    if (hwnd && s.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, old, 0);
    return old;
}

HWND GetFocus() { return state().focus; }

HWND SetCapture(HWND hwnd) {
    State& s = state();
    if (!live(hwnd)) return 0;
    const HWND old = s.capture;
    s.capture = hwnd;
    // Only the window losing capture is told; the new one hears nothing.
    if (old != hwnd && live(old)) SendMessage(old, WM_CAPTURECHANGED, 0, hwnd);
    return old;
}

bool ReleaseCapture() {
    State& s = state();
    const HWND old = s.capture;
    s.capture = 0;
    // Always succeeds, even with no capture set.
    if (live(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() { return state().capture; }

HWND SetActiveWindow(HWND hwnd) {
    State& s = state();
    Window* w = live(hwnd);
    if (!w) return 0;
    // Activation always lands on the root of the given window.
    const HWND top = root(w)->id;
    const HWND old = s.active;
    if (old == top) return old;
    s.active = top;
    if (live(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, top);
    // The old window's WM_ACTIVATE may have activated something else. If so, the new window is not
    // told.
    if (s.active == top) SendMessage(top, WM_ACTIVATE, WA_ACTIVE, old);
    return old;
}

HWND GetActiveWindow() { return state().active; }

// Returns true for any live window, whatever SetActiveWindow returns.
bool SetForegroundWindow(HWND hwnd) { return live(hwnd) && (SetActiveWindow(hwnd), true); }

HWND GetForegroundWindow() { return state().active; }

namespace model {

bool standard_cursor(HCURSOR cursor) {
    return (cursor >= IDC_ARROW && cursor <= IDC_CROSS) || (cursor >= IDC_SIZENWSE && cursor <= IDC_SIZEALL) ||
           cursor == IDC_NO || cursor == IDC_HAND;
}

const CursorImage* cursor_image(HCURSOR cursor) {
    auto& cursors = state().cursors;
    auto it = cursors.find(cursor);
    return it == cursors.end() ? nullptr : &it->second;
}

}  // namespace model

// Standard cursors use their id as the handle; other ids give 0.
HCURSOR LoadCursor(uint32_t id) { return standard_cursor(id) ? id : 0; }

HCURSOR CreateCursor(int32_t hot_x, int32_t hot_y, int32_t width, int32_t height, const uint32_t* argb) {
    constexpr int32_t kLargest = 256;
    // Sizes from 1 to 256, with the hot spot inside the image. A 32×32 cursor copies 1024 pixels.
    if (!argb || width <= 0 || height <= 0 || width > kLargest || height > kLargest || hot_x < 0 || hot_y < 0 ||
        hot_x >= width || hot_y >= height)
        return 0;
    State& s = state();
    const HCURSOR id = s.next_cursor++;
    s.cursors[id] = CursorImage{hot_x, hot_y, width, height, std::vector<uint32_t>(argb, argb + width * height)};
    return id;
}

bool DestroyCursor(HCURSOR cursor) {
    State& s = state();
    if (!s.cursors.erase(cursor)) return false;
    // The current cursor is cleared without calling the source's cursor hook; only
    // cursor_destroyed is called.
    if (s.cursor == cursor) s.cursor = 0;
    if (s.source && s.source->cursor_destroyed) s.source->cursor_destroyed(cursor);
    return true;
}

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = state();
    // Ids are never reused, so one above the standard range that is not kept is stale.
    if (cursor && !standard_cursor(cursor) && !cursor_image(cursor)) return 0;
    const HCURSOR old = s.cursor;
    s.cursor = cursor;
    // The source hears of the cursor only when it changes.
    if (old != cursor && s.source && s.source->cursor) s.source->cursor(cursor);
    return old;
}

HCURSOR GetCursor() { return state().cursor; }

// Answers the stored position; nothing here updates it.
POINT cursor_position() { return state().cursor_pos; }

}  // namespace nuv::host::win
