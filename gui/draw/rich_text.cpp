// Rich text: a face's text laid out with its format, paragraph flags, font colour and line
// styles and the runs of its `data`; the layout kept in `handles` for a rich-text face; backdrops
// painted under a drawn layout; and the metric questions. Positions are characters.
#include "gui/draw/rich_text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gui/backend/colours.h"
#include "gui/backend/fonts.h"
#include "gui/backend/names.h"
#include "gui/backend/text_formats.h"
#include "gui/draw/text_styles.h"
#include "gui/draw/walk.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/handles.h"

namespace nuv::gui::draw {

namespace {

using T = TypeId;
namespace face = backend::face;
using backend::kFacetData;
using backend::kFacetFont;
using backend::kFacetHandles;
using backend::kFacetLineSpacing;
using backend::kFacetPara;
using backend::kFacetSize;
using backend::kFacetTabs;
using backend::kFacetText;
using backend::kFacetType;

// Paragraph flags of a face without a para object.
constexpr uint32_t kRichTextFlags = backend::kAlignWrap;

// Layout ids start at 1 and are handed out in construction order. g_layouts counts live
// TextLayoutObjects: the constructor raises it, the destructor lowers it, and text_layout_count
// reports it.
uint32_t g_next_layout_id = 1;
int32_t g_layouts = 0;
// The record faces without a window are laid out for, freed when the process ends.
struct SharedRecord {
    // Stays 0 until shared_text_record first makes a record. At exit the destructor looks the
    // record up by this id and frees it.
    uint32_t id = 0;
    ~SharedRecord() { backend::free_render_target(backend::find_render_target(id)); }
};
// The metric and backdrop answers: grown on demand, never shrunk, so a question allocates only
// when a layout has more lines than any before it.
std::vector<gfx::LineMetrics> g_lines;
// Reused buffers. hit_test_range refills g_rects for each backdrop, and line_metrics refills
// g_lines for the line-height question.
std::vector<gfx::HitRect> g_rects;

bool is_rich_text(const Cell& face) {
    return cell::is(&face, T::Object) && face::type(&face) == symbol::resolve(names::sym::rich_text);
}

// The face's layout box side: the size rounded to whole pixels, 0 (unbounded) when not above 0.
float box_side(double value) {
    // Rounds half up, then drops anything under one pixel. For example, 99.5 gives trunc(100.0) =
    // 100, 0.4 gives 0, and any negative gives 0. Sizes are capped at 1e9.
    const double rounded = std::trunc(value + 0.5);
    return rounded >= 1 ? static_cast<float>(std::min(rounded, 1e9)) : 0;
}

// The layout object a handle! of the handles block holds, or null.
TextLayoutObject* held_layout(const Cell& held) {
    // The slot must be in use and of the backend's COM kind before its pointer is cast.
    // dynamic_cast still gives null when the object there is not a layout.
    if (!cell::is(&held, T::Handle) || handle::slot_of(&held) == handle::kNoSlot) return nullptr;
    const handles::Slot* slot = handles::slot(handle::slot_of(&held));
    if (!slot || (slot->value & handles::kFree) ||
        static_cast<int32_t>(slot->value & handles::kKindMask) != g_backend.com_kind)
        return nullptr;
    return dynamic_cast<TextLayoutObject*>(static_cast<ComObject*>(slot->pointer));
}

// The face's handles block when it is one of four cells or more, else none.
Cell handles_block(const Cell& face) {
    // The length check keeps every access by a kHandles* index inside the block.
    const Cell h = *face::value(&face, kFacetHandles);
    return cell::is(&h, T::Block) && block::rs_length(&h) >= kHandlesCells ? h : *none::shared();
}

// Indexes count from the block's head, not from the node's start.
Cell handles_cell(const Cell& h, int32_t index) {
    return block::at(cell::node(&h), block::head_index(&h) + index);
}
void set_handles_cell(const Cell& h, int32_t index, const Cell& value) {
    block::write_cells(cell::node(&h))[block::head_index(&h) + index] = value;
}

// The kept layout of a rich-text face when it is there and not stale.
gfx::TextLayout* kept_layout(const Cell& face) {
    // Only a logic false flag means fresh. A true flag, or any non-logic value, makes the caller
    // lay the text out again.
    const Cell h = handles_block(face);
    if (!cell::is(&h, T::Block)) return nullptr;
    const Cell stale = handles_cell(h, kHandlesStale);
    if (!cell::is(&stale, T::Logic) || logic::get(&stale)) return nullptr;
    TextLayoutObject* held = held_layout(handles_cell(h, kHandlesLayout));
    return held ? held->layout.get() : nullptr;
}

// The record a face is laid out for: its window's, or the shared one. May allocate.
backend::RenderTargetRecord* face_record(const Cell& face) {
    // Faces in a window share that window's render target. All other faces share the one
    // process-wide record.
    if (const host::win::HWND window = face::window(&face))
        return backend::get_window_render_target(window, &face);
    return shared_text_record();
}

}  // namespace

// Each object takes the next id before the live count rises.
TextLayoutObject::TextLayoutObject(std::unique_ptr<gfx::TextLayout> held)
    : id(g_next_layout_id++), layout(std::move(held)) {
    g_layouts++;
}
TextLayoutObject::~TextLayoutObject() { g_layouts--; }

int32_t text_layout_count() { return g_layouts; }

backend::RenderTargetRecord* shared_text_record() {
    // The records' table is made first, so that it outlasts the shared record at exit.
    (void)backend::render_target_count();
    // Constructed on the first call only. Its id stays 0 until a record is made below.
    static SharedRecord shared;
    // If the shared record has been freed, the lookup fails and a new record is made. Its id then
    // replaces the old one.
    if (backend::RenderTargetRecord* record = backend::find_render_target(shared.id)) return record;
    backend::RenderTargetRecord* record = backend::make_render_target_record();
    shared.id = record->id;
    return record;
}

uint32_t font_line_style_bits(const Cell& font) {
    // A font that is not an object, or has fewer than kFontSlots words, carries no line styles.
    if (!cell::is(&font, T::Object) || object::word_count(&font) < backend::kFontSlots) return 0;
    const Cell style = *face::value(&font, backend::kFontStyle);
    // Maps the underline word to kUnderline and the strike word to kStrike. Every other cell gives
    // 0.
    const auto bit = [](const Cell& c) -> uint32_t {
        if (!cell::is(&c, T::Word)) return 0;
        const SymId sym = word_symbol(c);
        return sym == symbol::resolve(names::sym::underline) ? uint32_t{kUnderline}
               : sym == symbol::resolve(names::sym::strike)  ? uint32_t{kStrike}
                                                             : 0;
    };
    // The style may be a single word or a block of words. A block ORs its bits, so [underline
    // strike] gives both.
    if (!cell::is(&style, T::Block)) return bit(style);
    uint32_t bits = 0;
    const NodeId node = cell::node(&style);
    for (int32_t i = block::head_index(&style), n = block::count(node); i < n; i++) bits |= bit(block::at(node, i));
    return bits;
}

gfx::TextLayout* text_box_layout(const Cell& face_value, backend::RenderTargetRecord* record, bool report,
                                 std::unique_ptr<gfx::TextLayout>* temporary) {
    // Indices into kept. The array is rooted for the collector, so the face, font, text and
    // handles block stay reachable across the allocations below.
    enum { kFace, kFont, kText, kHandles, kKept };
    Cell kept[kKept] = {face_value, *face::value(&face_value, kFacetFont), *face::value(&face_value, kFacetText),
                        *none::shared()};
    const collector::Root root(kept, kKept);
    const Cell& face = kept[kFace];
    const SymId type = face::type(&face);
    const bool rich = type == symbol::resolve(names::sym::rich_text);

    bool default_used = false;
    gfx::TextFormat format = *backend::make_text_format(&kept[kFont], &default_used);
    // A null record means the face's own window record, or the shared one.
    if (!record) record = face_record(face);

    // A rich-text face keeps its layout in `handles`: the block there, or a new one.
    const bool keeps = rich && object::word_count(&face) > kFacetHandles && g_backend.com_kind;
    if (keeps) {
        kept[kHandles] = handles_block(face);
        // A fresh block starts with no layout, a record handle of id 0, no text and a false stale
        // flag.
        if (!cell::is(&kept[kHandles], T::Block)) {
            Cell cells[kHandlesCells];
            none::set(&cells[kHandlesLayout]);
            handle::make_at(&cells[kHandlesRecord], 0, handle::Kind::RichText);
            none::set(&cells[kHandlesText]);
            logic::set(&cells[kHandlesStale], false);
            block::make_at(&kept[kHandles], kHandlesCells);
            for (const Cell& c : cells) block::append_cell(&kept[kHandles], &c);
            *face::slot(&face, kFacetHandles) = kept[kHandles];
        }
        // Each layout pass records what it was made from: a false stale flag, the current record's
        // id and the text cell.
        Cell flag, target;
        logic::set(&flag, false);
        handle::make_at(&target, static_cast<int32_t>(record->id), handle::Kind::RichText);
        set_handles_cell(kept[kHandles], kHandlesStale, flag);
        set_handles_cell(kept[kHandles], kHandlesRecord, target);
        set_handles_cell(kept[kHandles], kHandlesText, kept[kText]);
    }
    // Cleared so that backdrops from an earlier layout on this record do not carry into this one.
    record->backdrops.clear();

    // Paragraph flags, tabs and line spacing, then the box and the layout.
    const Cell para = *face::value(&face, kFacetPara);
    // A para object decides the flags. Without one, rich text wraps and other faces are centred.
    const uint32_t flags = cell::is(&para, T::Object) ? fonts::para_flags(type, &para)
                           : rich                     ? kRichTextFlags
                                                      : backend::kCenteredFlags;
    backend::set_text_alignment(&format, flags);
    // Tabs and line spacing apply only to rich text.
    if (rich) {
        const Cell tabs = *face::value(&face, kFacetTabs);
        backend::set_tab_stop(&format, &tabs);
        const Cell spacing = *face::value(&face, kFacetLineSpacing);
        backend::set_text_line_spacing(&format, &spacing);
    }
    const Cell size = *face::value(&face, kFacetSize);
    float width = 0, height = 0;
    // A size that is neither a pair nor a point leaves both sides 0, which means unbounded.
    if (cell::is(&size, T::Pair)) {
        width = box_side(pair::x_of(&size));
        height = box_side(pair::y_of(&size));
    } else if (cell::is(&size, T::Point2D)) {
        width = box_side(point::get(&size, 0));
        height = box_side(point::get(&size, 1));
    }
    const std::string text = backend::layout_utf8(&kept[kText]);
    auto made = std::make_unique<gfx::TextLayout>(text, format, width, height);
    gfx::TextLayout* layout = made.get();

    // The layout goes into the old registry slot (which releases the layout it held) or a new one.
    if (keeps) {
        const Cell old = handles_cell(kept[kHandles], kHandlesLayout);
        auto* object = new TextLayoutObject(std::move(made));
        Cell held;
        handle::make_at(&held, static_cast<int32_t>(object->id), handle::Kind::RichText);
        // A live old handle keeps its slot number in w3 and gets the new pointer. Otherwise a new
        // registry slot is allocated for the object.
        if (held_layout(old)) {
            held.w3 = old.w3;
            handles::set_pointer(handle::slot_of(&old), static_cast<ComObject*>(object));
        } else {
            held.w3 = static_cast<uint32_t>(
                handles::alloc(static_cast<ComObject*>(object), static_cast<uint32_t>(g_backend.com_kind)));
        }
        set_handles_cell(kept[kHandles], kHandlesLayout, held);
    } else {
        *temporary = std::move(made);
    }

    // The font's colour and line styles over the whole text, then the runs of `data`.
    const Cell& font = kept[kFont];
    if (cell::is(&font, T::Object) && object::word_count(&font) >= backend::kFontSlots) {
        const Cell colour = *face::value(&font, backend::kFontColor);
        if (cell::is(&colour, T::Tuple)) {
            // The colour spans exactly the laid-out length.
            layout->set_colour(0, layout->length(), rgba_of(backend::tuple_to_color(&colour)));
        }
        const uint32_t bits = font_line_style_bits(font);
        // 0x7FFFFFFF covers the whole text whatever its length.
        if (bits & kUnderline) layout->set_underline(0, 0x7FFFFFFF, true);
        if (bits & kStrike) layout->set_strikethrough(0, 0x7FFFFFFF, true);
    }
    const Cell data = *face::value(&face, kFacetData);
    // Runs are parsed only when data holds more than one cell.
    if (cell::is(&data, T::Block) && block::rs_length(&data) > 1) {
        try {
            parse_text_styles(record, *layout, data, report);
        } catch (...) {
            record->backdrops.clear();
            if (keeps) {
                Cell flag;
                logic::set(&flag, true);
                set_handles_cell(kept[kHandles], kHandlesStale, flag);
            } else {
                temporary->reset();
            }
            throw;
        }
    }
    return layout;
}

void draw_text_backdrops(backend::RenderTargetRecord* record, gfx::RenderTarget& target, gfx::PointF origin,
                         gfx::TextLayout& layout) {
    // Backdrops are flat triples: two range values passed to hit_test_range, then a colour for
    // solid_brush. The loop bound skips a trailing incomplete triple.
    if (!record || record->backdrops.empty()) return;
    std::unique_ptr<gfx::Brush> spare;
    const std::vector<uint32_t>& list = record->backdrops;
    for (size_t i = 0; i + 2 < list.size(); i += 3) {
        layout.hit_test_range(list[i], list[i + 1], &g_rects);
        gfx::Brush* brush = backend::solid_brush(record, list[i + 2], &spare);
        if (!brush) continue;
        for (const gfx::HitRect& r : g_rects) {
            // Edges snap to whole pixels. Width rounds to nearest, and height rounds up from above
            // .01: a width of 10.4 gives 10, a height of 10.2 gives 11.
            const float left = std::trunc(r.x + origin.x + 0.5f), top = std::trunc(r.y + origin.y + 0.5f);
            const float right = left + std::trunc(r.width + 0.5f), bottom = top + std::trunc(r.height + 0.99f);
            target.FillRectangle({left, top, right, bottom}, *brush);
        }
    }
    // Clearing after painting means each backdrop list is painted once.
    record->backdrops.clear();
}

// Question codes: 0 gives a position's top-left point and 6 its bottom-right. 1 and 5 map a point
// to a position, 2 gives the line height at a position, 3 the layout size, and any other code the
// line count.
void text_box_metrics(const Cell& face_value, const Cell& arg0, int32_t type, Cell* result) {
    const Cell face = face_value;
    const collector::Root root(&face);
    if (!cell::is(&face, T::Object)) fire(Err::FaceType, &face);
    if (!is_rich_text(face)) {
        const Cell type_word = *face::value(&face, kFacetType);
        fire(Err::FaceType, &type_word);
    }
    const Cell text = *face::value(&face, kFacetText);
    // A face whose text is not a string answers none.
    if (!cell::is(&text, T::String)) {
        none::set(result);
        return;
    }
    const bool by_point = type == 1 || type == 5;
    const bool by_position = type == 0 || type == 6 || type == 2;
    // Codes 1 and 5 need a point, while 0, 6 and 2 need an integer. Other codes ignore arg0.
    if ((by_point && !is_point(arg0)) || (by_position && !cell::is(&arg0, T::Integer))) fire(Err::InvalidArg, &arg0);

    std::unique_ptr<gfx::TextLayout> temporary;
    // A fresh kept layout is reused. Otherwise a temporary one is built without reporting, and it
    // is freed when this function returns.
    gfx::TextLayout* layout = kept_layout(face);
    if (!layout) layout = text_box_layout(face, nullptr, false, &temporary);

    const int32_t position = by_position ? cell::get_int(&arg0) : 0;
    switch (type) {
    case 0:
    case 6: {
        // Positions are 1-based, so position 5 hits index 4. Anything at or below 1 hits index 0.
        const uint32_t at = position > 1 ? static_cast<uint32_t>(position - 1) : 0;
        const gfx::PositionHit hit = layout->hit_test_position(at, false);
        // The top edge is clamped to 0.
        if (type == 0) point::set2(result, hit.x, std::max(hit.y, 0.0f));
        else point::set2(result, hit.x + hit.width, hit.y + hit.height);
        return;
    }
    case 1:
    case 5: {
        const gfx::PointF p = point_of(arg0);
        const gfx::PointHit hit = layout->hit_test_point(p.x, p.y);
        // Gives a 1-based position. Code 1 adds one more when the trailing half was hit: index 3
        // trailing gives 5 for code 1 and 4 for code 5.
        integer::set(result, static_cast<int32_t>(hit.position) + (type == 1 && hit.trailing ? 2 : 1));
        return;
    }
    case 2: {
        layout->line_metrics(&g_lines);
        float line_height = 0;
        // Line lengths are subtracted until the position falls inside a line. With lines of 10 and
        // 8 and position 15, 15 − 10 = 5 does not stop, then 5 − 8 = −3 stops, giving the second
        // line's height. Past the end gives the last line's height, and no lines gives 0.
        int64_t left = position;
        for (const gfx::LineMetrics& line : g_lines) {
            line_height = line.height;
            left -= line.length;
            if (left < 1) break;
        }
        floating::set(result, line_height);
        return;
    }
    case 3: {
        const gfx::LayoutMetrics m = layout->metrics();
        point::set2(result, m.width, m.height);
        return;
    }
    default:
        // Every code not handled above answers the line count.
        integer::set(result, static_cast<int32_t>(layout->metrics().line_count));
    }
}

}  // namespace nuv::gui::draw
