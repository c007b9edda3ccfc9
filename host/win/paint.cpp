// Each window's Cairo surface (the whole window rectangle: frame and client), its invalid
// region kept as a few rectangles (past sixteen the closest pair is joined), the frame drawn by
// the model (border, menu-bar strip, scroll bars), the window scroll bars' state (their parts'
// geometry shared with the scroll-bar control), layered alpha, and the compositor: children
// over parents in z-order, each clipped to its parent's client and painted with its own alpha.
#include <algorithm>

#include "host/win/cairo_lib.h"
#include "host/win/model.h"

namespace nuv::host::win {

namespace {

// make_surface refuses a surface wider or taller than this, whatever Cairo itself would accept.
constexpr int32_t kMaxSurfaceSide = 32767;
// Colours are 0xAARRGGBB, split into channels by set_colour.
constexpr uint32_t kFrameColour = 0xFF7A7A7A;
constexpr uint32_t kStripColour = 0xFFF0F0F0;
constexpr uint32_t kArrowColour = 0xFFDADADA;
constexpr uint32_t kThumbColour = 0xFFC2C2C2;
constexpr uint32_t kGlyphColour = 0xFF606060;

// Zero or negative width or height both count as empty, so the default RECT{} is empty.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The result may come out inverted when the two do not overlap; callers test it with empty()
// rather than trusting its sides.
RECT intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

RECT unite(const RECT& a, const RECT& b) {
    // Empty operands are ignored so RECT{} can start a running union: unite({0,0,0,0},
    // {5,5,10,10}) gives {5,5,10,10}, not {0,0,10,10}.
    if (empty(a)) return b;
    if (empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Half-open on both axes, matching the rule that right and bottom lie outside.
bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void set_colour(const CairoLib* c, cairo_t* cr, uint32_t argb) {
    // Each channel is scaled from 0..255 to 0..1: 0x80FF0000 gives red 1, green 0, blue 0 and
    // alpha 128/255.
    c->set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                       (argb >> 24) / 255.0);
}

void fill(const CairoLib* c, cairo_t* cr, const RECT& r, uint32_t argb) {
    if (empty(r)) return;
    set_colour(c, cr, argb);
    c->rectangle(cr, r.left, r.top, r.width(), r.height());
    c->fill(cr);
}

// The bars' rectangles in window coordinates, inside the border, beside the client.
RECT bar_rect(const model::Window* w, int32_t bar) {
    // The frame insets leave out the bars, so the bars lie just inside them. The vertical bar
    // stops above the horizontal one and the horizontal one stops left of the vertical, leaving
    // the corner to neither. For a 200x100 window with 1-pixel insets, a bar size of 17 and both
    // bars: SB_VERT is {182,1,199,82}, SB_HORZ {1,82,182,99}.
    RECT in = model::frame_insets(w);
    const int32_t width = w->rect.width(), height = w->rect.height();
    const int32_t size = model::scaled(kScrollBarSize, model::window_dpi(w));
    const int32_t v = (w->style & WS_VSCROLL) ? size : 0;
    const int32_t h = (w->style & WS_HSCROLL) ? size : 0;
    // Any bar number other than SB_VERT is answered as the horizontal bar; a bar the style lacks
    // gives an empty rectangle.
    if (bar == SB_VERT)
        return v ? RECT{width - in.right - v, in.top, width - in.right, height - in.bottom - h} : RECT{};
    return h ? RECT{in.left, height - in.bottom - h, width - in.right - v, height - in.bottom} : RECT{};
}

// The arrows' length along a bar, and the thumb's span (empty when the page covers the range).
struct BarParts {
    // start and end bound the bar along its axis and the thumb's span is given, both in window
    // coordinates; arrow is each arrow box's length.
    int32_t start, end, arrow, thumb_from, thumb_to;
};

// Only the range, page and position are carried over, the fields scroll_bar_parts and
// scroll_bar_drag_pos read.
SCROLLINFO bar_info(const model::ScrollBar& b) {
    SCROLLINFO info;
    info.nMin = b.min;
    info.nMax = b.max;
    info.nPage = b.page;
    info.nPos = b.pos;
    return info;
}

// scroll_bar_parts measures from the bar's start; adding start turns its offsets into window
// coordinates. A bar the style lacks has start = end = 0.
BarParts bar_parts(const model::Window* w, int32_t bar) {
    RECT r = bar_rect(w, bar);
    BarParts p;
    p.start = bar == SB_VERT ? r.top : r.left;
    p.end = bar == SB_VERT ? r.bottom : r.right;
    const ScrollBarParts parts = scroll_bar_parts(p.end - p.start, model::scaled(kScrollBarSize, model::window_dpi(w)),
                                                  bar_info(w->bars[bar]));
    p.arrow = parts.arrow;
    p.thumb_from = p.start + parts.thumb_from;
    p.thumb_to = p.start + parts.thumb_to;
    return p;
}

void draw_frame(const CairoLib* c, model::Window* w) {
    // The flag is cleared before drawing, so a later change must set frame_dirty again to have the
    // frame redrawn.
    if (!w->frame_dirty) return;
    w->frame_dirty = false;
    cairo_t* cr = c->create(w->surface);
    const int32_t width = w->rect.width(), height = w->rect.height();
    const bool menu = model::is_top_level(w) && w->menu != 0;
    RECT in = model::frame_insets(w);
    // The border width is read from the left inset because the top inset also holds the menu
    // strip.
    const int32_t b = in.left;
    fill(c, cr, RECT{0, 0, width, b}, kFrameColour);
    fill(c, cr, RECT{0, height - b, width, height}, kFrameColour);
    fill(c, cr, RECT{0, b, b, height - b}, kFrameColour);
    fill(c, cr, RECT{width - b, b, width, height - b}, kFrameColour);
    if (menu) {
        const RECT strip{b, b, width - b, in.top};
        fill(c, cr, strip, kStripColour);
        const MenuHooks* hooks = model::state().menu_hooks;
        // The menu hook draws on the same context in window coordinates, over the plain strip just
        // filled.
        if (hooks && hooks->paint_bar) hooks->paint_bar(w->id, cr, strip);
    }
    for (int32_t bar : {SB_HORZ, SB_VERT}) {
        RECT r = bar_rect(w, bar);
        if (empty(r)) continue;
        fill(c, cr, r, kStripColour);
        BarParts p = bar_parts(w, bar);
        auto along = [&](int32_t from, int32_t to) {
            return bar == SB_VERT ? RECT{r.left, from, r.right, to} : RECT{from, r.top, to, r.bottom};
        };
        // The near arrow (top or left) points up or left, the far one down or right, as
        // draw_scroll_arrow's `far` flag chooses.
        const RECT near = along(p.start, p.start + p.arrow), far = along(p.end - p.arrow, p.end);
        fill(c, cr, near, kArrowColour);
        fill(c, cr, far, kArrowColour);
        draw_scroll_arrow(cr, near, bar == SB_VERT, false, kGlyphColour);
        draw_scroll_arrow(cr, far, bar == SB_VERT, true, kGlyphColour);
        // No thumb is drawn when scroll_bar_parts gave it no span, as when the page covers the
        // whole range.
        if (p.thumb_to > p.thumb_from) fill(c, cr, along(p.thumb_from, p.thumb_to), kThumbColour);
    }
    // The corner between both bars.
    if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL))
        fill(c, cr, RECT{bar_rect(w, SB_VERT).left, bar_rect(w, SB_HORZ).top, width - in.right, height - in.bottom},
             kStripColour);
    c->destroy(cr);
}

// A cairo_t whose origin is the client's top-left, clipped to the client.
cairo_t* client_dc(model::Window* w) {
    const CairoLib* c = cairo_lib();
    if (!c || !w->surface) return nullptr;
    cairo_t* cr = c->create(w->surface);
    if (c->status(cr) != CAIRO_STATUS_SUCCESS) {
        c->destroy(cr);
        return nullptr;
    }
    RECT client = model::client_in_window(w);
    // Translating first lets the clip rectangle be given at the client's own origin.
    c->translate(cr, client.left, client.top);
    c->rectangle(cr, 0, 0, client.width(), client.height());
    c->clip(cr);
    return cr;
}

// The client rectangle moved to its own origin, the frame the invalid region and BeginPaint's clip
// are measured in.
RECT client_bounds(const model::Window* w) {
    RECT c = model::client_in_window(w);
    return RECT{0, 0, c.width(), c.height()};
}

// Paints the window (not its frame's absence of visibility: the caller decides) and its visible
// children at (x, y) of the target, within `clip` (target coordinates).
void compose_into(const CairoLib* c, cairo_t* cr, model::Window* w, int32_t x, int32_t y, const RECT& clip) {
    // A window without a surface is skipped together with all its children. Its frame is redrawn
    // first if dirty, so the composed pixels never show a stale border or bars.
    if (empty(clip) || !w->surface) return;
    draw_frame(c, w);
    // save and restore keep this window's clip from narrowing the ones its children get below.
    c->save(cr);
    c->rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
    c->clip(cr);
    c->set_source_surface(cr, w->surface, x, y);
    if (w->ex_style & WS_EX_LAYERED)
        c->paint_with_alpha(cr, w->alpha / 255.0);
    else
        c->paint(cr);
    c->restore(cr);
    RECT client = model::client_in_window(w);
    // Children may show only over the parent's client, never over its frame or bars.
    RECT inner = intersect(clip, RECT{x + client.left, y + client.top, x + client.right, y + client.bottom});
    // Children are listed bottom first, so each later one is painted over the earlier ones.
    // Example: a parent at (0,0) whose client starts at (1,20) and a child with rect {10,10,50,30}
    // gets cx = 11, cy = 30 and the clip {11,30,51,50} cut down to the parent's client.
    for (size_t i = 0; i < w->children.size(); ++i) {
        // Destroyed and hidden children are skipped, and with them their whole subtrees.
        model::Window* child = model::live(w->children[i]);
        if (!child || !(child->style & WS_VISIBLE)) continue;
        const int32_t cx = x + client.left + child->rect.left, cy = y + client.top + child->rect.top;
        compose_into(c, cr, child, cx, cy, intersect(inner, RECT{cx, cy, cx + child->rect.width(), cy + child->rect.height()}));
    }
}

}  // namespace

namespace model {

namespace {

// Edges are inclusive: a rectangle covers itself.
bool covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Widened to 64 bits, since the product of two 32-bit sides can overflow 32 bits.
int64_t area(const RECT& r) { return int64_t(r.width()) * r.height(); }

// Joins the closest pairs (the least area added) until the bound holds. The bound keeps the
// search small: a subtraction leaves at most four pieces of each rectangle.
void keep_within_bound(std::vector<RECT>* rects) {
    // Each round tries every pair and joins the one whose bounding box adds the least area beyond
    // the two rectangles. Overlapping pairs can score below zero and are joined first: two equal
    // rectangles score minus their area. Example: {0,0,10,10} and {10,0,20,10} score 200 - 100 -
    // 100 = 0.
    while (rects->size() > Region::kMaxRects) {
        size_t best_i = 0, best_j = 1;
        int64_t best = INT64_MAX;
        for (size_t i = 0; i < rects->size(); ++i)
            for (size_t j = i + 1; j < rects->size(); ++j) {
                const RECT &a = (*rects)[i], &b = (*rects)[j];
                const int64_t added = area(unite(a, b)) - area(a) - area(b);
                if (added < best) best = added, best_i = i, best_j = j;
            }
        (*rects)[best_i] = unite((*rects)[best_i], (*rects)[best_j]);
        (*rects)[best_j] = rects->back();
        rects->pop_back();
    }
}

}  // namespace

RECT Region::bounds() const {
    // Starting from RECT{}, an empty region's bounds stay RECT{}.
    RECT b{};
    for (const RECT& r : rects) b = unite(b, r);
    return b;
}

void Region::add(const RECT& r) {
    if (win::empty(r)) return;
    // A rectangle already inside one held rectangle adds nothing. A rectangle only partly
    // overlapping others is still kept whole, as the region allows overlaps.
    for (const RECT& have : rects)
        if (covers(have, r)) return;
    // Held rectangles that the new one covers are dropped before it is added.
    rects.erase(std::remove_if(rects.begin(), rects.end(), [&](const RECT& have) { return covers(r, have); }),
                rects.end());
    rects.push_back(r);
    keep_within_bound(&rects);
}

void Region::subtract(const RECT& r) {
    if (win::empty(r) || rects.empty()) return;
    static std::vector<RECT> kept;  // GUI thread only; its room is reused
    kept.clear();
    auto keep = [](const RECT& piece) {
        if (!win::empty(piece)) kept.push_back(piece);
    };
    // Each held rectangle either survives whole or leaves up to four pieces. Example: {0,0,10,10}
    // minus {3,3,6,6} leaves {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}, areas 30 + 40 + 9
    // + 12 = 91 = 100 - 9.
    for (const RECT& have : rects) {
        const RECT cut = intersect(have, r);
        if (win::empty(cut)) {
            kept.push_back(have);
            continue;
        }
        // What is left: the bands above and below the cut, then left and right of it.
        keep(RECT{have.left, have.top, have.right, cut.top});
        keep(RECT{have.left, cut.bottom, have.right, have.bottom});
        keep(RECT{have.left, cut.top, cut.left, cut.bottom});
        keep(RECT{cut.right, cut.top, have.right, cut.bottom});
    }
    // After the swap `kept` holds the old buffer, so the next call clears and refills it without
    // allocating.
    rects.swap(kept);
    keep_within_bound(&rects);
}

bool make_surface(Window* w, int32_t width, int32_t height) {
    const CairoLib* c = cairo_lib();
    // A missing Cairo library or an oversized side fails before any surface is made.
    if (!c || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
    cairo_surface_t* s = c->image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // A surface in error still has to be destroyed.
    if (c->surface_status(s) != CAIRO_STATUS_SUCCESS) {
        c->surface_destroy(s);
        return false;
    }
    // The old pixels are copied to the top-left with SOURCE, so their alpha is copied exactly
    // rather than blended; whatever lies outside the new size is lost.
    if (w->surface) {
        cairo_t* cr = c->create(s);
        c->set_operator(cr, CAIRO_OPERATOR_SOURCE);
        c->set_source_surface(cr, w->surface, 0, 0);
        c->paint(cr);
        c->destroy(cr);
        c->surface_destroy(w->surface);
    }
    w->surface = s;
    // The frame depends on the size, so it is redrawn at the next compose or BeginPaint.
    w->frame_dirty = true;
    return true;
}

void free_surfaces(Window* w) {
    const CairoLib* c = cairo_lib();
    if (!c) return;
    if (w->surface) c->surface_destroy(w->surface);
    if (w->composed) c->surface_destroy(w->composed);
    // Both pointers are nulled so a second call, or a later compose, finds nothing to free.
    w->surface = w->composed = nullptr;
}

void invalidate(Window* w, const RECT* client_rect, bool erase) {
    RECT all = client_bounds(w);
    // A null rectangle means the whole client. A rectangle lying entirely outside the client adds
    // nothing and queues nothing.
    RECT r = client_rect ? intersect(*client_rect, all) : all;
    if (empty(r)) return;
    w->invalid.add(r);
    // A pending erase is kept until BeginPaint consumes it, even if a later call passes false.
    w->erase = w->erase || erase;
    // The unpainted flag keeps a window in the queue only once, however often it is invalidated;
    // window_needing_paint clears the flag when it drops the entry.
    if (!w->unpainted) {
        w->unpainted = true;
        state().unpainted.push_back(w->id);
    }
}

// Only a top-level window's tree is composed, so the mark goes on the root.
void mark_composed_dirty(Window* w) { root(w)->composed_dirty = true; }

LRESULT paint_now(Window* w) {
    // The id is kept because the procedure may destroy the window; it is looked up again with live
    // afterwards rather than through w.
    const HWND id = w->id;
    const uint32_t before = w->paints;
    LRESULT result = call(w, w->proc, WM_PAINT, 0, 0);
    // A procedure that never began painting would be asked again for ever.
    if ((w = live(id)) && w->paints == before) {
        w->invalid.clear();
        w->erase = false;
    }
    return result;
}

Window* window_needing_paint(HWND filter) {
    // The queue is in order of invalidation, so the first match is the window invalid longest.
    auto& list = state().unpainted;
    for (auto it = list.begin(); it != list.end();) {
        Window* w = live(*it);
        // Entries for destroyed or since-validated windows are dropped here; clearing the flag
        // lets a later invalidate queue the window again.
        if (!w || w->invalid.empty()) {
            if (w) w->unpainted = false;
            it = list.erase(it);
            continue;
        }
        // Invalid windows that are hidden, or that the filter excludes, stay in the queue for a
        // later look.
        if (visible_chain(w) && (!filter || w->id == filter)) return w;
        ++it;
    }
    return nullptr;
}

bool erase_background(const Window* w, cairo_t* dc) {
    const CairoLib* c = cairo_lib();
    // A class without a background brush leaves erasing to the caller, who gets false.
    if (!c || !dc || !w->cls->info.background) return false;
    c->save(dc);
    // SOURCE replaces the pixels, alpha included, within the context's clip (BeginPaint's invalid
    // area when erasing from there); save and restore keep operator and colour from leaking to the
    // caller.
    c->set_operator(dc, CAIRO_OPERATOR_SOURCE);
    set_colour(c, dc, *w->cls->info.background);
    c->paint(dc);
    c->restore(dc);
    return true;
}

int32_t hit_test(const Window* w, POINT screen) {
    POINT o = screen_origin(w);
    // The point is taken into window coordinates.
    POINT p{screen.x - o.x, screen.y - o.y};
    if (!contains(RECT{0, 0, w->rect.width(), w->rect.height()}, p)) return HTNOWHERE;
    // Tests run in order: outside the window, then the client, then each bar, then the menu strip,
    // and anything left over is border. The corner between two bars is border.
    if (contains(client_in_window(w), p)) return HTCLIENT;
    if (contains(bar_rect(w, SB_VERT), p)) return HTVSCROLL;
    if (contains(bar_rect(w, SB_HORZ), p)) return HTHSCROLL;
    RECT in = frame_insets(w);
    // The top inset is larger than the border only when a menu strip is present; the strip is the
    // band between the border and the top inset.
    if (in.top > in.left && p.y >= in.left && p.y < in.top) return HTMENU;
    return HTBORDER;
}

void scroll_bar_click(Window* w, int32_t hit, POINT screen) {
    if (hit != HTVSCROLL && hit != HTHSCROLL) return;
    const int32_t bar = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
    POINT o = screen_origin(w);
    // The click's position along the bar, in window coordinates. Example with start 1, end 82,
    // arrow 17 and a thumb at 30..45: at 10 is SB_LINEUP, 70 SB_LINEDOWN, 20 SB_PAGEUP, 50
    // SB_PAGEDOWN, and 35 starts a drag with a grip of 5.
    const int32_t at = bar == SB_VERT ? screen.y - o.y : screen.x - o.x;
    BarParts p = bar_parts(w, bar);
    intptr_t request;
    if (at < p.start + p.arrow)
        request = SB_LINEUP;
    else if (at >= p.end - p.arrow)
        request = SB_LINEDOWN;
    else if (p.thumb_to > p.thumb_from && at < p.thumb_from)
        request = SB_PAGEUP;
    else if (p.thumb_to > p.thumb_from && at >= p.thumb_to)
        request = SB_PAGEDOWN;
    else if (p.thumb_to > p.thumb_from) {
        // A press on the thumb sends nothing yet: it records the drag for thumb_drag, and the
        // track position starts at the current position.
        State& s = state();
        s.thumb_window = w->id;
        s.thumb_bar = bar;
        s.thumb_grip = at - p.thumb_from;
        w->bars[bar].track = w->bars[bar].pos;
        return;
    } else {
        // With no thumb, a press between the arrows does nothing.
        return;
    }
    // lParam 0 marks the request as coming from the window's own bar rather than from a scroll-bar
    // control.
    SendMessage(w->id, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, request, 0);
}

bool thumb_drag(uint32_t message, POINT screen) {
    State& s = state();
    Window* w = live(s.thumb_window);
    // If the window was destroyed mid-drag, the drag ends and the message is left to normal
    // handling.
    if (!w) {
        s.thumb_window = 0;
        return false;
    }
    const HWND id = w->id;
    const uint32_t scroll = s.thumb_bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    ScrollBar& b = w->bars[s.thumb_bar];
    if (message == WM_MOUSEMOVE) {
        BarParts p = bar_parts(w, s.thumb_bar);
        POINT o = screen_origin(w);
        // The pointer less the grip is where the thumb's leading edge would be, so the thumb keeps
        // its offset under the pointer.
        const int32_t at = (s.thumb_bar == SB_VERT ? screen.y - o.y : screen.x - o.x) - s.thumb_grip;
        b.track = scroll_bar_drag_pos(p.end - p.start,
                                      ScrollBarParts{p.arrow, p.thumb_from - p.start, p.thumb_to - p.start},
                                      bar_info(b), at - p.start);
        // Only the low 16 bits of the track position fit in the high word of wParam;
        // GetScrollInfo's SIF_TRACKPOS gives the full value.
        SendMessage(id, scroll, SB_THUMBTRACK | (intptr_t(b.track & 0xFFFF) << 16), 0);
        return true;
    }
    if (message == WM_LBUTTONUP) {
        // The drag is ended before the messages are sent, so a procedure that reacts to them sees
        // no drag under way.
        s.thumb_window = 0;
        SendMessage(id, scroll, SB_THUMBPOSITION | (intptr_t(b.track & 0xFFFF) << 16), 0);
        SendMessage(id, scroll, SB_ENDSCROLL, 0);
        return true;
    }
    // While dragging, every other message is swallowed except wheel messages, which go on as
    // usual.
    return message != WM_MOUSEWHEEL && message != WM_MOUSEHWHEEL;
}

}  // namespace model

using namespace model;

cairo_t* BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    Window* w = live(hwnd);
    // Destroyed windows, windows without a surface and a missing Cairo library all give null, with
    // nothing cleared.
    cairo_t* cr = w ? client_dc(w) : nullptr;
    if (!cr) return nullptr;
    const CairoLib* c = cairo_lib();
    // Painting on the client does not touch the frame, so a dirty frame is brought up to date
    // here.
    draw_frame(c, w);
    // Clipped to the invalid rectangles (none left inside the client: to nothing).
    const RECT all = client_bounds(w);
    RECT r{};
    // The invalid rectangles all go into one path and are clipped together; their union within the
    // client becomes rcPaint.
    for (const RECT& invalid : w->invalid.rects) {
        const RECT part = intersect(invalid, all);
        if (empty(part)) continue;
        c->rectangle(cr, part.left, part.top, part.width(), part.height());
        r = unite(r, part);
    }
    if (empty(r)) c->rectangle(cr, 0, 0, 0, 0);
    c->clip(cr);
    // The erase flag is read before it is cleared, and the region is cleared before WM_ERASEBKGND
    // is sent, so anything invalidated during erasing or painting is queued anew rather than lost.
    const bool erase = w->erase;
    // paint_now compares this count to tell whether the procedure called BeginPaint.
    ++w->paints;
    ++state().counters.paints;
    w->invalid.clear();
    w->erase = false;
    paint->hdc = cr;
    paint->rcPaint = r;
    // fErase is true only when an erase was pending and the procedure answered WM_ERASEBKGND with
    // 0, that is, it did not erase.
    paint->fErase = erase && SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<intptr_t>(cr), 0) == 0;
    return cr;
}

// The context destroyed here is the one BeginPaint returned.
bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint) { return ReleaseDC(hwnd, paint->hdc); }

cairo_t* GetDC(HWND hwnd) {
    // No window, or the desktop, gets a 1x1 scratch context: enough to measure text and draw
    // nowhere.
    if (hwnd == 0 || hwnd == kDesktopWindow) {
        const CairoLib* c = cairo_lib();
        if (!c) return nullptr;
        // The context holds the surface; ReleaseDC's destroy frees both.
        cairo_surface_t* scratch = c->image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = c->create(scratch);
        c->surface_destroy(scratch);
        if (c->status(cr) == CAIRO_STATUS_SUCCESS) return cr;
        c->destroy(cr);
        return nullptr;
    }
    Window* w = live(hwnd);
    return w ? client_dc(w) : nullptr;
}

HWND GetDesktopWindow() { return kDesktopWindow; }

bool ReleaseDC(HWND hwnd, cairo_t* dc) {
    const CairoLib* c = cairo_lib();
    if (!c || !dc) return false;
    c->destroy(dc);
    // find rather than live, so pixels drawn by a procedure of a window destroyed during the call
    // still reach its surface. The flush makes Cairo's drawing visible to direct readers of the
    // pixels, and the mark makes the next compose pick them up. True even when the window is gone.
    if (Window* w = find(hwnd)) {
        c->surface_flush(w->surface);
        mark_composed_dirty(w);
    }
    return true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
    Window* w = live(hwnd);
    if (!w) return false;
    // A null rectangle invalidates the whole client.
    invalidate(w, rect, erase);
    return true;
}

bool ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = live(hwnd);
    if (!w) return false;
    // Client coordinates, like the invalid region itself.
    if (rect)
        w->invalid.subtract(*rect);
    else
        w->invalid.clear();
    // A pending erase survives a partial validation and is dropped only once nothing is left
    // invalid.
    if (w->invalid.empty()) w->erase = false;
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect) {
    const Window* w = find(hwnd);
    if (!w) return false;
    // The box around every invalid rectangle, RECT{} when none; the answer says whether anything
    // is invalid.
    if (rect) *rect = w->invalid.bounds();
    return !w->invalid.empty();
}

bool UpdateWindow(HWND hwnd) {
    Window* w = live(hwnd);
    if (!w) return false;
    if (w->invalid.empty()) return true;
    // Painting happens now, whether or not the window is visible.
    paint_now(w);
    // Inside a loop turn the frame waits, as all others do, for the loop to run dry. Outside
    // one (a script drawing as it runs) no loop may run for long: the frame is shown now.
    const State& s = state();
    if (s.turns == 0 && s.source && s.source->present) s.source->present();
    return true;
}

bool RedrawWindow(HWND hwnd, const RECT* rect, uint32_t flags) {
    Window* w = live(hwnd);
    if (!w) return false;
    // Invalidation comes before validation, so a call asking for both ends with the given area
    // valid.
    if (flags & RDW_INVALIDATE) invalidate(w, rect, flags & RDW_ERASE);
    if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
    if (flags & RDW_FRAME) {
        w->frame_dirty = true;
        mark_composed_dirty(w);
    }
    // Children are redrawn whole (a null rectangle), since the given rectangle is in this window's
    // client coordinates. The list is copied because a child's procedure may change it during the
    // recursion. With RDW_UPDATENOW each child paints itself before this window does.
    if (flags & RDW_ALLCHILDREN)
        for (HWND child : std::vector<HWND>(w->children)) RedrawWindow(child, nullptr, flags);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
    return true;
}

// ---- Scroll bars

int32_t SetScrollInfo(HWND hwnd, int32_t bar, const SCROLLINFO* info, bool redraw) {
    Window* w = live(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return 0;
    ScrollBar& b = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
        b.min = info->nMin;
        // A maximum below the minimum is raised to it, so the range always holds at least one
        // value.
        b.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) b.page = info->nPage;
    if (info->fMask & SIF_POS) b.pos = info->nPos;
    // The page is capped at the range's length and the position clamped so a full page fits: min
    // 0, max 99, page 10 and pos 95 give length 100, top 99 - 9 = 90, and pos 90. A page of 0 lets
    // the position reach max.
    const int64_t length = int64_t(b.max) - b.min + 1;
    b.page = static_cast<uint32_t>(std::min<int64_t>(b.page, length));
    const int64_t top = int64_t(b.max) - std::max<int64_t>(int64_t(b.page) - 1, 0);
    b.pos = static_cast<int32_t>(std::clamp<int64_t>(b.pos, b.min, top));
    // A scroll-bar control's bar is its client, so a redraw invalidates that. A window's bars
    // belong to the frame: the frame is always marked dirty, and recomposed at once only when
    // `redraw` is set.
    if (bar == SB_CTL) {
        // The scroll-bar control draws its bar in its client.
        if (redraw) invalidate(w, nullptr, false);
        return b.pos;
    }
    w->frame_dirty = true;
    if (redraw) mark_composed_dirty(w);
    return b.pos;
}

bool GetScrollInfo(HWND hwnd, int32_t bar, SCROLLINFO* info) {
    // find, so a destroyed window still inside a call can be read; only the fields fMask names are
    // written.
    const Window* w = find(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return false;
    const ScrollBar& b = w->bars[bar];
    if (info->fMask & SIF_RANGE) info->nMin = b.min, info->nMax = b.max;
    if (info->fMask & SIF_PAGE) info->nPage = b.page;
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.track;
    return true;
}

bool set_scroll_track(HWND hwnd, int32_t bar, int32_t track) {
    Window* w = live(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_CTL) return false;
    ScrollBar& b = w->bars[bar];
    // Clamped to the whole range, not to the last position with a full page.
    b.track = std::clamp(track, b.min, b.max);
    return true;
}

void draw_scroll_arrow(cairo_t* cr, const RECT& box, bool vertical, bool far, uint32_t argb) {
    const CairoLib* c = cairo_lib();
    if (!c || !cr || empty(box)) return;
    // The triangle is centred in the box, with a half-width s of a quarter of the box's smaller
    // side; d flips the tip toward the far end. Example: a vertical far arrow in {0,0,16,16} has
    // cx = cy = 8 and s = 4, and its points (4,6), (12,6) and (8,10) make it point down.
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double s = std::min(box.width(), box.height()) / 4.0, d = far ? 1 : -1;
    set_colour(c, cr, argb);
    c->new_path(cr);
    if (vertical) {
        c->move_to(cr, cx - s, cy - d * s / 2);
        c->line_to(cr, cx + s, cy - d * s / 2);
        c->line_to(cr, cx, cy + d * s / 2);
    } else {
        c->move_to(cr, cx - d * s / 2, cy - s);
        c->line_to(cr, cx - d * s / 2, cy + s);
        c->line_to(cr, cx + d * s / 2, cy);
    }
    c->close_path(cr);
    c->fill(cr);
}

ScrollBarParts scroll_bar_parts(int32_t length, int32_t arrow, const SCROLLINFO& info) {
    ScrollBarParts p;
    // Each arrow takes at most half the bar, so on a short bar the arrows meet and the track
    // between them is 0.
    p.arrow = std::max(0, std::min(arrow, length / 2));
    const int64_t range = int64_t(info.nMax) - info.nMin + 1;
    const int32_t track = length - 2 * p.arrow;
    // A thumb exists only with a nonzero page smaller than the range and some track; otherwise its
    // fields stay as ScrollBarParts leaves them.
    if (info.nPage > 0 && range > info.nPage && track > 0) {
        // The thumb's length matches the page's share of the range, but is at least 8 pixels, or
        // the whole track when that is shorter. Example: length 100, arrow 17, range 0..99, page
        // 10, pos 45: track 66, thumb max(6, 8) = 8, span 90, thumb_from 17 + 58 * 45 / 90 = 46,
        // thumb_to 54.
        const int32_t thumb = std::max<int32_t>(int32_t(track * int64_t(info.nPage) / range), std::min(8, track));
        const int64_t span = range - info.nPage;
        p.thumb_from = p.arrow + int32_t((track - thumb) * (int64_t(info.nPos) - info.nMin) / span);
        p.thumb_to = p.thumb_from + thumb;
    }
    return p;
}

int32_t scroll_bar_drag_pos(int32_t length, const ScrollBarParts& p, const SCROLLINFO& info, int32_t at) {
    // room is how far the thumb can travel and span how many positions that travel covers. `at` is
    // the thumb's leading edge measured from the bar's start; inverting scroll_bar_parts, the
    // example's at = 46 gives 0 + 29 * 90 / 58 = 45.
    const int32_t room = (length - 2 * p.arrow) - (p.thumb_to - p.thumb_from);
    const int64_t span = int64_t(info.nMax) - info.nMin + 1 - info.nPage;
    // With no room to travel, the position is the minimum.
    const int64_t pos = room > 0 ? info.nMin + (int64_t(at) - p.arrow) * span / room : info.nMin;
    const int64_t last = int64_t(info.nMax) - std::max<int64_t>(int64_t(info.nPage) - 1, 0);
    // The top is never below the minimum, even when the page exceeds the range.
    const int64_t top = std::max<int64_t>(info.nMin, last);
    return static_cast<int32_t>(std::clamp<int64_t>(pos, info.nMin, top));
}

bool ShowScrollBar(HWND hwnd, int32_t bar, bool show) {
    Window* w = live(hwnd);
    if (!w) return false;
    // SB_CTL shows or hides the control window itself; any bar number other than SB_HORZ and
    // SB_VERT sets both style bits.
    if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), true;
    uint32_t bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL;
    const uint32_t style = show ? w->style | bits : w->style & ~bits;
    // An unchanged style returns true without doing anything.
    if (style == w->style) return true;
    w->style = style;
    // SWP_FRAMECHANGED has the frame and client sized anew for the bars now shown or hidden.
    return SetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Layered windows and composing

bool SetLayeredWindowAttributes(HWND hwnd, uint32_t, uint8_t alpha, uint32_t flags) {
    Window* w = live(hwnd);
    // Only LWA_ALPHA is acted on (the colour-key argument is unused), and the window's tree is
    // recomposed whatever the flags.
    if (!w || !(w->ex_style & WS_EX_LAYERED)) return false;
    if (flags & LWA_ALPHA) w->alpha = alpha;
    mark_composed_dirty(w);
    return true;
}

bool GetLayeredWindowAttributes(HWND hwnd, uint8_t* alpha) {
    // find, so a destroyed window still inside a call can be read.
    const Window* w = find(hwnd);
    if (!w || !(w->ex_style & WS_EX_LAYERED)) return false;
    *alpha = w->alpha;
    return true;
}

bool UpdateLayeredWindow(HWND hwnd, const POINT* screen_position, cairo_t* source, POINT from, uint32_t flags) {
    Window* w = live(hwnd);
    const CairoLib* c = cairo_lib();
    // Anything other than exactly ULW_ALPHA in flags fails.
    if (!w || !(w->ex_style & WS_EX_LAYERED) || !c || !source || flags != ULW_ALPHA) return false;
    cairo_surface_t* pixels = c->get_target(source);
    if (!pixels) return false;
    if (screen_position) {
        POINT at = *screen_position;
        // A child's rectangle is in its parent's client coordinates, so the screen position is
        // converted first.
        if (w->parent && !ScreenToClient(w->parent, &at)) return false;
        if (!SetWindowPos(hwnd, 0, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) return false;
        // SetWindowPos sends messages that can destroy the window, so the record is looked up
        // again.
        if (!(w = live(hwnd))) return false;
    }
    cairo_t* dc = client_dc(w);
    if (!dc) return false;
    // Flushed so pending drawing on the source is in its pixels before they are read.
    c->surface_flush(pixels);
    // SOURCE copies the pixels with their alpha into the client, replacing what was there; `from`
    // picks the source point that lands on the client's top-left. The window's size is not
    // changed.
    c->set_operator(dc, CAIRO_OPERATOR_SOURCE);
    c->set_source_surface(dc, pixels, -from.x, -from.y);
    c->paint(dc);
    // ReleaseDC destroys the context, flushes the surface and marks the tree for composing.
    return ReleaseDC(hwnd, dc);
}

bool PrintWindow(HWND hwnd, cairo_t* target, uint32_t) {
    Window* w = live(hwnd);
    const CairoLib* c = cairo_lib();
    if (!w || !c || !target) return false;
    // The target is not cleared first, and the window is drawn even if hidden; only its visible
    // children are included.
    compose_into(c, target, w, 0, 0, RECT{0, 0, w->rect.width(), w->rect.height()});
    return true;
}

bool frame_dirty(HWND top) {
    // False for a window that is gone.
    const Window* w = live(top);
    return w && w->composed_dirty;
}

namespace {

// Clears the target's top-left width x height and composes the top-level window's tree there.
void compose_tree(const CairoLib* c, Window* w, cairo_surface_t* target, int32_t width, int32_t height) {
    // The clip limits clearing and composing to width x height of the target.
    cairo_t* cr = c->create(target);
    c->rectangle(cr, 0, 0, width, height);
    c->clip(cr);
    // Clearing before composing with OVER keeps pixels of the previous frame from showing through
    // transparent or layered windows.
    c->set_operator(cr, CAIRO_OPERATOR_CLEAR);
    c->paint(cr);
    c->set_operator(cr, CAIRO_OPERATOR_OVER);
    compose_into(c, cr, w, 0, 0, RECT{0, 0, width, height});
    c->destroy(cr);
    // Flushed so the pixels are current for whoever reads the target's data directly.
    c->surface_flush(target);
    w->composed_dirty = false;
}

}  // namespace

bool compose_frame(HWND top, Frame* frame) {
    Window* w = live(top);
    const CairoLib* c = cairo_lib();
    if (!w || !c || !is_top_level(w)) return false;
    const int32_t width = w->rect.width(), height = w->rect.height();
    // The composed surface is reused while the window's size is unchanged; if a new one cannot be
    // made, the old one is kept and the call fails.
    if (!w->composed || c->image_surface_get_width(w->composed) != width ||
        c->image_surface_get_height(w->composed) != height) {
        cairo_surface_t* s = c->image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (c->surface_status(s) != CAIRO_STATUS_SUCCESS) {
            c->surface_destroy(s);
            return false;
        }
        if (w->composed) c->surface_destroy(w->composed);
        w->composed = s;
    }
    compose_tree(c, w, w->composed, width, height);
    // The pixels belong to w->composed: they stay valid until a later compose replaces it or the
    // window's surfaces are freed. They are Cairo's ARGB32, premultiplied, in native byte order.
    frame->pixels = c->image_surface_get_data(w->composed);
    frame->width = width;
    frame->height = height;
    frame->stride = c->image_surface_get_stride(w->composed);
    return true;
}

bool compose_frame_into(HWND top, uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    Window* w = live(top);
    const CairoLib* c = cairo_lib();
    if (!w || !c || !is_top_level(w) || !pixels || width <= 0 || height <= 0) return false;
    // The caller's buffer is wrapped, not copied; the stride must suit ARGB32 at that width, or
    // creation fails and false is returned.
    cairo_surface_t* target = c->image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (c->surface_status(target) != CAIRO_STATUS_SUCCESS) {
        c->surface_destroy(target);
        return false;
    }
    // Only the part both the buffer and the window cover is cleared and composed; the rest of the
    // buffer is left as it was.
    compose_tree(c, w, target, std::min(width, w->rect.width()), std::min(height, w->rect.height()));
    // Destroying the wrapper leaves the caller's pixels in place.
    c->surface_destroy(target);
    // The screen holds the frame now: a copy kept for compose_frame would only take room.
    if (w->composed) c->surface_destroy(w->composed);
    w->composed = nullptr;
    return true;
}

}  // namespace nuv::host::win
