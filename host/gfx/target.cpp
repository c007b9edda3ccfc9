/*
 * Turns rectangle, ellipse, line, path, text and bitmap calls into Cairo drawing on one of four
 * kinds of surface: a caller's cairo context, a caller's straight-alpha BGRA pixels, an offscreen
 * bitmap, or a recording surface. Draw calls only take effect between BeginDraw and EndDraw.
 * BeginDraw saves the context state, and EndDraw pops every clip still pushed before restoring it.
 * For a pixel target, BeginDraw maps a premultiplied copy that is filled in tile by tile as reach
 * finds drawing will touch it, and EndDraw writes back only the pixels drawing changed. Shapes go
 * through paint, which checks the transform and Cairo's coordinate range, then applies the brush
 * and stroke for each band.
 */
#include "host/gfx/target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/mman.h>

#include "host/gfx/cairo_forms.h"
#include "host/win/cairo_lib.h"

namespace nuv::host::gfx {

namespace {

using win::cairo_lib;
using win::CairoLib;

// The control distance that makes a quarter ellipse of one cubic.
constexpr double kKappa = 0.5522847498307936;

// Every mode other than Aliased maps to Cairo's default antialiasing.
cairo_antialias_t antialias(AntialiasMode mode) {
    return mode == AntialiasMode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT;
}

// An ellipse as four quarter-turn cubics.
void ellipse_path(const CairoLib* c, cairo_t* cr, double cx, double cy, double rx, double ry) {
    // Control points sit kKappa of a radius along each tangent; for rx = 10, kx is about 5.52.
    const double kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the rightmost point and goes through the bottom, left and top points, which in
    // y-down device space is a clockwise turn.
    c->move_to(cr, cx + rx, cy);
    c->curve_to(cr, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    c->curve_to(cr, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    c->curve_to(cr, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    c->curve_to(cr, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    c->close_path(cr);
}

void rounded_path(const CairoLib* c, cairo_t* cr, const RoundedRect& r) {
    // Edges are sorted, so a rectangle given with right left of left, or bottom above top, still
    // yields a path of positive size.
    const double l = std::min(r.rect.left, r.rect.right), t = std::min(r.rect.top, r.rect.bottom);
    const double rt = std::max(r.rect.left, r.rect.right), b = std::max(r.rect.top, r.rect.bottom);
    // Radii beyond half the sides are cut to them.
    const double rx = std::min<double>(r.radius_x, (rt - l) / 2), ry = std::min<double>(r.radius_y, (b - t) / 2);
    // The control points lie (1 - kKappa) of a radius in from each corner, which is kKappa of a
    // radius from the arc's end points; for rx = 8, kx is about 3.58.
    const double kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
    // Traced clockwise from the end of the top-left arc: the top edge, the top-right arc, the
    // right edge, and so on round all four corners.
    c->move_to(cr, l + rx, t);
    c->line_to(cr, rt - rx, t);
    c->curve_to(cr, rt - kx, t, rt, t + ky, rt, t + ry);
    c->line_to(cr, rt, b - ry);
    c->curve_to(cr, rt, b - ky, rt - kx, b, rt - rx, b);
    c->line_to(cr, l + rx, b);
    c->curve_to(cr, l + kx, b, l, b - ky, l, b - ry);
    c->line_to(cr, l, t + ry);
    c->curve_to(cr, l, t + ky, l + kx, t, l + rx, t);
    c->close_path(cr);
}

// The box around the rectangle's corners under m, computed in doubles so that no bound overflows.
void device_box(const Matrix3x2& m, const RectF& r, double* l, double* t, double* rt, double* b) {
    // All four corners are mapped, because under a rotation or shear any of them can be the
    // extreme.
    const double xs[] = {r.left, r.right}, ys[] = {r.top, r.bottom};
    *l = *t = HUGE_VAL, *rt = *b = -HUGE_VAL;
    for (double x : xs)
        for (double y : ys) {
            // A zero factor takes no part, so an infinite bound does not make a NaN.
            auto term = [](double v, double k) { return k == 0 ? 0.0 : v * k; };
            // For example, with x = HUGE_VAL and m11 = 0, term gives 0 where the plain product
            // would be infinity times zero, a NaN.
            const double dx = term(x, m.m11) + term(y, m.m21) + m.dx, dy = term(x, m.m12) + term(y, m.m22) + m.dy;
            *l = std::min(*l, dx), *t = std::min(*t, dy), *rt = std::max(*rt, dx), *b = std::max(*b, dy);
        }
}

// Device coordinates Cairo's fixed point holds with room to spare; beyond them it wraps.
constexpr double kReach = 4194304;

// A pixels target converts its pixels in squares of this side, as drawing first reaches them.
constexpr int32_t kTile = 64;
// Counts the pixels that pass through convert_tiles and give_back_tiles, summed over every target.
// It is never reset and is read through pixels_converted.
uint64_t g_pixels_converted = 0;

// The norm that bounds how far the transform stretches any length (the Frobenius norm).
double stretch(const Matrix3x2& m) {
    // For a uniform scale s this gives s times the root of 2, more than the true stretch s, so
    // pads derived from it err on the large side.
    return std::sqrt(double(m.m11) * m.m11 + double(m.m12) * m.m12 + double(m.m21) * m.m21 + double(m.m22) * m.m22);
}

// How far a stroke of `width` reaches past its path on the device (at most), plus a pixel.
double stroke_pad(const Matrix3x2& m, const float* width) {
    // A fill, which has no width, still reaches one pixel past its edges through antialiasing.
    if (!width) return 1;
    return double(*width) * stretch(m) + 1;
}

// A point in doubles, for coordinates a float would round.
struct Point2 {
    double x, y;
};

bool usable(const RoundedRect& r) {
    // A non-finite or negative radius makes the shape unusable, and the draw calls skip it instead
    // of handing it to Cairo.
    return finite(r.rect) && finite(r.radius_x) && finite(r.radius_y) && r.radius_x >= 0 && r.radius_y >= 0;
}

bool usable(const Ellipse& e) {
    return finite(e.point) && finite(e.radius_x) && finite(e.radius_y) && e.radius_x >= 0 && e.radius_y >= 0;
}

// A source rectangle within the bitmap (the whole bitmap when none); false when it is empty.
bool source_area(const Bitmap& bitmap, const RectF* source, RectF* out) {
    const RectF whole{0, 0, float(bitmap.width()), float(bitmap.height())};
    if (!source) {
        *out = whole;
    } else {
        // A source with a NaN or infinite edge draws nothing.
        if (!finite(*source)) return false;
        *out = {std::max(std::min(source->left, source->right), 0.f), std::max(std::min(source->top, source->bottom), 0.f),
                std::min(std::max(source->left, source->right), whole.right),
                std::min(std::max(source->top, source->bottom), whole.bottom)};
    }
    // Clamping can invert a source lying outside the bitmap. Left 300 and right 400 on a bitmap
    // 256 wide give 300 and 256, a negative width, so the result is false.
    return out->width() > 0 && out->height() > 0;
}

// The projective map of the unit square onto four corners (top-left, top-right, bottom-right,
// bottom-left), as the rows of a 3x3 matrix taking (u, v, 1) to homogeneous (x, y, w).
struct Projective {
    double m[3][3];
    bool from_corners(const PointF (&q)[4]);
    bool invert(Projective* out) const;
};

// Square-to-quad mapping: when the corners form a parallelogram, sx and sy are zero, g and h stay
// 0, and the map is affine. Otherwise g and h come from a 2x2 system.
bool Projective::from_corners(const PointF (&q)[4]) {
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    // For example, corners (0,0), (2,0), (2,1), (0,1) give sx = 0 - 2 + 2 - 0 = 0 and sy = 0 - 0 +
    // 1 - 1 = 0.
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double g = 0, h = 0;
    if (sx != 0 || sy != 0) {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double den = dx1 * dy2 - dx2 * dy1;
        // Degenerate corners admit no such map, and the caller then draws nothing.
        if (den == 0) return false;
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    // x = (a u + b v + c) / (g u + h v + 1), y likewise with d, e, f.
    m[0][0] = x1 - x0 + g * x1, m[0][1] = x3 - x0 + h * x3, m[0][2] = x0;
    m[1][0] = y1 - y0 + g * y1, m[1][1] = y3 - y0 + h * y3, m[1][2] = y0;
    m[2][0] = g, m[2][1] = h, m[2][2] = 1;
    return true;
}

bool Projective::invert(Projective* out) const {
    const auto& a = m;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A determinant that is non-finite or smaller than 1e-12 in size counts as singular, and no
    // inverse is written.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    auto& r = out->m;
    // Each entry is the matching adjugate entry divided by det, which together form the inverse of
    // the 3x3 matrix.
    r[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// A premultiplied pixel sampled linearly at (x, y) in pixel units, clamped to the area.
uint32_t sample(const uint8_t* data, int32_t stride, const RectF& area, double x, double y) {
    // Pixel centres sit at half-integers, so subtracting 0.5 puts x = 10.5 exactly on column 10.
    // Clamping keeps every tap inside the area, which repeats its edge pixels.
    const double fx = std::clamp(x - 0.5, double(area.left), area.right - 1.0);
    const double fy = std::clamp(y - 0.5, double(area.top), area.bottom - 1.0);
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    // The second tap is capped at the last column the area touches. At the right edge it equals
    // ix, so the same pixel is blended with itself.
    const int32_t jx = std::min(ix + 1, int32_t(std::ceil(area.right)) - 1);
    const int32_t jy = std::min(iy + 1, int32_t(std::ceil(area.bottom)) - 1);
    const double tx = fx - ix, ty = fy - iy;
    auto px = [&](int32_t x, int32_t y) { return reinterpret_cast<const uint32_t*>(data + int64_t(y) * stride)[x]; };
    const uint32_t p00 = px(ix, iy), p10 = px(jx, iy), p01 = px(ix, jy), p11 = px(jx, jy);
    uint32_t out = 0;
    // Each of the four 8-bit channels is interpolated separately, which works on premultiplied
    // pixels without colour fringes at transparent edges.
    for (int shift = 0; shift < 32; shift += 8) {
        auto ch = [shift](uint32_t v) { return double((v >> shift) & 255); };
        const double top = ch(p00) + (ch(p10) - ch(p00)) * tx, bottom = ch(p01) + (ch(p11) - ch(p01)) * tx;
        // The result is a weighted mix of four values in 0..255, so it stays within one byte after
        // rounding.
        out |= uint32_t(std::lround(top + (bottom - top) * ty)) << shift;
    }
    return out;
}

}  // namespace

RenderTarget::RenderTarget(Kind kind, cairo_t* cr) : kind_(kind), cr_(cr) {}

RenderTarget::~RenderTarget() {
    // A draw left open is ended first: its clips are popped and, for a pixel target, its copy is
    // written back while the copy still exists.
    if (drawing_) EndDraw();
    if (cr_) cairo_lib()->destroy(cr_);
    // Runs after the context is destroyed, so no context is left drawing into the bitmap or the
    // mapping being released.
    release_copy();
}

void RenderTarget::release_copy() {
    // The Bitmap over the mapping is dropped before munmap, so it never refers to unmapped memory.
    // For an offscreen target this releases its bitmap.
    bitmap_.reset();
    converted_.clear();
    if (copy_memory_) munmap(copy_memory_, copy_size_);
    copy_memory_ = nullptr;
}

std::unique_ptr<RenderTarget> RenderTarget::for_context(cairo_t* cr) {
    const CairoLib* c = cairo_lib();
    if (!c || !cr || c->status(cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    // The target takes its own reference to the context, so the caller may drop theirs; the
    // destructor releases the target's reference.
    return std::unique_ptr<RenderTarget>(new RenderTarget(Kind::Context, c->reference(cr)));
}

std::unique_ptr<RenderTarget> RenderTarget::for_pixels(uint8_t* bgra, int32_t width, int32_t height, int32_t stride) {
    // The stride check is done in 64 bits and ensures each row holds width pixels of 4 bytes. A
    // zero width or height is accepted.
    if (!cairo_lib() || !bgra || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
        stride < int64_t(width) * 4)
        return nullptr;
    // No context yet: each BeginDraw creates one over a fresh copy, and EndDraw destroys it.
    std::unique_ptr<RenderTarget> t(new RenderTarget(Kind::Pixels, nullptr));
    t->pixels_ = bgra, t->width_ = width, t->height_ = height, t->stride_ = stride;
    t->extents_ = {0, 0, float(width), float(height)};
    return t;
}

std::unique_ptr<RenderTarget> RenderTarget::offscreen(int32_t width, int32_t height) {
    std::unique_ptr<Bitmap> b = Bitmap::create(width, height);
    if (!b) return nullptr;
    // The context draws straight into the bitmap's surface, which the target keeps and hands out
    // through drawn().
    std::unique_ptr<RenderTarget> t(new RenderTarget(Kind::Offscreen, cairo_lib()->create(b->surface())));
    t->width_ = width, t->height_ = height;
    t->extents_ = {0, 0, float(width), float(height)};
    t->bitmap_ = std::move(b);
    return t;
}

std::unique_ptr<RenderTarget> RenderTarget::recording(RectF extents) {
    const CairoLib* c = cairo_lib();
    // A zero-size recording is accepted. Non-finite extents, or sizes over kMaxSide, are not.
    if (!c || !finite(extents) || extents.width() < 0 || extents.height() < 0 || extents.width() > kMaxSide ||
        extents.height() > kMaxSide)
        return nullptr;
    const cairo_rectangle_t r{extents.left, extents.top, extents.width(), extents.height()};
    cairo_surface_t* s = c->recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &r);
    cairo_t* cr = c->create(s);
    // The context keeps its own reference to the surface, so after this release the context is the
    // surface's only holder here.
    c->surface_destroy(s);
    std::unique_ptr<RenderTarget> t(new RenderTarget(Kind::Recording, cr));
    t->extents_ = extents;
    return t;
}

// A pixel target between draws has no context and therefore no surface.
cairo_surface_t* RenderTarget::surface() const { return cr_ ? cairo_lib()->get_target(cr_) : nullptr; }

// With no context, as for a pixel target between draws, nothing can have failed.
bool RenderTarget::ok() const { return !cr_ || cairo_lib()->status(cr_) == CAIRO_STATUS_SUCCESS; }

void RenderTarget::BeginDraw() {
    // A nested BeginDraw is ignored, so state is not saved twice.
    if (drawing_) return;
    const CairoLib* c = cairo_lib();
    if (kind_ == Kind::Pixels) {
        // Transparent at first and filled in as drawing reaches it.
        copy_size_ = std::max<size_t>(1, size_t(width_) * size_t(height_) * 4);
        // Anonymous pages read as zero until written, and MAP_NORESERVE reserves no swap, so tiles
        // drawing never reaches cost little and start out transparent.
        copy_memory_ = mmap(nullptr, copy_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
        if (copy_memory_ == MAP_FAILED) copy_memory_ = nullptr;
        if (copy_memory_) bitmap_ = Bitmap::over(static_cast<uint8_t*>(copy_memory_), width_, height_);
        // Without a copy the draw does not begin: drawing_ stays false, and every draw call
        // returns early.
        if (!bitmap_) return release_copy();
        // Tile counts round up. A width of 130 gives (130 + 63) / 64 = 3 tiles across, the last
        // one 2 pixels wide.
        tiles_across_ = (width_ + kTile - 1) / kTile, tiles_down_ = (height_ + kTile - 1) / kTile;
        // One flag per tile, all 0, because no tile has yet been copied from the caller's pixels.
        converted_.assign(size_t(tiles_across_) * size_t(tiles_down_), 0);
        cr_ = c->create(bitmap_->surface());
    }
    // Pairs with the restore in EndDraw, which runs after the clips pushed on top of it are
    // popped.
    c->save(cr_);
    // Text drawn through the target is antialiased in grayscale whatever the target.
    static cairo_font_options_t* const grayscale = [c] {
        cairo_font_options_t* o = c->font_options_create();
        c->font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        return o;
    }();
    c->set_font_options(cr_, grayscale);
    cairo_matrix_t m;
    c->get_matrix(cr_, &m);
    base_ = {float(m.xx), float(m.yx), float(m.xy), float(m.yy), float(m.x0), float(m.y0)};
    drawing_ = true;
    // The clip count starts at zero, so EndDraw pops only the clips pushed during this draw.
    clips_ = 0;
}

bool RenderTarget::EndDraw() {
    if (!drawing_) return false;
    const CairoLib* c = cairo_lib();
    // Every clip still pushed is popped first, so the restore below matches the save made in
    // BeginDraw.
    while (pop_clip()) {
    }
    c->restore(cr_);
    drawing_ = false;
    // The status is read before a pixel target's context is destroyed, because ok() reports
    // success once cr_ is null.
    const bool good = ok();
    if (kind_ == Kind::Pixels) {
        c->destroy(cr_);
        cr_ = nullptr;
        // Write-back reads bitmap_, so it must come before release_copy drops the copy.
        give_back_tiles();
        release_copy();
    } else if (kind_ == Kind::Offscreen) {
        // Flushed so that anything reading the bitmap's memory after the draw sees all of Cairo's
        // drawing.
        c->surface_flush(c->get_target(cr_));
    }
    return good;
}

// Takes a half-open range in tile units. Each tile not yet converted during this draw is copied
// from the caller's straight pixels into the premultiplied copy.
void RenderTarget::convert_tiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    uint8_t* data = nullptr;
    int32_t stride = 0;
    for (int32_t ty = y0; ty < y1; ++ty)
        for (int32_t tx = x0; tx < x1; ++tx) {
            uint8_t& done = converted_[size_t(ty) * size_t(tiles_across_) + size_t(tx)];
            if (done) continue;
            // Marked before copying, so a later reach over the same tile keeps what drawing has
            // since put there.
            done = 1;
            if (!data) data = bitmap_->data(), stride = bitmap_->stride();  // flushed before it is written
            const int32_t left = tx * kTile, right = std::min(width_, left + kTile);
            const int32_t top = ty * kTile, bottom = std::min(height_, top + kTile);
            for (int32_t y = top; y < bottom; ++y) {
                const uint8_t* row = pixels_ + int64_t(y) * stride_;
                uint32_t* to = reinterpret_cast<uint32_t*>(data + int64_t(y) * stride);
                for (int32_t x = left; x < right; ++x) {
                    uint32_t v;
                    // memcpy reads the caller's row, whose stride may leave a pixel unaligned for
                    // a direct uint32_t load.
                    std::memcpy(&v, row + x * 4, 4);
                    to[x] = premultiply(v);
                }
            }
            g_pixels_converted += uint64_t(right - left) * uint64_t(bottom - top);
        }
    // Direct writes to the surface's memory are reported to Cairo before it draws on that surface
    // again.
    if (data) bitmap_->mark_dirty();
}

// Walks only the converted tiles. A tile never reached was never drawn on, so the caller's pixels
// there are already right.
void RenderTarget::give_back_tiles() {
    // Only what drawing changed goes back: a pixel whose premultiplied form is untouched keeps its
    // straight value bit for bit.
    const uint8_t* drawn = bitmap_->data();
    const int32_t stride = bitmap_->stride();
    for (size_t k = 0; k < converted_.size(); ++k) {
        if (!converted_[k]) continue;
        // The flag index k gives tile column k % tiles_across_ and row k / tiles_across_. With 3
        // tiles across, k = 4 is column 1, row 1, covering pixels 64..127 in both directions.
        const int32_t left = int32_t(k % size_t(tiles_across_)) * kTile, right = std::min(width_, left + kTile);
        const int32_t top = int32_t(k / size_t(tiles_across_)) * kTile, bottom = std::min(height_, top + kTile);
        for (int32_t y = top; y < bottom; ++y) {
            const uint32_t* from = reinterpret_cast<const uint32_t*>(drawn + int64_t(y) * stride);
            uint8_t* row = pixels_ + int64_t(y) * stride_;
            for (int32_t x = left; x < right; ++x) {
                uint32_t before;
                std::memcpy(&before, row + x * 4, 4);
                if (premultiply(before) == from[x]) continue;
                const uint32_t after = unpremultiply(from[x]);
                std::memcpy(row + x * 4, &after, 4);
            }
        }
        g_pixels_converted += uint64_t(right - left) * uint64_t(bottom - top);
    }
}

void RenderTarget::reach(double left, double top, double right, double bottom) {
    // Only a pixel target in a draw, with a copy, converts anything; other kinds draw straight
    // onto their surfaces.
    if (kind_ != Kind::Pixels || !drawing_ || !bitmap_) return;
    double x0, y0, x1, y1;
    // Nothing outside the clip in force can change, so the region is first cut to that clip and to
    // the target.
    device_clip(&x0, &y0, &x1, &y1);
    left = std::max({left, x0, 0.0}), top = std::max({top, y0, 0.0});
    right = std::min({right, x1, double(width_)}), bottom = std::min({bottom, y1, double(height_)});
    // The negated comparisons also turn away NaN bounds.
    if (!(right > left) || !(bottom > top)) return;
    // Left and top are at least 0 and floor through the int conversion, while right and bottom
    // round up. A span from 70.2 to 130.5 passes 1 and (131 + 63) / 64 = 3, which covers tiles 1
    // and 2.
    convert_tiles(int32_t(left) / kTile, int32_t(top) / kTile, (int32_t(std::ceil(right)) + kTile - 1) / kTile,
                  (int32_t(std::ceil(bottom)) + kTile - 1) / kTile);
}

void RenderTarget::reach(const RectF& box, const float* width, const StrokeStyle* style) {
    if (kind_ != Kind::Pixels) return;
    const Matrix3x2 m = to_device();
    double l, t, r, b;
    device_box(m, box, &l, &t, &r, &b);
    // Antialiasing touches the pixel beyond an edge. A stroke reaches half its width past its
    // path, its square caps that times the root of 2, and its miter joins up to the limit.
    double pad = 2;
    if (width) {
        // A miter reaches up to miter_limit half-widths from the joint, so the half-width is
        // scaled by at least miter_limit / 2, and 1.5 covers the root of 2 for square caps. With
        // width 4, limit 10 and the identity transform: miter is 5, and pad = 2 + 2 * 5 * 1.414 ≈
        // 16.1.
        const double miter = style && style->join == LineJoin::Miter ? std::max(1.0, style->miter_limit / 2.0) : 1;
        pad += double(*width) / 2 * std::max(miter, 1.5) * stretch(m);
    }
    reach(l - pad, t - pad, r + pad, b + pad);
}

const Bitmap* RenderTarget::drawn() {
    // For a pixel target mid-draw, every tile is converted first, so the bitmap shows the whole
    // image and not only the tiles drawing reached.
    if (kind_ == Kind::Pixels && drawing_ && bitmap_) {
        convert_tiles(0, 0, tiles_across_, tiles_down_);
        return bitmap_.get();
    }
    // Other kinds, and a pixel target outside a draw, get null.
    return kind_ == Kind::Offscreen ? bitmap_.get() : nullptr;
}

void RenderTarget::DrawTextLayout(TextLayout& layout, PointF at) {
    if (!drawing_ || !finite(at) || !to_device().is_invertible()) return;
    if (kind_ == Kind::Pixels) {
        // The layout's ink bounds, offset by the origin, decide which tiles text can touch; no
        // stroke padding applies.
        const HitRect ink = layout.ink_bounds();
        reach({at.x + ink.x, at.y + ink.y, at.x + ink.x + ink.width, at.y + ink.y + ink.height}, nullptr, nullptr);
    }
    begin_primitive();
    layout.draw(cr_, at.x, at.y);
}

// Shared by every target; only pixel targets add to it.
uint64_t pixels_converted() { return g_pixels_converted; }

void RenderTarget::begin_primitive() {
    const CairoLib* c = cairo_lib();
    // Matrix, antialiasing and operator are set for each primitive, because device_clip and clip
    // pushes leave the context on the identity matrix.
    const cairo_matrix_t m = to_cairo(to_device());
    c->set_matrix(cr_, &m);
    c->set_antialias(cr_, antialias(state_.antialias));
    c->set_operator(cr_, CAIRO_OPERATOR_OVER);
}

bool RenderTarget::within_reach(const RectF& box, const float* width) const {
    double l, t, r, b;
    const Matrix3x2 m = to_device();
    device_box(m, box, &l, &t, &r, &b);
    const double pad = stroke_pad(m, width);
    // The test is strict after the pad is added, so a box whose padded edge lands exactly on
    // ±kReach counts as out of reach.
    return l - pad > -kReach && t - pad > -kReach && r + pad < kReach && b + pad < kReach;
}

template <class Path>
void RenderTarget::paint(const Brush& brush, const float* width, const StrokeStyle* style, bool winding,
                         const RectF& box, bool cut, Path path) {
    // A box that has already been trimmed to the visible area (cut true) skips the range test,
    // since trimming is how a shape out of reach is brought within it.
    if (!drawing_ || !to_device().is_invertible() || (!cut && !within_reach(box, width))) return;
    reach(box, width, style);
    const CairoLib* c = cairo_lib();
    // A brush may take several passes. With more than one band, each band gets its own save and
    // restore, so one band's source and state do not carry into the next.
    const int bands = brush.bands();
    for (int band = 0; band < bands; ++band) {
        if (bands > 1) c->save(cr_);
        begin_primitive();
        // A band that the brush cannot apply, or whose stroke the style rejects, is skipped, but
        // later bands are still tried.
        if (brush.apply(cr_, band) && (!width || apply_stroke(cr_, *width, *style))) {
            // The path is rebuilt for every band, because stroke and fill consume it.
            path();
            if (width) {
                c->stroke(cr_);
            } else {
                c->set_fill_rule(cr_, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
                c->fill(cr_);
            }
        }
        if (bands > 1) c->restore(cr_);
    }
    c->new_path(cr_);
}

void RenderTarget::Clear(ColorF color) {
    if (!drawing_ || !finite(color.r) || !finite(color.g) || !finite(color.b) || !finite(color.a)) return;
    // Clear covers the whole clip, so every tile under it has to be converted; reach cuts these
    // infinite bounds to the clip and the target.
    reach(-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL);
    const CairoLib* c = cairo_lib();
    c->save(cr_);
    // With the identity matrix and the SOURCE operator, the clip area is replaced by the colour,
    // alpha included, instead of being blended over.
    c->identity_matrix(cr_);
    c->set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    // Components are clamped to 0..1; NaN has already been turned away above.
    auto unit = [](float v) { return std::clamp(v, 0.f, 1.f); };
    c->set_source_rgba(cr_, unit(color.r), unit(color.g), unit(color.b), unit(color.a));
    c->paint(cr_);
    c->restore(cr_);
}

void RenderTarget::FillRectangle(const RectF& r, const Brush& brush) {
    // drawing_ is checked here and not only in paint, because the far path calls visible_box,
    // which needs a live context.
    if (!finite(r) || !drawing_) return;
    if (within_reach(r, nullptr)) {
        paint(brush, nullptr, nullptr, true, r, false,
              [&] { cairo_lib()->rectangle(cr_, r.left, r.top, r.width(), r.height()); });
        return;
    }
    // Far past the device (a background, say): only its part over the clip is filled. The cut
    // is made in the drawing's space, so the brush stays where it was placed.
    double l, t, rt, b;
    // The clip is padded by one device pixel, so the antialiased edges of the trimmed rectangle
    // fall outside what shows.
    if (!visible_box(1, &l, &t, &rt, &b)) return;
    const RectF cut{float(std::max<double>(std::min(r.left, r.right), l)),
                    float(std::max<double>(std::min(r.top, r.bottom), t)),
                    float(std::min<double>(std::max(r.left, r.right), rt)),
                    float(std::min<double>(std::max(r.top, r.bottom), b))};
    // A rectangle wholly outside the visible area draws nothing.
    if (cut.right <= cut.left || cut.bottom <= cut.top) return;
    paint(brush, nullptr, nullptr, true, cut, true,
          [&] { cairo_lib()->rectangle(cr_, cut.left, cut.top, cut.width(), cut.height()); });
}

void RenderTarget::DrawRectangle(const RectF& r, const Brush& brush, float width, const StrokeStyle& style) {
    // There is no drawing_ check here because paint makes it.
    if (!finite(r)) return;
    paint(brush, &width, &style, true, r, false,
          [&] { cairo_lib()->rectangle(cr_, r.left, r.top, r.width(), r.height()); });
}

void RenderTarget::FillRoundedRectangle(const RoundedRect& r, const Brush& brush) {
    if (!usable(r)) return;
    // The reach and range tests use the outer rectangle, which contains the rounded shape.
    paint(brush, nullptr, nullptr, true, r.rect, false, [&] { rounded_path(cairo_lib(), cr_, r); });
}

void RenderTarget::DrawRoundedRectangle(const RoundedRect& r, const Brush& brush, float width,
                                        const StrokeStyle& style) {
    if (!usable(r)) return;
    paint(brush, &width, &style, true, r.rect, false, [&] { rounded_path(cairo_lib(), cr_, r); });
}

void RenderTarget::FillEllipse(const Ellipse& e, const Brush& brush) {
    if (!usable(e)) return;
    // The ellipse's bounding box feeds the reach and range tests; for centre (10,10) with radii 4
    // and 2 it runs from (6,8) to (14,12).
    const RectF box{e.point.x - e.radius_x, e.point.y - e.radius_y, e.point.x + e.radius_x, e.point.y + e.radius_y};
    paint(brush, nullptr, nullptr, true, box, false,
          [&] { ellipse_path(cairo_lib(), cr_, e.point.x, e.point.y, e.radius_x, e.radius_y); });
}

void RenderTarget::DrawEllipse(const Ellipse& e, const Brush& brush, float width, const StrokeStyle& style) {
    if (!usable(e)) return;
    const RectF box{e.point.x - e.radius_x, e.point.y - e.radius_y, e.point.x + e.radius_x, e.point.y + e.radius_y};
    paint(brush, &width, &style, true, box, false,
          [&] { ellipse_path(cairo_lib(), cr_, e.point.x, e.point.y, e.radius_x, e.radius_y); });
}

void RenderTarget::DrawLine(PointF from, PointF to, const Brush& brush, float width, const StrokeStyle& style) {
    if (!finite(from) || !finite(to) || !drawing_) return;
    const RectF box{std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y)};
    Point2 a{from.x, from.y}, b{to.x, to.y};
    const StrokeStyle* used = &style;
    StrokeStyle shifted;
    // Only a line out of Cairo's range is trimmed here; a line in range is drawn whole.
    if (!within_reach(box, &width)) {
        // A line far past the device is cut to the part over the clip (widened by what the stroke
        // covers), its dashes shifted by the length cut from its start so they fall where they
        // would have.
        if (!(width > 0) || !finite(width)) return;
        double l, t, rt, bt;
        // The clip is widened by how far the stroke reaches, so the trimmed ends and their caps
        // stay out of view.
        if (!visible_box(stroke_pad(to_device(), &width), &l, &t, &rt, &bt)) return;
        // t0 and t1 bound the parameter from a to b that stays inside the box. Each edge gives its
        // crossing as room / along.
        double t0 = 0, t1 = 1;
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double edges[4][2] = {{-dx, a.x - l}, {dx, rt - a.x}, {-dy, a.y - t}, {dy, bt - a.y}};
        for (const auto& [along, room] : edges) {
            if (along == 0) {
                // A line parallel to an edge, and outside it, misses the box entirely.
                if (room < 0) return;
                continue;
            }
            const double k = room / along;
            // A negative along means the line enters across that edge, so its crossing can only
            // raise t0. A positive along means the line leaves there, lowering t1.
            if (along < 0) t0 = std::max(t0, k);
            else t1 = std::min(t1, k);
        }
        // An empty interval means no part of the line is visible.
        if (t0 >= t1) return;
        if (!style.dashes.empty() && t0 > 0) {
            double period = 0;
            for (float d : style.dashes) period += d;
            shifted = style;
            // The length removed from the start, divided by the width to match dash units: a line
            // of length 1000 trimmed at t0 = 0.25 with width 2 gives 125.
            const double cut = std::hypot(dx, dy) * t0 / width;
            // The offset is wrapped into one period; when the period is zero, the offset is left
            // as it was.
            if (period > 0) shifted.dash_offset = float(std::fmod(style.dash_offset + cut, period));
            used = &shifted;
        }
        // b is moved before a, because both are computed from the original a.
        b = {a.x + dx * t1, a.y + dy * t1};
        a = {a.x + dx * t0, a.y + dy * t0};
    }
    // The box of the segment, trimmed or not, passed with cut true because it was either already
    // in reach or has just been trimmed.
    const RectF span{float(std::min(a.x, b.x)), float(std::min(a.y, b.y)), float(std::max(a.x, b.x)),
                     float(std::max(a.y, b.y))};
    paint(brush, &width, used, true, span, true, [&] {
        const CairoLib* c = cairo_lib();
        c->move_to(cr_, a.x, a.y);
        c->line_to(cr_, b.x, b.y);
    });
}

bool RenderTarget::visible_box(double pad, double* l, double* t, double* r, double* b) {
    Matrix3x2 back;
    // Without an inverse the clip cannot be mapped back, so nothing is treated as visible.
    if (!to_device().invert(&back)) return false;
    double x0, y0, x1, y1;
    device_clip(&x0, &y0, &x1, &y1);
    // The padded clip is mapped back to drawing space. Under a rotation its box exceeds the exact
    // preimage, which only makes the trimmed area larger.
    device_box(back, {float(x0 - pad), float(y0 - pad), float(x1 + pad), float(y1 + pad)}, l, t, r, b);
    return *r > *l && *b > *t;
}

void RenderTarget::FillGeometry(const PathGeometry& g, const Brush& brush) {
    if (!g.is_finite() || g.is_empty()) return;
    // The bounds of the path's points stand in for the shape in the reach and range tests.
    const RectF box = g.point_bounds();
    paint(brush, nullptr, nullptr, g.fill_mode() == FillMode::Winding, box, false, [&] { g.replay(cr_, true); });
}

void RenderTarget::DrawGeometry(const PathGeometry& g, const Brush& brush, float width, const StrokeStyle& style) {
    if (!g.is_finite() || g.is_empty()) return;
    const RectF box = g.point_bounds();
    // The winding flag plays no part in a stroke; only FillGeometry uses the geometry's fill mode.
    paint(brush, &width, &style, true, box, false, [&] { g.replay(cr_, false); });
}

// Leaves the matrix at identity so the extents come out in device pixels; begin_primitive sets it
// again before the next primitive.
void RenderTarget::device_clip(double* x0, double* y0, double* x1, double* y1) {
    const CairoLib* c = cairo_lib();
    c->identity_matrix(cr_);
    c->clip_extents(cr_, x0, y0, x1, y1);
}

// Every push saves and counts, even when the box is empty or unusable, so each push is undone by
// exactly one pop_clip.
bool RenderTarget::push_box(const RectF& r, bool usable, AntialiasMode mode) {
    const CairoLib* c = cairo_lib();
    c->save(cr_);
    ++clips_;
    double x0, y0, x1, y1;
    device_clip(&x0, &y0, &x1, &y1);
    // Clears the path, so the clip below is exactly this box, or nothing at all when no box is
    // added.
    c->new_path(cr_);
    c->set_antialias(cr_, antialias(mode));
    const Matrix3x2 m = to_device();
    bool open = false;
    if (usable && m.is_invertible()) {
        double l, t, rt, b;
        device_box(m, r, &l, &t, &rt, &b);
        // An aliased clip snaps to whole pixels, so a box from 10.4 to 20.6 clips from 10 to 21.
        if (mode == AntialiasMode::Aliased) l = std::round(l), t = std::round(t), rt = std::round(rt), b = std::round(b);
        // Kept within the clip already in force, so no coordinate is out of Cairo's range.
        l = std::max(l, x0), t = std::max(t, y0), rt = std::min(rt, x1), b = std::min(b, y1);
        open = rt > l && b > t;
        // When no box is added, clipping to the empty path hides everything until the matching
        // pop.
        if (open) c->rectangle(cr_, l, t, rt - l, b - t);
    }
    c->clip(cr_);
    return open;
}

void RenderTarget::PushAxisAlignedClip(const RectF& r, AntialiasMode mode) {
    if (drawing_) push_box(r, finite(r), mode);
}

void RenderTarget::PushLayer(const LayerParameters& layer) {
    if (!drawing_) return;
    const RectF& r = layer.content_bounds;
    // Infinite bounds are allowed: the box is computed in doubles and cut to the clip in force.
    const bool usable = !std::isnan(r.left) && !std::isnan(r.top) && !std::isnan(r.right) && !std::isnan(r.bottom);
    const bool open = push_box(r, usable, AntialiasMode::PerPrimitive);
    // An empty layer, or one without a mask, needs nothing more; the clip from push_box stays.
    if (!open || !layer.mask) return;
    const CairoLib* c = cairo_lib();
    const PathGeometry& mask = *layer.mask;
    // The mask's own transform applies first and the drawing transform after it, the same
    // left-to-right order used for the bitmap matrices below.
    const Matrix3x2 mask_to_device = layer.mask_transform * to_device();
    if (!mask.is_finite() || !mask_to_device.is_invertible()) {
        // An unusable mask hides the whole layer: clipping to an empty path removes everything.
        c->new_path(cr_);
        c->clip(cr_);
        return;
    }
    const cairo_matrix_t cm = to_cairo(mask_to_device);
    c->set_matrix(cr_, &cm);
    c->set_antialias(cr_, antialias(layer.mask_antialias));
    c->set_fill_rule(cr_, mask.fill_mode() == FillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    mask.replay(cr_, true);
    // The mask clip intersects the box clip inside the same save, so a single pop removes both.
    c->clip(cr_);
}

bool RenderTarget::pop_clip() {
    // Returns false when there is nothing to pop, which ends EndDraw's loop.
    if (!drawing_ || clips_ == 0) return false;
    cairo_lib()->restore(cr_);
    --clips_;
    return true;
}

void RenderTarget::DrawBitmap(const Bitmap& bitmap, const RectF& dest, float opacity, Interpolation interpolation,
                              const RectF* source) {
    RectF area;
    if (!drawing_ || !finite(dest) || !finite(opacity) || !source_area(bitmap, source, &area)) return;
    // Destination to source pixels; a flat destination maps nothing.
    const Matrix3x2 to_dest = Matrix3x2::translation(-area.left, -area.top) *
                              Matrix3x2::scale(dest.width() / area.width(), dest.height() / area.height()) *
                              Matrix3x2::translation(dest.left, dest.top);
    Matrix3x2 to_source;
    // A flat destination, with zero width or height, has no inverse, so nothing is drawn.
    if (!to_device().is_invertible() || !to_dest.invert(&to_source)) return;
    reach(dest, nullptr, nullptr);
    const CairoLib* c = cairo_lib();
    begin_primitive();
    cairo_pattern_t* p = c->pattern_create_for_surface(bitmap.surface());
    const cairo_matrix_t pm = to_cairo(to_source);
    c->pattern_set_matrix(p, &pm);
    c->pattern_set_filter(p, to_cairo(interpolation));
    // PAD repeats the edge pixels, so filtering at the destination's border does not fade to
    // transparent.
    c->pattern_set_extend(p, CAIRO_EXTEND_PAD);
    c->save(cr_);
    c->new_path(cr_);
    // Clipping to dest keeps the padded pattern from covering the whole clip.
    c->rectangle(cr_, dest.left, dest.top, dest.width(), dest.height());
    c->clip(cr_);
    c->set_source(cr_, p);
    c->paint_with_alpha(cr_, std::clamp(opacity, 0.f, 1.f));
    c->restore(cr_);
    c->pattern_destroy(p);
}

void RenderTarget::DrawImage(const Bitmap& bitmap, PointF offset, Interpolation interpolation, const RectF* source) {
    RectF area;
    if (!finite(offset) || !source_area(bitmap, source, &area)) return;
    // The destination has the source area's size at offset, so the image is drawn one to one.
    DrawBitmap(bitmap, {offset.x, offset.y, offset.x + area.width(), offset.y + area.height()}, 1, interpolation,
               &area);
}

void RenderTarget::DrawBitmapPerspective(const Bitmap& bitmap, const RectF& source, const PointF (&corners)[4]) {
    RectF area;
    const Matrix3x2 m = to_device();
    // The corners are given in drawing space and mapped to the device first, so the perspective
    // math runs on device pixels.
    if (!drawing_ || !source_area(bitmap, &source, &area) || !m.is_invertible()) return;
    PointF device[4];
    for (int i = 0; i < 4; ++i) {
        if (!finite(corners[i])) return;
        device[i] = m.transform(corners[i]);
    }
    Projective forward, back;
    // back maps device pixels to the unit square, where u and v choose the source position.
    if (!forward.from_corners(device) || !forward.invert(&back)) return;
    // Only the pixels inside both the quadrilateral's box and the clip are computed.
    double x0, y0, x1, y1;
    device_clip(&x0, &y0, &x1, &y1);
    double l = device[0].x, t = device[0].y, r = l, b = t;
    for (PointF p : device) l = std::min<double>(l, p.x), t = std::min<double>(t, p.y), r = std::max<double>(r, p.x),
                            b = std::max<double>(b, p.y);
    // The box is cut to the device clip before the int32 conversion, so huge corner coordinates do
    // not overflow the cast.
    const int32_t ix0 = int32_t(std::floor(std::max(l, x0))), iy0 = int32_t(std::floor(std::max(t, y0)));
    const int32_t ix1 = int32_t(std::ceil(std::min(r, x1))), iy1 = int32_t(std::ceil(std::min(b, y1)));
    if (ix1 <= ix0 || iy1 <= iy0) return;
    // Tiles under the whole box are converted, because the bitmap built below is painted over all
    // of it.
    reach(ix0, iy0, ix1, iy1);
    std::unique_ptr<Bitmap> out = Bitmap::create(ix1 - ix0, iy1 - iy0);
    if (!out) return;
    const uint8_t* in = bitmap.data();
    const int32_t in_stride = bitmap.stride();
    uint8_t* to = out->data();
    const auto& h = back.m;
    for (int32_t y = iy0; y < iy1; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(to + int64_t(y - iy0) * out->stride());
        const double py = y + 0.5;
        for (int32_t x = ix0; x < ix1; ++x) {
            const double px = x + 0.5;
            const double w = h[2][0] * px + h[2][1] * py + h[2][2];
            // A zero w lies on the line that maps to infinity; that pixel is skipped.
            if (w == 0) continue;
            const double u = (h[0][0] * px + h[0][1] * py + h[0][2]) / w;
            const double v = (h[1][0] * px + h[1][1] * py + h[1][2]) / w;
            // Pixels whose centre falls outside the quadrilateral are not written.
            if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) continue;
            // u and v in 0..1 scale across the source area; u = 0.5 on an area from 0 to 100
            // samples at x = 50.
            row[x - ix0] = sample(in, in_stride, area, area.left + u * area.width(), area.top + v * area.height());
        }
    }
    // Cairo is told about the direct writes before the bitmap is used as a source.
    out->mark_dirty();
    const CairoLib* c = cairo_lib();
    c->save(cr_);
    // The identity matrix is set because the bitmap is already in device pixels, placed at (ix0,
    // iy0).
    c->identity_matrix(cr_);
    c->set_operator(cr_, CAIRO_OPERATOR_OVER);
    c->set_source_surface(cr_, out->surface(), ix0, iy0);
    c->paint(cr_);
    c->restore(cr_);
}

}  // namespace nuv::host::gfx
