/*
 * Implements image!, the pixel grid. An image cell keeps, in word 2, a small byte buffer that
 * holds a registry slot number, and in word 3 the height shifted 16 bits and or-ed with the width;
 * the head is the current pixel index. The slot points to a pixel record made and released through
 * the imaging hooks, and its pixels are read and written with `get` and `set`. Outward values use
 * R.G.B.T tuples, where T is 255 minus the stored alpha byte, while the record keeps alpha in the
 * top byte. `init` must run before any image is made, as it sets the registry kind that
 * `make_over` uses.
 */
#include "runtime/datatypes/image.h"

#include <algorithm>
#include <cstring>

#include "runtime/collector.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/handles.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace nuv::image {

using T = TypeId;

namespace {

// Set by `init`; `make_over` gives it to each new slot.
int32_t g_kind = 0;  // the registry kind "image"
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

// Reads the slot number stored at the start of the image's byte buffer.
int32_t slot_in(NodeId node) {
    int32_t slot;
    std::memcpy(&slot, memory::buf(node)->offset_ptr(), sizeof slot);
    return slot;
}

// The cell becomes an image over the record: the slot's buffer is made first, since it may
// collect, and only then does the record enter the registry. A record with no pixels is freed.
Cell* make_over(Cell* cell, Record* record, NodeId node) {
    // For example, 640x480 gives 480 << 16 | 640.
    const uint32_t size = static_cast<uint32_t>(record->height) << 16 | static_cast<uint32_t>(record->width);
    // A record with no pixels gets no node and no slot, so `record_of` answers null for the image.
    if (count(record) == 0) {
        hooks::g_imaging.release(record);
        *cell = Cell{static_cast<uint32_t>(T::Image), 0, 0, size};
        return cell;
    }
    const int32_t slot = handles::alloc(record, static_cast<uint32_t>(g_kind));
    memory::SeriesBuf* b = memory::buf(node);
    std::memcpy(b->offset_ptr(), &slot, sizeof slot);
    // The buffer's tail is set to hold exactly the one slot number.
    b->tail = b->offset + sizeof slot;
    *cell = Cell{static_cast<uint32_t>(T::Image), 0, node, size};
    return cell;
}

// No pixels means no buffer: the node is 0.
NodeId slot_buffer(int64_t pixel_count) { return pixel_count ? memory::alloc_bytes(sizeof(int32_t)) : 0; }

// Sides above the limit are refused; negative sides count as 0.
int32_t side(int32_t n, const Cell* shown) {
    if (n > kMaxSide) fire(Err::InvalidArg, shown);
    return std::max(n, 0);
}

// R.G.B.T (T = 255 - A; a three-byte tuple is opaque) as a packed pixel.
uint32_t argb_of_tuple(const Cell* t) {
    const uint32_t a = 255u - (tuple::size_of(t) > 3 ? tuple::byte_at(t, 3) : 0);
    return a << 24 | uint32_t{tuple::byte_at(t, 0)} << 16 | uint32_t{tuple::byte_at(t, 1)} << 8 |
           tuple::byte_at(t, 2);
}

// An integer! as four packed bytes, lowest first, in the roles of R, G, B, T.
uint32_t argb_of_integer(const Cell* n) {
    // For example, 0x00332211 gives R 0x11, G 0x22, B 0x33 and T 0, which is 0xFF112233.
    const auto v = static_cast<uint32_t>(cell::get_int(n));
    const uint32_t a = 255u - (v >> 24);
    return a << 24 | (v & 0xFF) << 16 | (v >> 8 & 0xFF) << 8 | (v >> 16 & 0xFF);
}

// The absolute pixel index of an integer! or pair! index relative to the head; `flag` is set
// for a pair outside the image, a clamped result or an offset of 0.
int64_t offset(const Cell* image, const Cell* index, int32_t base, bool* flag) {
    // `base` is 1 for `at` and `pick`, and 0 for `skip`. A pair is x by y in row-major order. On a
    // 10-wide image at head 0, the pair 3x2 with base 1 gives n = 13 and index 12, which is column
    // 2 of row 1.
    const int64_t w = width_of(image), h = height_of(image);
    int64_t n;
    if (cell::is(index, T::Pair)) {
        const int64_t x = pair::x_of(index), y = pair::y_of(index);
        n = base == 1 && y > 0 ? (y - 1) * w + x : y * w + x;
        if (base == 1 ? (x < 1 || y < 1 || x > w || y > h) : (x < 0 || y < 0 || x >= w || y >= h))
            *flag = true;
    } else if (cell::is(index, T::Integer)) {
        n = cell::get_int(index);
    } else {
        fire(Err::InvalidArg, index);
    }
    // A non-positive index with base 1 counts from 0, so 0 stays at the head and -1 is the pixel
    // before it.
    if (base == 1 && n <= 0) base = 0;
    if (n == 0) *flag = true;
    const int64_t at = int64_t{cell::head(image)} + n - base;
    // The result lies in 0 through width×height; for example, head 0 with -5 is clamped to 0 and
    // flagged.
    const int64_t clamped = std::clamp<int64_t>(at, 0, w * h);
    if (clamped != at) *flag = true;
    return clamped;
}

// The head at the tail means none, as does an index that pick refuses.
int64_t pick_position(const Cell* image, const Cell* index) {
    // Answers -1 for any flagged index or for a position at or past the pixel count.
    bool flag = false;
    const int64_t at = offset(image, index, 1, &flag);
    return flag || at >= count_of(image) ? -1 : at;
}

// Writes a newline and then four spaces for each level.
void emit_lines(Cell* buffer, int32_t level, int32_t* budget) {
    *budget = string::emit(buffer, "\n", *budget);
    for (int32_t i = 0; i < level; i++) *budget = string::emit(buffer, "    ", *budget);
}

}  // namespace

NodeId reserve(int64_t pixel_count) { return slot_buffer(pixel_count); }
Cell* adopt(Cell* cell, Record* record, NodeId slot) { return make_over(cell, record, slot); }

// Answers null for an image with no pixels, whose node is 0.
Record* record_of(const Cell* c) {
    if (!c->w2) return nullptr;
    return static_cast<Record*>(handles::slot(slot_in(c->w2))->pointer);
}

Cell* make_filled(Cell* cell, int32_t width, int32_t height, uint32_t argb) {
    // The slot buffer is made before the imaging hook creates the record, the order that
    // `make_over` relies on.
    const NodeId node = slot_buffer(int64_t{width} * height);
    return make_over(cell, hooks::g_imaging.create(width, height, argb), node);
}

void pixel_tuple(const Cell* image, int64_t index, Cell* out) {
    // An index outside the pixels sets none.
    if (index < 0 || index >= count_of(image)) {
        none::set(out);
        return;
    }
    const uint32_t p = get(record_of(image), index);
    // The tuple's bytes are packed lowest first, so 0x80FF0000 becomes 255.0.0.127.
    const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF, t = 255 - (p >> 24);
    tuple::set(out, 4, r | g << 8 | b << 16 | t << 24, 0, 0);
}

Cell* to_binary(const Cell* image, Channels kind, Cell* out) {
    // The image cell is held by value, since `make_at` allocates.
    const Cell held = *image;
    const int64_t n = count_of(&held);
    // Alpha gives 1 byte per pixel, Rgb 3 and Argb 4. Alpha is written as transparency, Rgb in R,
    // G, B order, and Argb as the record's four bytes in memory order.
    const size_t per = kind == Channels::Alpha ? 1 : kind == Channels::Rgb ? 3 : 4;
    binary::make_at(out, static_cast<size_t>(n) * per);
    // With no pixels, an empty binary is answered without reading any record.
    if (!n) return out;
    const Record* r = record_of(&held);
    memory::SeriesBuf* b = memory::buf(cell::node(out));
    uint8_t* to = b->offset_ptr();
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* p = r->data + i * 4;
        switch (kind) {
        case Channels::Alpha: *to++ = static_cast<uint8_t>(255 - p[3]); break;
        case Channels::Rgb:
            *to++ = p[2];
            *to++ = p[1];
            *to++ = p[0];
            break;
        case Channels::Argb: std::memcpy(to, p, 4); to += 4; break;
        }
    }
    b->tail = b->offset + static_cast<size_t>(n) * per;
    return out;
}

void from_value(const Cell* image, const Cell* value, Channels kind) {
    Record* r = record_of(image);
    const int64_t n = count_of(image);
    if (cell::is(value, T::Binary)) {
        // A binary fills only as many pixels as it has bytes for. Rgb takes three bytes a pixel,
        // so 7 bytes fill 2 pixels. Argb copies min(pixels × 4, length) raw bytes.
        if (!r) return;
        const uint8_t* from = binary::rs_head(value);
        const int64_t have = binary::rs_length(value);
        switch (kind) {
        case Channels::Alpha:
            for (int64_t i = 0; i < std::min(n, have); i++) r->data[i * 4 + 3] = static_cast<uint8_t>(255 - from[i]);
            break;
        case Channels::Rgb:
            for (int64_t i = 0; i < std::min(n, have / 3); i++) {
                r->data[i * 4] = from[i * 3 + 2];
                r->data[i * 4 + 1] = from[i * 3 + 1];
                r->data[i * 4 + 2] = from[i * 3];
            }
            break;
        case Channels::Argb: std::memcpy(r->data, from, static_cast<size_t>(std::min(n * 4, have))); break;
        }
        return;
    }
    uint32_t argb;
    if (cell::is(value, T::Tuple)) argb = argb_of_tuple(value);
    else if (cell::is(value, T::Integer)) argb = argb_of_integer(value);
    else fire(Err::InvalidArg, value);
    // The value's type is checked before this test, so an image with no pixels still rejects a bad
    // value.
    if (!r) return;
    for (int64_t i = 0; i < n; i++) {
        const uint32_t was = get(r, i);
        switch (kind) {
        case Channels::Alpha: {
            // The first component is the transparency for a tuple, the lowest byte for an integer.
            const uint32_t t = cell::is(value, T::Tuple) ? tuple::byte_at(value, 0)
                                                        : static_cast<uint32_t>(cell::get_int(value)) & 0xFF;
            set(r, i, (was & 0x00FFFFFF) | (255 - t) << 24);
            break;
        }
        // Rgb keeps each pixel's alpha, and Argb replaces the whole pixel.
        case Channels::Rgb: set(r, i, (was & 0xFF000000) | (argb & 0x00FFFFFF)); break;
        case Channels::Argb: set(r, i, argb); break;
        }
    }
}

bool has_more(const Cell* image) { return cell::head(image) < count_of(image); }

// ---- make and to ----

Cell* make(Cell* proto, Cell* spec, TypeId type) {
    // A pair makes an opaque white image of that size, a block is read as [size rgb-or-fill
    // alpha], and anything else goes to `to`.
    switch (cell::type_of(spec)) {
    case T::Pair: {
        const int32_t w = side(pair::x_of(spec), spec), h = side(pair::y_of(spec), spec);
        return make_filled(proto, w, h, kOpaqueWhite);
    }
    case T::Block: break;
    default: return to(proto, spec, type);
    }
    const Cell given = *spec;
    const int32_t items = block::rs_length(&given);
    // An empty block copies an image prototype; for any other prototype it raises invalid-arg.
    if (items == 0) {
        if (cell::is(proto, T::Image)) return copy(proto, proto, nullptr, false, nullptr);
        fire(Err::InvalidArg, &given);
    }
    // Up to three items are copied out before any allocation.
    Cell held[3];
    const int32_t used = std::min(items, 3);
    std::copy_n(block::rs_head(const_cast<Cell*>(&given)), used, held);
    if (!cell::is(&held[0], T::Pair)) fire(Err::InvalidArg, &held[0]);
    if (used > 1 && !cell::is(&held[1], T::Binary) && !cell::is(&held[1], T::Tuple))
        fire(Err::InvalidArg, &held[1]);
    // The third item, an alpha binary, is applied only when the second item is an RGB binary.
    if (used > 2 && !cell::is(&held[2], T::Binary)) fire(Err::InvalidArg, &held[2]);
    const int32_t w = side(pair::x_of(&held[0]), &held[0]), h = side(pair::y_of(&held[0]), &held[0]);
    const uint32_t fill = used > 1 && cell::is(&held[1], T::Tuple) ? argb_of_tuple(&held[1]) : kOpaqueWhite;
    Cell* made = make_filled(proto, w, h, fill);
    if (used > 1 && cell::is(&held[1], T::Binary)) {
        from_value(made, &held[1], Channels::Rgb);
        if (used > 2) from_value(made, &held[2], Channels::Alpha);
    }
    return made;
}

Cell* to(Cell* proto, Cell* spec, TypeId) {
    // Another image is copied whole from index 0, whatever its head.
    if (cell::is(spec, T::Image)) {
        const Cell source = *spec;
        Cell whole = source;
        cell::set_head(&whole, 0);
        return copy(&whole, proto, nullptr, false, nullptr);
    }
    // An object becomes an image only through the faces hook, when one is set and it succeeds.
    if (cell::is(spec, T::Object) && hooks::g_faces.to_image) {
        const Cell face = *spec;
        if (hooks::g_faces.to_image(&face, proto)) return proto;
    }
    integer::fire_with_type(Err::BadToArg, T::Image, spec);
}

// ---- Text ----

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    // Forms the mold without the `make image!` wrapper and on one line.
    return mold(value, buffer, true, false, true, part, budget, 0);
}

// The pixels are read from the record, which no append can move; the value is copied first,
// since an append may move the buffer that holds it.
int32_t mold(Cell* value, Cell* buffer, bool only, bool, bool flat, Cell* part, int32_t budget,
             int32_t indent) {
    const Cell image = *value;
    const bool limited = part != nullptr;
    if (!only) budget = string::emit(buffer, "make image! [", budget);
    budget = string::emit(buffer, integer::to_cstr(width_of(&image)), budget);
    budget = string::emit(buffer, "x", budget);
    budget = string::emit(buffer, integer::to_cstr(height_of(&image)), budget);
    const Record* r = record_of(&image);
    if (!r) {
        budget = string::emit(buffer, " #{}", budget);
        return only ? budget : string::emit(buffer, "]", budget);
    }
    // Printing starts at the head, clamped to the pixel count.
    const int64_t from = std::min<int64_t>(cell::head(&image), count_of(&image));
    const int64_t n = count_of(&image) - from;
    const int32_t level = indent + 1;
    // True from 8 pixels up, since 8 × 4 > 30. Without /flat, such data opens on a new line,
    // breaks every 10 pixels and closes on its own line.
    const bool long_data = n * 4 > 30;
    // One section, the text of each pixel from `hex`; false when the part
    // budget ran out.
    const auto section = [&](auto hex) {
        budget = string::emit(buffer, " #{", budget);
        if (!flat && long_data) emit_lines(buffer, level, &budget);
        for (int64_t i = 0; i < n; i++) {
            budget = string::emit(buffer, hex(get(r, from + i)), budget);
            // The part budget is checked only when /part is given; running out ends the mold at
            // once.
            if (limited && budget <= 0) return false;
            if (!flat && (i + 1) % 10 == 0 && i + 1 < n) emit_lines(buffer, level, &budget);
        }
        if (!flat && long_data) emit_lines(buffer, level - 1, &budget);
        budget = string::emit(buffer, "}", budget);
        return true;
    };
    char text[8];
    const bool whole = section([&text](uint32_t p) {
        // The first two hex digits, the alpha byte, are skipped, so 0xFF102030 prints as 102030.
        std::memcpy(text, string::int_to_hex(static_cast<int32_t>(p), false) + 2, 6);
        text[6] = 0;
        return text;
    });
    if (!whole) return budget;
    bool opaque = true;
    // An alpha section, of transparency bytes, is written only when some pixel's alpha byte is not
    // 255.
    for (int64_t i = 0; i < n && opaque; i++) opaque = (get(r, from + i) >> 24) == 255;
    if (!opaque && !section([](uint32_t p) { return string::byte_to_hex(static_cast<uint8_t>(255 - (p >> 24))); }))
        return budget;
    return only ? budget : string::emit(buffer, "]", budget);
}

// ---- Access ----

const Cell* path_access(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*,
                        int32_t, bool, bool, bool, bool) {
    // An integer or pair selects a pixel: read with `pick`, or set with `poke` when a value is
    // given.
    if (cell::is(element, T::Integer) || cell::is(element, T::Pair)) {
        if (!value) return pick(parent, 0, element);
        return poke(parent, 0, value, element);
    }
    if (cell::is(element, T::Word)) {
        const SymId sym = symbol::resolve(word::symbol_of(element));
        const auto is = [sym](SymId s) { return sym == symbol::resolve(s); };
        // `size` answers width x height and cannot be set.
        if (is(words::sym::size)) {
            if (value) fire(Err::InvalidPath, path, element);
            return pair::push(width_of(parent), height_of(parent));
        }
        Channels kind;
        if (is(words::sym::rgb)) kind = Channels::Rgb;
        else if (is(words::sym::alpha)) kind = Channels::Alpha;
        else if (is(words::sym::argb)) kind = Channels::Argb;
        else fire(Err::InvalidPath, path, element);
        // Reading a channel answers a new binary from `to_binary`.
        if (!value) {
            Cell* out = stack::push(none::shared());
            return to_binary(parent, kind, out);
        }
        const Cell image = *parent;
        Cell given = *value;
        if (cell::is(&given, T::Binary)) cell::set_head(&given, 0);  // fills read from the first byte
        // The notice is made before the pixels change, and `done` is called after them.
        const ownership::Notice notice(&image, words::w::poke, &given, cell::head(&image), 0);
        from_value(&image, &given, kind);
        notice.done(words::w::poked);
        return value;
    }
    fire(Err::InvalidPath, path, element);
}

const Cell* pick(Cell* series, int32_t index, Cell* index_arg) {
    Cell shown;
    if (index_arg) shown = *index_arg;
    else integer::set(&shown, index);
    // Uses the index cell when one is given; otherwise it uses the integer index.
    const int64_t at = pick_position(series, &shown);
    Cell* out = stack::push(none::shared());
    pixel_tuple(series, at, out);
    return out;
}

Cell* poke(Cell* series, int32_t index, Cell* value, Cell* index_arg) {
    Cell shown;
    if (index_arg) shown = *index_arg;
    else integer::set(&shown, index);
    const int64_t at = pick_position(series, &shown);
    // Poking refuses any position that `pick` would answer none for, and any value that is not a
    // tuple.
    if (at < 0) fire(Err::OutOfRange, &shown);
    if (!cell::is(value, T::Tuple)) fire(Err::InvalidArg, value);
    const Cell image = *series;
    const Cell given = *value;
    const ownership::Notice notice(&image, words::w::poke, &given, static_cast<int32_t>(at), 1);
    set(record_of(&image), at, argb_of_tuple(&given));
    notice.done(words::w::poked);
    return value;
}

int32_t compare(Cell* a, Cell* b, CompareOp op) {
    if (!cell::is(b, T::Image)) return kNotComparable;
    // Same-position means the same buffer node, the same size and the same head.
    const bool same_position = a->w2 == b->w2 && a->w3 == b->w3 && cell::head(a) == cell::head(b);
    // For `same`, identity alone decides.
    if (op == CompareOp::Same) return same_position ? 0 : -1;
    const auto code = static_cast<int32_t>(op);
    // For the listed operations, images order first by pixel count and then by the raw bytes of
    // their whole records, whatever their heads.
    if (same_position && code <= 2) return 0;
    if (code > 2 && code != 7 && code != 8 && code != 12) return kNotComparable;
    const int64_t x = count_of(a), y = count_of(b);
    if (x != y) return x < y ? -1 : 1;
    // Two images with no pixels have no records, so they are equal here.
    if (x == 0) return 0;
    const int c = std::memcmp(record_of(a)->data, record_of(b)->data, static_cast<size_t>(x) * 4);
    return (c > 0) - (c < 0);
}

// ---- Navigation ----

void at() {
    // `at` is 1-based and clamped to the image.
    Cell* image = stack::arg(0);
    bool flag = false;
    cell::set_head(image, static_cast<int32_t>(offset(image, stack::arg(1), 1, &flag)));
}

void skip() {
    Cell* image = stack::arg(0);
    bool flag = false;
    // `skip` counts from the head with base 0, also clamped.
    cell::set_head(image, static_cast<int32_t>(offset(image, stack::arg(1), 0, &flag)));
}

void next() {
    Cell* image = stack::arg(0);
    // `next` stops at the tail.
    if (cell::head(image) < count_of(image)) cell::set_head(image, cell::head(image) + 1);
}

// Moves the head to the pixel count.
void tail() { cell::set_head(stack::arg(0), count_of(stack::arg(0))); }
// Answers whether the head is at or past the pixel count.
void is_tail() { logic::set(stack::arg(0), !has_more(stack::arg(0))); }
// Answers the pixel count from `count_of`.
int32_t length(Cell* value) { return count_of(value); }

// ---- Editing ----

Cell* change(Cell* series, Cell* value, int32_t part, bool, int32_t dup) {
    // Only a single change without /part is done; `dup` above 1 or any /part raises not-done.
    if (dup > 1 || part >= 0) fire(Err::NotDone);
    Cell image = *series;
    const int32_t head = cell::head(&image);
    if (cell::is(value, T::Tuple)) {
        const Cell given = *value;
        // A tuple replaces the pixel at the head and moves the head one past it; a head at the
        // tail raises out-of-range.
        if (head >= count_of(&image)) fire(Err::OutOfRange, &given);
        // The "changed" notice is sent only when the first check answered true.
        const bool told = ownership::check(&image, words::w::change, &given, head, 1);
        set(record_of(&image), head, argb_of_tuple(&given));
        if (told) ownership::check(&image, words::w::changed, &given, head, 1);
        cell::set_head(series, head + 1);
        return series;
    }
    // Any value other than a tuple or an image raises invalid-type.
    if (!cell::is(value, T::Image)) integer::fire_with_type(Err::InvalidType, cell::type_of(value));
    const Cell source = *value;
    const int32_t w = width_of(&image), h = height_of(&image);
    // An image value is pasted with its top-left corner at the head's column and row, clipped at
    // the right and bottom edges. At the tail, or from an image with no pixels, nothing changes.
    if (head >= count_of(&image) || !record_of(&source)) return series;
    const int32_t col = head % w, row = head / w;
    const int32_t cols = std::min(width_of(&source), w - col);
    const int32_t rows = std::min(height_of(&source), h - row);
    const bool told = ownership::check(&image, words::w::change, &source, head, 1);
    Record* to = record_of(&image);
    const Record* from = record_of(&source);
    for (int32_t y = 0; y < rows; y++)
        std::memmove(to->data + (int64_t{row + y} * w + col) * 4,
                     from->data + int64_t{y} * from->width * 4, size_t(cols) * 4);
    if (told) ownership::check(&image, words::w::changed, &source, head, cols * rows);
    // The new head follows the last pasted row. On a 10×10 image at head 23, a 4×3 source covers
    // columns 3–6 of rows 2–4, and the head becomes 47.
    cell::set_head(series, (row + rows - 1) * w + std::min(col + width_of(&source), w));
    return series;
}

// Answers a new image cropped out of this one. With no /part it is the whole image at head 0, or
// otherwise the rectangle from the head's column and row to the right and bottom edges.
Cell* copy(Cell* series, Cell* result, Cell* part, bool, Cell*) {
    const Cell image = *series;
    const int32_t w = width_of(&image), h = height_of(&image);
    if (w <= 0 || h <= 0) return make_filled(result, 0, 0, kOpaqueWhite);
    const int32_t head = std::min(cell::head(&image), w * h);
    const int32_t c = head % w, r = head / w;
    int32_t x = c, y = r, cw = 0, ch = 0;
    if (!part) {
        if (head == 0) {
            cw = w;
            ch = h;
        } else {
            cw = w - c;
            ch = h - r;
        }
    } else if (cell::is(part, T::Pair)) {
        const int32_t pw = pair::x_of(part), ph = pair::y_of(part);
        // A positive pair is a size, clipped at the edges.
        if (pw > 0 && ph > 0 && head < w * h) {
            cw = std::min(pw, w - c);
            ch = std::min(ph, h - r);
        } else if (pw < 0 && ph < 0 && head > 0) {
            // The rectangle that ends at the head.
            const int32_t col = c == 0 ? w : c;
            const int32_t row = r < h ? r + 1 : r;
            cw = static_cast<int32_t>(std::min(-int64_t{pw}, int64_t{col}));
            x = col - cw;
            ch = static_cast<int32_t>(std::min(-int64_t{ph}, int64_t{row}));
            y = row - ch;
        }
    } else if (cell::is(part, T::Image)) {
        // Another image must share this one's node and size. The rectangle then spans between the
        // two heads: heads 12 and 35 on a 10-wide image give 3x2 at 2x1.
        if (part->w2 != image.w2 || part->w3 != image.w3)
            fire(Err::InvalidRefineArg, &words::w::part, part);
        const int32_t other = std::min(cell::head(part), w * h);
        const int32_t a = std::min(head, other), b = std::max(head, other);
        x = a % w;
        y = a / w;
        cw = b % w - x;
        ch = b / w - y;
    } else if (cell::is(part, T::Integer)) {
        fire(Err::NotDone);
    } else {
        fire(Err::InvalidRefineArg, &words::w::part, part);
    }
    // An empty rectangle makes an image of 0x0.
    if (cw <= 0 || ch <= 0) return make_filled(result, 0, 0, kOpaqueWhite);
    const NodeId node = slot_buffer(int64_t{cw} * ch);
    return make_over(result, hooks::g_imaging.crop(record_of(&image), x, y, cw, ch), node);
}

void mark(const Cell* value) {
    // An image with no pixels holds nothing to mark; otherwise both the slot buffer and its
    // registry slot are kept alive.
    if (!value->w2) return;
    collector::mark_bytes(value->w2);
    collector::mark_slot(slot_in(value->w2));
}

constexpr TypeRecord kRecord{
    .id = TypeId::Image,
    .parent = TypeId::Series,
    .name = "image!",
    .make = image::make,
    .random = kNotSupported,
    .reflect = kNotSupported,
    .to = image::to,
    .form = image::form,
    .mold = image::mold,
    .path_access = image::path_access,
    .compare = image::compare,
    .at = image::at,
    .change = image::change,
    .clear = kNotSupported,
    .copy = image::copy,
    .length_q = image::length,
    .move = kNotSupported,
    .next = image::next,
    .pick = image::pick,
    .poke = image::poke,
    .remove = kNotSupported,
    .reverse = kNotSupported,
    .skip = image::skip,
    .tail = image::tail,
    .tail_q = image::is_tail,
    .take = kNotSupported,
    .mark = image::mark,
};

void init() {
    registry::register_type(kRecord);
    // Sets the kind that every later image slot uses, with the imaging hook's release as its
    // finaliser.
    g_kind = handles::register_kind("image", hooks::g_imaging.release);
}

}  // namespace nuv::image
