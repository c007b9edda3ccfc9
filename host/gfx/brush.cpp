/*
 * Brushes for a Cairo context: a solid colour, linear or radial gradients, and image tiles. A
 * gradient lives in a unit space (a line from 0 to 1 along x, or the unit circle); unit_to_brush
 * maps it into brush space, and apply composes that with transform_ and inverts the result into
 * the pattern matrix. The radial pattern is built inside apply and rebuilt when its focal point
 * moves. An image brush with exactly one clamped axis is painted in three bands: band 0 is the
 * repeating tile, and bands 1 and 2 are strips of its first and last edge.
 */
#include "host/gfx/brush.h"

#include <algorithm>
#include <cmath>

#include "host/gfx/bitmap.h"
#include "host/gfx/target.h"
#include "host/gfx/cairo_forms.h"
#include "host/win/cairo_lib.h"

namespace nuv::host::gfx {

namespace {

using win::cairo_lib;
using win::CairoLib;

// Indexed by size_t(ExtendMode), so its order must follow that enum's.
constexpr cairo_extend_t kExtends[] = {CAIRO_EXTEND_PAD, CAIRO_EXTEND_REPEAT, CAIRO_EXTEND_REFLECT};

// Non-finite values become 0; all other values are clamped to [0, 1].
float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }

// The stops sorted by position, equal positions in their given order, unusable ones dropped.
std::vector<GradientStop> clean_stops(std::span<const GradientStop> stops) {
    std::vector<GradientStop> out;
    out.reserve(stops.size());
    for (const GradientStop& s : stops) {
        if (!finite(s.position)) continue;
        out.push_back({std::clamp(s.position, 0.f, 1.f),
                       {unit(s.color.r), unit(s.color.g), unit(s.color.b), unit(s.color.a)}});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
    return out;
}

// Cairo inserts each stop after those at or before its position, so they go in sorted order.
void add_stops(const CairoLib* c, cairo_pattern_t* p, const std::vector<GradientStop>& stops, ExtendMode extend) {
    for (const GradientStop& s : stops)
        c->pattern_add_color_stop_rgba(p, s.position, s.color.r, s.color.g, s.color.b, s.color.a);
    // ExtendMode picks Cairo's behaviour outside the stops.
    c->pattern_set_extend(p, kExtends[size_t(extend)]);
}

// The one colour of a gradient squeezed to no extent: each point of it is at every position at
// once, so the stops are averaged, weighted as the extend mode repeats them (pad: the first and
// last alone; repeat and reflect: each stop over the span it reaches). No stops is transparent.
ColorF average_colour(const std::vector<GradientStop>& stops, ExtendMode extend) {
    // The weights always total 2, hence the halving at the end. For example, with wrap and stops
    // at 0, 0.5 and 1, the weights are 0.5, 1 and 0.5, giving ¼, ½ and ¼.
    if (stops.empty()) return {0, 0, 0, 0};
    const size_t last = stops.size() - 1;
    // A single stop fills the whole line, so its colour is the answer.
    if (last == 0) return stops[0].color;
    double first_weight = 1, last_weight = 1;
    size_t inner = last;  // the first inner stop that takes part: none for pad
    if (extend == ExtendMode::Wrap) {
        // The first stop's span wraps around: from the last stop through 1 and 0 to the second
        // stop.
        first_weight = 1 + stops[1].position - stops[last].position;
        last_weight = 1 + stops[0].position - stops[last - 1].position;
        inner = 1;
    } else if (extend == ExtendMode::Mirror) {
        // A reflected first stop covers [0, p0] twice and reaches halfway to the next stop.
        first_weight = stops[0].position + stops[1].position;
        last_weight = 2 - stops[last - 1].position - stops[last].position;
        inner = 1;
    }
    double sum[4] = {};
    auto add = [&sum](const ColorF& k, double w) {
        sum[0] += w * k.r, sum[1] += w * k.g, sum[2] += w * k.b, sum[3] += w * k.a;
    };
    add(stops[0].color, first_weight);
    // Each inner stop is weighted by the distance between its two neighbours. The sum telescopes,
    // so all the weights add up to 2.
    for (size_t i = inner; i < last; ++i) add(stops[i].color, stops[i + 1].position - stops[i - 1].position);
    add(stops[last].color, last_weight);
    return {float(sum[0] / 2), float(sum[1] / 2), float(sum[2] / 2), float(sum[3] / 2)};
}

// A w x h copy of `source` from (left, top) through `m`, drawn with the operator SOURCE.
cairo_surface_t* draw_tile(const CairoLib* c, int w, int h, cairo_surface_t* source, const cairo_matrix_t& m,
                           double left, double top, cairo_filter_t filter) {
    // With an identity m, tile pixel (0, 0) takes the source pixel at (left, top), because a
    // pattern matrix maps user space into pattern space.
    cairo_surface_t* tile = c->image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = c->create(tile);
    c->set_operator(cr, CAIRO_OPERATOR_SOURCE);
    c->set_matrix(cr, &m);
    cairo_pattern_t* p = c->pattern_create_for_surface(source);
    const cairo_matrix_t shift{1, 0, 0, 1, left, top};
    c->pattern_set_matrix(p, &shift);
    c->pattern_set_filter(p, filter);
    // Padding repeats the source's border pixels where the tile reads beyond the source's edge.
    c->pattern_set_extend(p, CAIRO_EXTEND_PAD);
    c->set_source(cr, p);
    c->paint(cr);
    c->pattern_destroy(p);
    c->destroy(cr);
    c->surface_flush(tile);
    return tile;
}

// Takes over the caller's reference to the tile. The pattern holds its own, so the one passed in
// is released here.
cairo_pattern_t* repeating(const CairoLib* c, cairo_surface_t* tile, cairo_extend_t extend, cairo_filter_t filter) {
    cairo_pattern_t* p = c->pattern_create_for_surface(tile);
    c->surface_destroy(tile);
    c->pattern_set_extend(p, extend);
    c->pattern_set_filter(p, filter);
    return p;
}

}  // namespace

Brush::~Brush() {
    const CairoLib* c = cairo_lib();
    // pattern_ is null for solid brushes, and the edges are set only for image brushes with one
    // clamped axis.
    for (cairo_pattern_t* p : {pattern_, edges_[0], edges_[1]})
        if (p) c->pattern_destroy(p);
}

std::unique_ptr<Brush> CreateSolidColorBrush(ColorF color) {
    // Even a solid brush needs Cairo, since apply sets its colour through Cairo.
    if (!cairo_lib()) return nullptr;
    std::unique_ptr<Brush> b(new Brush(Brush::Kind::Solid));
    b->color_ = color;
    return b;
}

std::unique_ptr<Brush> CreateLinearGradientBrush(PointF start, PointF end, std::span<const GradientStop> stops,
                                                 ExtendMode extend) {
    const CairoLib* c = cairo_lib();
    if (!c) return nullptr;
    std::unique_ptr<Brush> b(new Brush(Brush::Kind::Linear));
    b->start_ = start, b->end_ = end;
    b->stops_ = clean_stops(stops);
    b->extend_ = extend;
    // The pattern runs from x = 0 to x = 1. unit_to_brush places that line between start and end.
    b->pattern_ = c->pattern_create_linear(0, 0, 1, 0);
    add_stops(c, b->pattern_, b->stops_, extend);
    return b;
}

std::unique_ptr<Brush> CreateRadialGradientBrush(PointF centre, PointF origin_offset, float radius_x, float radius_y,
                                                 std::span<const GradientStop> stops, ExtendMode extend) {
    if (!cairo_lib()) return nullptr;
    // The pattern is left for apply, which makes it from the focal point.
    std::unique_ptr<Brush> b(new Brush(Brush::Kind::Radial));
    b->start_ = centre, b->end_ = origin_offset, b->radius_ = {radius_x, radius_y};
    b->stops_ = clean_stops(stops);
    b->extend_ = extend;
    return b;
}

std::unique_ptr<Brush> make_image_brush(cairo_surface_t* source, RectF area, ExtendMode x, ExtendMode y,
                                        Interpolation interpolation) {
    const CairoLib* c = cairo_lib();
    if (!c) return nullptr;
    std::unique_ptr<Brush> b(new Brush(Brush::Kind::Image));
    // Without a usable area, the brush has no pattern, and apply then returns false.
    if (!source || !finite(area) || !(area.width() > 0) || !(area.height() > 0)) return b;
    // Each side is rounded to at least one pixel. For example, a width of 10.4 gives w = 10 and a
    // scale of 10 / 10.4.
    const int w = std::max(1, int(std::lround(area.width()))), h = std::max(1, int(std::lround(area.height())));
    const bool mx = x == ExtendMode::Mirror, my = y == ExtendMode::Mirror;
    // Mirroring is built into a double-size tile, so plain repeating of it reflects. For example,
    // w = 10 gives tw = 20.
    const int tw = mx ? 2 * w : w, th = my ? 2 * h : h;
    // An oversize tile leaves the brush without a pattern.
    if (tw > kMaxSide || th > kMaxSide) return b;
    const cairo_filter_t filter = to_cairo(interpolation);
    // The tile: the source rectangle at w x h pixels, then its mirror images beside and below.
    cairo_surface_t* tile = c->image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
    {
        cairo_t* cr = c->create(tile);
        c->set_operator(cr, CAIRO_OPERATOR_SOURCE);
        const double sx = w / double(area.width()), sy = h / double(area.height());
        for (int ix = 0; ix < (mx ? 2 : 1); ++ix)
            for (int iy = 0; iy < (my ? 2 : 1); ++iy) {
                // Source pixels to tile pixels, flipped on the second copy of a mirrored axis.
                const cairo_matrix_t m{ix ? -sx : sx,
                                       0,
                                       0,
                                       iy ? -sy : sy,
                                       ix ? 2.0 * w + sx * area.left : -sx * area.left,
                                       iy ? 2.0 * h + sy * area.top : -sy * area.top};
                c->save(cr);
                c->set_matrix(cr, &m);
                c->set_source_surface(cr, source, 0, 0);
                // The clip keeps source pixels outside the area out of the tile.
                c->rectangle(cr, area.left, area.top, area.width(), area.height());
                c->clip(cr);
                c->paint(cr);
                c->restore(cr);
            }
        c->destroy(cr);
        c->surface_flush(tile);
    }
    b->tile_ = {float(tw), float(th)};
    // Tile pixels scale back to the area's size, then shift to its corner.
    b->tile_to_brush_ =
        Matrix3x2::scale(area.width() / w, area.height() / h) * Matrix3x2::translation(area.left, area.top);
    const bool cx = x == ExtendMode::Clamp, cy = y == ExtendMode::Clamp;
    // When both axes clamp, the tile pads; when neither clamps, it repeats, with any mirroring
    // already inside the tile.
    if (cx == cy) {
        // This extra reference and the release just after it cancel out; the pattern is left as
        // the tile's only owner.
        c->surface_reference(tile);
        b->pattern_ = repeating(c, tile, cx ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_REPEAT, filter);
        c->surface_destroy(tile);
        return b;
    }
    // One axis clamps: the tile repeats in the middle band, its first and last rows (or columns)
    // in the bands beyond.
    b->clamp_axis_ = cx ? 0 : 1;
    // Each edge strip is one pixel across the clamped axis and the tile's full length along the
    // other. For example, a clamped x gives a 1 × th column.
    const int ew = cx ? 1 : tw, eh = cx ? th : 1;
    for (int edge = 0; edge < 2; ++edge) {
        // Edge 0 copies the first row or column, and edge 1 copies the last, at tw - 1 or th - 1.
        const double left = cx && edge ? tw - 1 : 0, top = cy && edge ? th - 1 : 0;
        const cairo_matrix_t id{1, 0, 0, 1, 0, 0};
        // Nearest sampling copies the pixels exactly. Repeating a one-pixel strip smears it across
        // its band while the other axis keeps the tile's repeat.
        b->edges_[edge] = repeating(c, draw_tile(c, ew, eh, tile, id, left, top, CAIRO_FILTER_NEAREST),
                                    CAIRO_EXTEND_REPEAT, filter);
    }
    b->pattern_ = repeating(c, tile, CAIRO_EXTEND_REPEAT, filter);
    return b;
}

std::unique_ptr<Brush> CreateImageBrush(const Bitmap& bitmap, RectF source, ExtendMode x, ExtendMode y,
                                        Interpolation interpolation) {
    const RectF whole{0, 0, float(bitmap.width()), float(bitmap.height())};
    const RectF area{std::max(source.left, whole.left), std::max(source.top, whole.top),
                     std::min(source.right, whole.right), std::min(source.bottom, whole.bottom)};
    return make_image_brush(bitmap.surface(), area, x, y, interpolation);
}

std::unique_ptr<Brush> CreateImageBrush(const RenderTarget& recording, RectF source, ExtendMode x, ExtendMode y,
                                        Interpolation interpolation) {
    const RectF whole = recording.extents();
    const RectF area{std::max(source.left, whole.left), std::max(source.top, whole.top),
                     std::min(source.right, whole.right), std::min(source.bottom, whole.bottom)};
    return make_image_brush(recording.surface(), area, x, y, interpolation);
}

// The linear case maps (1, 0) to end and (0, 1) to a perpendicular of the same length, as x' =
// x·m11 + y·m21 + dx. The radial case maps the unit circle onto the ellipse at the centre. A solid
// brush has no such map.
bool Brush::unit_to_brush(Matrix3x2* out) const {
    switch (kind_) {
    case Kind::Linear: {
        const float dx = end_.x - start_.x, dy = end_.y - start_.y;
        *out = {dx, dy, -dy, dx, start_.x, start_.y};
        return true;
    }
    case Kind::Radial: *out = {radius_.width, 0, 0, radius_.height, start_.x, start_.y}; return true;
    case Kind::Image: *out = tile_to_brush_; return true;
    case Kind::Solid: break;
    }
    return false;
}

// band 0 sets the whole pattern; bands 1 and 2 also clip to the strip before or after the tile.
// The result is false when no source was set.
bool Brush::apply(cairo_t* cr, int band) const {
    const CairoLib* c = cairo_lib();
    const auto paint_colour = [&](const ColorF& k) {
        // A non-finite channel paints nothing. Finite channels are clamped to [0, 1].
        if (!finite(k.r) || !finite(k.g) || !finite(k.b) || !finite(k.a)) return false;
        c->set_source_rgba(cr, unit(k.r), unit(k.g), unit(k.b), unit(k.a));
        return true;
    };
    if (kind_ == Kind::Solid) return paint_colour(color_);
    Matrix3x2 to_brush, user_to_unit;
    if (!unit_to_brush(&to_brush)) return false;
    // Unit space is mapped into brush space first, and then by transform_.
    const Matrix3x2 unit_to_user = to_brush * transform_;
    if (!unit_to_user.is_finite()) return false;
    if (!unit_to_user.invert(&user_to_unit))
        return kind_ != Kind::Image && paint_colour(average_colour(stops_, extend_));
    if (kind_ == Kind::Radial) {
        // The focal point in unit space is the offset divided by the radii. For example, an offset
        // of (5, 0) with radii (10, 20) gives (0.5, 0).
        const PointF focal{end_.x / radius_.width, end_.y / radius_.height};
        if (!finite(focal)) return false;
        // The pattern is rebuilt only when the focal point moves. Its inner circle has radius 0 at
        // the focal point, and its outer circle is the unit circle.
        if (!pattern_ || focal.x != focal_.x || focal.y != focal_.y) {
            if (pattern_) c->pattern_destroy(pattern_);
            pattern_ = c->pattern_create_radial(focal.x, focal.y, 0, 0, 0, 1);
            add_stops(c, pattern_, stops_, extend_);
            focal_ = focal;
        }
    }
    if (!pattern_) return false;
    // Cairo's pattern matrix maps user space into pattern space, hence the inverse.
    const cairo_matrix_t m = to_cairo(user_to_unit);
    if (band == 0 || clamp_axis_ < 0) {
        c->pattern_set_matrix(pattern_, &m);
        c->set_source(cr, pattern_);
        return true;
    }
    // A band beyond the tile along the clamping axis: as far as the clip reaches, in tile pixels.
    double x0, y0, x1, y1;
    // The clip's corners are taken into tile pixels with a margin of one pixel. The range starts
    // from the tile's own bounds, so it always covers the tile.
    c->clip_extents(cr, &x0, &y0, &x1, &y1);
    float lo[2] = {0, 0}, hi[2] = {tile_.width, tile_.height};
    for (PointF corner : {PointF{float(x0), float(y0)}, PointF{float(x1), float(y0)}, PointF{float(x0), float(y1)},
                          PointF{float(x1), float(y1)}}) {
        const PointF t = user_to_unit.transform(corner);
        lo[0] = std::min(lo[0], t.x - 1), lo[1] = std::min(lo[1], t.y - 1);
        hi[0] = std::max(hi[0], t.x + 1), hi[1] = std::max(hi[1], t.y + 1);
    }
    const int a = clamp_axis_;
    const float size = a == 0 ? tile_.width : tile_.height;
    // Band 1 runs from the lowest reach up to 0, and band 2 runs from the tile's size up to the
    // highest reach.
    if (band == 1) hi[a] = 0;
    else lo[a] = size;
    // An empty band means the clip does not reach past that edge.
    if (!(hi[a] > lo[a])) return false;
    cairo_matrix_t saved;
    c->get_matrix(cr, &saved);
    const cairo_matrix_t to_user = to_cairo(unit_to_user);
    // The rectangle is given in tile pixels through the temporary matrix. Cairo fixes a clip in
    // device space, so the clip stays after the matrix is restored.
    c->transform(cr, &to_user);
    // Clears any current path so that the clip is only this rectangle.
    c->new_path(cr);
    c->rectangle(cr, lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]);
    c->clip(cr);
    c->set_matrix(cr, &saved);
    // Band 1 takes the first edge and band 2 the last, matching the tile's first and last row or
    // column.
    cairo_pattern_t* edge = edges_[band - 1];
    c->pattern_set_matrix(edge, &m);
    c->set_source(cr, edge);
    return true;
}

}  // namespace nuv::host::gfx
