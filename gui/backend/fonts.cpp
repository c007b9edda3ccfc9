// Fonts and paragraph flags: font! objects made into host fonts kept in their state blocks with
// registry slots, para! objects as alignment words, the changes of either carried to a face's
// window, native controls given their fonts, and the font chooser.
#include "gui/backend/fonts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/backend/colours.h"
#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/names.h"
#include "gui/backend/startup.h"
#include "gui/backend/text_formats.h"
#include "gui/backend/view_object.h"
#include "host/controls/controls.h"
#include "host/controls/edit.h"
#include "host/dialogs/dialogs.h"
#include "host/win/window.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/routines.h"
#include "runtime/handles.h"
#include "runtime/resource_slots.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace nuv::gui::fonts {

namespace gfx = host::gfx;
namespace ctl = host::controls;
using T = TypeId;

namespace {

// Limit on the UTF-16 units kept from a font name; face_name trims to it.
constexpr int32_t kFaceNameUnits = 31;
constexpr int32_t kFontHeightPoints = 72;
// Font sizes are in points; font_record turns them into pixels at the target DPI by dividing by
// this per-inch count.
constexpr int32_t kDefaultSize = 9;  // points, while system/view/fonts has no size

// ---- Reading objects by slot

namespace face = backend::face;

// Null-tolerant: a null cell is no object.
bool is_object(const Cell* c) { return c && cell::is(c, T::Object); }

// Does nothing when face::slot finds no slot at that index.
void write_slot(const Cell* object, int32_t index, const Cell& value) {
    if (Cell* slot = face::slot(object, index)) *slot = value;
}

// Takes any word type and compares the symbols after symbol::resolve, so both sides are matched
// the same way.
bool is_word(const Cell& c, SymId sym) {
    return word::is_any_word_type(cell::type_of(&c)) && symbol::resolve(word::symbol_of(&c)) == symbol::resolve(sym);
}

// Only a positive integer size is used; zero, a negative value, another type or a missing field
// gives 9.
int32_t default_size() {
    const Cell* size = view_object::view_field("fonts", "size");
    return size && cell::is(size, T::Integer) && cell::get_int(size) > 0 ? cell::get_int(size) : kDefaultSize;
}

// Keeps a 64-bit product inside the int32 range, so a huge angle times 10 saturates instead of
// wrapping.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

// ---- The font's record

// The first 31 characters of the name as UTF-16, never ending in half a pair; the default GUI
// font's name without a string.
std::u16string face_name(const Cell& name) {
    // A name that is not a string takes the system message font's face name at 96 DPI.
    if (!cell::is(&name, T::String)) return gfx::message_font(96).lfFaceName;
    Cell text = name;
    int32_t count = kFaceNameUnits;
    const char16_t* units = unicode::string_to_utf16_part(&text, &count, false);
    if (!units) return gfx::message_font(96).lfFaceName;
    std::u16string out(units, static_cast<size_t>(count));
    // Even if the conversion yields more units, the result is held to 31. A high surrogate (0xD800
    // to 0xDBFF) left last is dropped: a 31st unit that opens a pair leaves 30 units.
    if (out.size() > kFaceNameUnits) out.resize(kFaceNameUnits);
    if (!out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00) out.pop_back();
    return out;
}

// A word other than these four leaves the record unchanged, so unknown style words are ignored.
void apply_style_word(const Cell& word, gfx::LOGFONT* lf) {
    if (is_word(word, names::sym::bold)) lf->lfWeight = gfx::FW_BOLD;
    else if (is_word(word, names::sym::italic)) lf->lfItalic = 1;
    else if (is_word(word, names::sym::underline)) lf->lfUnderline = 1;
    else if (is_word(word, names::sym::strike)) lf->lfStrikeOut = 1;
}

gfx::LOGFONT font_record(const Cell* font, uint32_t dpi) {
    gfx::LOGFONT lf;
    // A missing or non-positive size falls back to default_size.
    const Cell size = *face::value(font, backend::kFontSize);
    const int64_t points =
        cell::is(&size, T::Integer) && cell::get_int(&size) > 0 ? cell::get_int(&size) : default_size();
    // To the fraction of a pixel: the font then measures as its text format lays the text out.
    lf.lfHeight = static_cast<float>(-(static_cast<double>(points) * dpi / kFontHeightPoints));
    const Cell angle = *face::value(font, backend::kFontAngle);
    // The angle is multiplied by 10 before it is stored: 45 becomes 450. A non-integer angle gives
    // 0.
    lf.lfOrientation = cell::is(&angle, T::Integer) ? clamp32(int64_t{cell::get_int(&angle)} * 10) : 0;
    const Cell smooth = *face::value(font, backend::kFontAntiAlias);
    // A logic value picks antialiased or default quality. The word clear-type picks ClearType.
    // Anything else leaves the record's own default.
    if (cell::is(&smooth, T::Logic))
        lf.lfQuality = logic::get(&smooth) ? gfx::ANTIALIASED_QUALITY : gfx::DEFAULT_QUALITY;
    else if (is_word(smooth, names::sym::clear_type)) lf.lfQuality = gfx::CLEARTYPE_QUALITY;
    // The weight is reset before the style words, so only a bold word makes the font bold.
    lf.lfWeight = 0;
    const Cell style = *face::value(font, backend::kFontStyle);
    // A block's words from its head on are applied in turn, so [bold italic] sets both. A single
    // word is applied alone.
    if (cell::is(&style, T::Block)) {
        const NodeId node = cell::node(&style);
        for (int32_t i = block::head_index(&style), n = block::count(node); i < n; i++)
            apply_style_word(block::at(node, i), &lf);
    } else {
        apply_style_word(style, &lf);
    }
    lf.lfFaceName = face_name(*face::value(font, backend::kFontName));
    return lf;
}

// The cell holds a font handle with the font's registry slot; a font of 0 takes no slot.
void store_font(Cell* at, gfx::HFONT id) {
    // The handle carries the font id. Its registry slot goes in w3.
    handle::make_at(at, static_cast<int32_t>(id), handle::Kind::Font);
    // A failed creation (id 0) still leaves a handle cell, but one of value 0, which
    // release_handle ignores.
    if (!id) return;
    void* pointer = reinterpret_cast<void*>(uintptr_t{id});
    // The slot records the font id as its pointer, tagged with the backend's font kind;
    // release_handle later compares against that pointer.
    at->w3 = static_cast<uint32_t>(handles::alloc(pointer, static_cast<uint32_t>(g_backend.font_kind)));
}

// The font's state block with at least three cells from its head (made or filled out with none).
// Allocates.
Cell state_block(const Cell* font) {
    Cell state = *face::value(font, backend::kFontState);
    // A state that is not a block is replaced by a fresh block of kStateCells cells.
    if (!cell::is(&state, T::Block)) {
        block::make_at(&state, kStateCells);
    }
    collector::Root keep(&state);
    // An existing block that is too short is padded with none until it has kStateCells cells past
    // its head.
    while (block::count(cell::node(&state)) - block::head_index(&state) < kStateCells)
        none::set(block::alloc_tail(&state));
    // The block is written back, because it may be new or grown.
    write_slot(font, backend::kFontState, state);
    return state;
}

// No bounds check: callers pass an index below kStateCells on a block that state_block has filled
// out.
Cell* state_cell(const Cell& state, int32_t index) {
    return block::write_cells(cell::node(&state)) + block::head_index(&state) + index;
}

// Frees the registry slot of a handle cell, releasing its resource, when the slot is one of the
// kind that this handle made; a handle the backend did not make is left alone. Answers whether
// the cell held a handle.
bool release_handle(const Cell& h, int32_t kind) {
    // A non-handle cell, or a handle of value 0, counts as no handle.
    if (!cell::is(&h, T::Handle) || handle::value_of(&h) == 0) return false;
    // The registry slot is released only if it is live and tagged with the expected kind.
    const handles::Slot* slot = handles::slot(handle::slot_of(&h));
    const bool owned = kind > 0 && slot && !(slot->value & handles::kFree) &&
                       static_cast<int32_t>(slot->value & handles::kKindMask) == kind;
    // A font's slot holds its id: a stale copy of a handle whose slot a newer font took differs.
    const bool same = owned && (kind != g_backend.font_kind || reinterpret_cast<uintptr_t>(slot->pointer) ==
                                                               static_cast<uint32_t>(handle::value_of(&h)));
    // Otherwise the slot is left untouched, but the function still answers true, so
    // free_font_handles clears the state block anyway.
    if (same) handles::release(handle::slot_of(&h), true);
    return true;
}

// ---- Paragraph flags by face type

enum class ParaKind : uint8_t { Custom, RichText, Button, Check, Edit, Static, Other };

struct TypeKind {
    const SymId& type;
    ParaKind kind;
};
// Each face type maps to the style family its window uses: toggle shares the button row, radio
// shares the check row, and field and area share the edit row.
const TypeKind kTypeKinds[] = {
    {names::sym::base, ParaKind::Custom},  {names::sym::rich_text, ParaKind::RichText},
    {names::sym::button, ParaKind::Button}, {names::sym::toggle, ParaKind::Button},
    {names::sym::check, ParaKind::Check},   {names::sym::radio, ParaKind::Check},
    {names::sym::field, ParaKind::Edit},    {names::sym::area, ParaKind::Edit},
    {names::sym::text, ParaKind::Static},
};

// A type not in the table gets Other, whose row is all zero, so update_para changes no window
// style for it.
ParaKind para_kind(SymId type) {
    const SymId t = symbol::resolve(type);
    for (const TypeKind& row : kTypeKinds)
        if (symbol::resolve(row.type) == t) return row.kind;
    return ParaKind::Other;
}

// Per kind: the bits of left, center, right and any other align; of top, middle, bottom and any
// other v-align; the bits no wrap adds, the bits wrap adds; the style bits update-para replaces.
struct ParaRow {
    uint32_t h[4];
    uint32_t v[4];
    uint32_t no_wrap, wrap, mask;
};
constexpr uint32_t kCenter = backend::kAlignCenter, kRight = backend::kAlignRight, kMiddle = backend::kAlignMiddle,
                   kBottom = backend::kAlignBottom, kWrap16 = backend::kAlignWrap;
constexpr uint32_t kEditMiddle = 0x200, kEditNoWrap = ctl::ES_AUTOVSCROLL | ctl::ES_AUTOHSCROLL;
// Rows follow the ParaKind order, since flags_of and update_para index this table by the enum
// value. For an unknown align, Check falls back to left while Button centres. For Edit, only the
// middle column sets a v-align bit.
constexpr ParaRow kParaRows[] = {
    /* Custom */ {{0, kCenter, kRight, kCenter}, {0, kMiddle, kBottom, kMiddle}, 0, kWrap16, 0x2F},
    /* RichText */ {{0, kCenter, kRight, 0}, {0, kMiddle, kBottom, 0}, 0, kWrap16, 0x2F},
    /* Button */
    {{ctl::BS_LEFT, ctl::BS_CENTER, ctl::BS_RIGHT, ctl::BS_CENTER},
     {ctl::BS_TOP, ctl::BS_VCENTER, ctl::BS_BOTTOM, ctl::BS_VCENTER}, 0, 0, 0xF00},
    /* Check */
    {{ctl::BS_LEFT, ctl::BS_CENTER, ctl::BS_RIGHT, ctl::BS_LEFT},
     {ctl::BS_TOP, ctl::BS_VCENTER, ctl::BS_BOTTOM, ctl::BS_VCENTER}, 0, 0, 0xF00},
    /* Edit */ {{ctl::ES_LEFT, ctl::ES_CENTER, ctl::ES_RIGHT, 0}, {0, kEditMiddle, 0, 0}, kEditNoWrap, 0, 0x40C3},
    /* Static */
    {{ctl::SS_LEFT, ctl::SS_CENTER, ctl::SS_RIGHT, 0}, {0, ctl::SS_CENTERIMAGE, 0, 0}, ctl::SS_ENDELLIPSIS, 0, 0x40C3},
    /* Other */ {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0},
};

// 0 left (top), 1 center (middle), 2 right (bottom), 3 another value or none.
int32_t align_column(const Cell& value, SymId first, SymId second, SymId third) {
    if (is_word(value, first)) return 0;
    if (is_word(value, second)) return 1;
    if (is_word(value, third)) return 2;
    return 3;
}

// Example: an Edit face with align right, v-align none and wrap false gives ES_RIGHT |
// ES_AUTOVSCROLL | ES_AUTOHSCROLL.
uint32_t flags_of(ParaKind kind, const Cell* para) {
    if (!is_object(para)) return 0;
    const ParaRow& row = kParaRows[static_cast<int>(kind)];
    using namespace names;
    const Cell wrap = *face::value(para, backend::kParaWrap);
    // A wrap of none counts as wrapping. Only a false logic value, or another type, selects the
    // no-wrap bits.
    const bool wraps = cell::is(&wrap, T::None) || (cell::is(&wrap, T::Logic) && logic::get(&wrap));
    return row.h[align_column(*face::value(para, backend::kParaAlign), sym::left, sym::center, sym::right)] |
           row.v[align_column(*face::value(para, backend::kParaVAlign), sym::top, sym::middle, sym::bottom)] |
           (wraps ? row.wrap : row.no_wrap);
}

}  // namespace

// ---- Fonts

gfx::HFONT make_font_at_dpi(const Cell* face, const Cell* font_value, bool scaled) {
    // Answers 0 at once for a non-object, before any allocation.
    if (!is_object(font_value)) return 0;
    // The arguments may lie in buffers that allocating moves.
    const Cell font = *font_value;
    // A face that is not an object is recorded as a none user.
    const Cell user = is_object(face) ? *face : *none::shared();
    const collector::Root keep_font(&font), keep_user(&user);
    const Cell old_state = *face::value(&font, backend::kFontState);
    // Rebuilding a scaled font whose state block already exists first makes its 96 DPI font. That
    // call passes no face, and being unscaled it does not recurse again.
    if (scaled && cell::is(&old_state, T::Block)) make_font_at_dpi(nullptr, &font, false);
    const Cell state = state_block(&font);  // allocates: before the font takes its slot
    const collector::Root keep(&state);
    // The user is recorded before the host font is created.
    backend::add_font_user(&font, &user);
    // The scaled font uses the current vertical DPI. The unscaled one uses 96, so at 96 DPI both
    // have the same height.
    const gfx::LOGFONT lf = font_record(&font, scaled ? dpi::g_current.y : 96);
    const gfx::HFONT id = gfx::CreateFontIndirect(lf);
    // Scaled and unscaled fonts go to different state cells. Storing over a cell does not release
    // its old handle here; free_font_handles does that.
    store_font(state_cell(state, scaled ? kCurrentFont : kFont96), id);
    return id;
}

const Cell* font_state_handle(const Cell* font, int32_t index) {
    // Each guard answers nullptr: no object, an index outside the state cells, or a context too
    // short to have a state field.
    if (!is_object(font) || index < 0 || index >= kStateCells || backend::kFontState >= object::word_count(font))
        return nullptr;
    const Cell* state = context::values_at(object::context_of(font), backend::kFontState);
    // A block that is too short, or a non-handle cell, also gives nullptr. This read allocates
    // nothing.
    if (!cell::is(state, T::Block)) return nullptr;
    const int32_t at = block::head_index(state) + index;
    if (at >= block::count(cell::node(state))) return nullptr;
    const Cell* h = block::raw_cells(cell::node(state)) + at;
    return cell::is(h, T::Handle) ? h : nullptr;
}

gfx::HFONT font_handle(const Cell* font, int32_t index) {
    const Cell* h = font_state_handle(font, index);
    return h ? static_cast<gfx::HFONT>(handle::value_of(h)) : 0;
}

gfx::HFONT get_font_handle(const Cell* face, const Cell* font) {
    if (!is_object(font)) return 0;
    // A font that already exists is returned without recording the face as a user, unlike
    // set_control_font.
    const gfx::HFONT id = font_handle(font, kCurrentFont);
    return id ? id : make_font(face, font);
}

void set_control_font(const Cell* face_value, uint32_t hwnd) {
    const Cell face = *face_value;
    const collector::Root keep(&face);
    const Cell font = is_object(&face) ? *face::value(&face, backend::kFacetFont) : *none::shared();
    const collector::Root keep_font(&font);
    // The default GUI font serves when the face is no object or has no font object.
    gfx::HFONT id = g_backend.default_font;
    if (is_object(&font)) {
        id = font_handle(&font, kCurrentFont);
        // Reusing an existing font still records this face as a user. make_font records it itself.
        if (id) backend::add_font_user(&font, &face);
        else id = make_font(&face, &font);
    }
    host::win::SendMessage(hwnd, ctl::WM_SETFONT, static_cast<intptr_t>(id), 0);
}

bool free_font_handles(const Cell* font) {
    if (!is_object(font)) return false;
    const Cell state = *face::value(font, backend::kFontState);
    if (!cell::is(&state, T::Block)) return false;
    const NodeId node = cell::node(&state);
    bool released = false;
    // Cell kTextFormat is released as a COM-kind resource and the other cells as fonts. The loop
    // stops early on a short block.
    for (int32_t i = 0; i < kStateCells; i++) {
        const int32_t at = block::head_index(&state) + i;
        if (at >= block::count(node)) break;
        const Cell h = block::at(node, at);
        released |= release_handle(h, i == kTextFormat ? g_backend.com_kind : g_backend.font_kind);
    }
    // The state field is reset to none only if some cell held a handle.
    if (released) write_slot(font, backend::kFontState, *none::shared());
    return released;
}

void update_font(const Cell* font, int32_t slot) {
    // Only these five slots change how the host font is built. Each drops all host fonts and the
    // text format, then makes the current-DPI font again with no user recorded. Other slots do
    // nothing.
    switch (slot) {
        case backend::kFontName:
        case backend::kFontSize:
        case backend::kFontStyle:
        case backend::kFontAngle:
        case backend::kFontAntiAlias:
            free_font_handles(font);
            make_font(nullptr, font);
            break;
        default: break;
    }
}

// ---- Paragraphs

namespace {

// An edit control's styles hold only from its creation: the face's window is made again under the
// same parent, its handle put first in the face's state block. Allocates.
void recreate_control(host::win::HWND window, const Cell* face_value) {
    const Cell face = *face_value;
    const collector::Root keep(&face);
    // The parent is read before the window is destroyed, because make_view needs it to place the
    // new window.
    const host::win::HWND parent = host::win::GetParent(window);
    if (host::win::WindowExtra* extra = host::win::GetWindowExtra(window)) {
        // The face's resource slot is freed and zeroed in the window's extra data before the old
        // window goes.
        resource_slots::free(static_cast<int32_t>(extra->face_slot));
        extra->face_slot = 0;
    }
    host::win::DestroyWindow(window);
    const host::win::HWND made = backend::make_view(&face, parent);
    const Cell state = *face::value(&face, backend::kFacetState);
    // With an empty or missing state block, the new window is made but its handle is not recorded.
    if (!cell::is(&state, T::Block) || block::head_index(&state) >= block::count(cell::node(&state))) return;
    handle::make_at(block::write_cells(cell::node(&state)) + block::head_index(&state), static_cast<int32_t>(made),
                    handle::Kind::Window);
}

}  // namespace


uint32_t para_flags(SymId type, const Cell* para) { return flags_of(para_kind(type), para); }

void update_para(const Cell* face, int32_t) {
    if (!is_object(face)) return;
    const Cell state = *face::value(face, backend::kFacetState);
    const Cell type = *face::value(face, backend::kFacetType);
    // Only a face whose type is a plain word and whose state is a block is handled.
    if (!cell::is(&state, T::Block) || !cell::is(&type, T::Word)) return;
    const SymId sym = word::symbol_of(&type);
    const NodeId node = cell::node(&state);
    const int32_t head = block::head_index(&state);
    const ParaKind kind = para_kind(sym);
    const uint32_t mask = kParaRows[static_cast<int>(kind)].mask;
    const host::win::HWND hwnd = face::window(face);
    // An area's window is rebuilt instead of restyled. Its mask is never consulted.
    if (symbol::resolve(sym) == symbol::resolve(names::sym::area)) {
        if (hwnd) recreate_control(hwnd, face);
    } else if (mask && hwnd) {
        const Cell para = *face::value(face, backend::kFacetPara);
        const auto style = static_cast<uint32_t>(host::win::GetWindowLong(hwnd, host::win::GWL_STYLE));
        // Only the style bits in the row's mask are cleared and replaced. Bits outside it, and the
        // whole style of kinds with a zero mask, stay as they are.
        host::win::SetWindowLong(hwnd, host::win::GWL_STYLE, (style & ~mask) | flags_of(kind, &para));
    }
    // The changed-facet bits live in the state cell after the window handle. The para bit is set
    // whenever that cell holds an integer, even when no window style changed.
    if (head + 1 < block::count(node) && cell::is(block::raw_cells(node) + head + 1, T::Integer)) {
        Cell* bits = block::write_cells(node) + head + 1;
        cell::set_int(bits, cell::get_int(bits) | backend::kChangePara);
    }
}

// ---- The font chooser

void request_font(const Cell* font_value, const Cell* selected, bool mono, Cell* out) {
    // The font is copied before the dialog runs.
    const Cell font = *font_value;
    gfx::LOGFONT lf;
    const gfx::HFONT chosen_before = is_object(selected) ? font_handle(selected, kCurrentFont) : 0;
    // Without a selected object with a current font, or if GetObject fails, the dialog starts from
    // an 11-point Courier New: at 96 DPI its height is -(96 * 11 / 72), about -14.67.
    if (!chosen_before || !gfx::GetObject(chosen_before, &lf)) {
        lf = gfx::LOGFONT{};
        lf.lfFaceName = u"Courier New";
        lf.lfHeight = -static_cast<float>(dpi::g_current.y * 11.0 / kFontHeightPoints);
        lf.lfCharSet = gfx::DEFAULT_CHARSET;
    }
    host::dialogs::CHOOSEFONT cf;
    cf.hwndOwner = host::win::GetForegroundWindow();
    cf.lpLogFont = &lf;
    cf.Flags = host::dialogs::CF_SCREENFONTS | host::dialogs::CF_PRINTERFONTS | host::dialogs::CF_INITTOLOGFONTSTRUCT |
               host::dialogs::CF_NOVERTFONTS | (mono ? uint32_t{host::dialogs::CF_FIXEDPITCHONLY} : 0u);
    // A cancelled dialog, or a target that is no object, answers none and leaves the font
    // untouched.
    if (!host::dialogs::ChooseFont(&cf) || !is_object(&font)) {
        none::set(out);
        return;
    }
    const Cell target = font;
    collector::Root keep(&target);
    // The old host fonts were made from the fields that change now.
    free_font_handles(&target);
    const std::u16string& name = lf.lfFaceName;
    Cell text;
    // The face name is loaded as UTF-16LE, two bytes per unit.
    string::load(reinterpret_cast<const uint8_t*>(name.data()), name.size() * 2, &text, string::kUtf16le);
    write_slot(&target, backend::kFontName, text);
    Cell size;
    // The dialog gives the size in tenths of a point, and integer division drops the fraction: 115
    // becomes 11.
    integer::set(&size, cf.iPointSize / 10);
    write_slot(&target, backend::kFontSize, size);
    // Only a weight exactly equal to bold counts. Heavier weights, and the dialog's underline and
    // strikeout, are not carried into the style.
    const bool bold = lf.lfWeight == gfx::FW_BOLD;
    const bool italic = lf.lfItalic;
    Cell bold_word, italic_word;
    word::make_at(names::sym::bold, &bold_word);
    word::make_at(names::sym::italic, &italic_word);
    Cell style = *none::shared();
    // Both styles give the block [bold italic]. One gives that word alone. Neither leaves the
    // style none.
    if (bold && italic) {
        block::make_at(&style, 2);
        collector::Root keep_style(&style);
        block::append_cell(&style, &bold_word);
        block::append_cell(&style, &italic_word);
    } else if (bold || italic) {
        style = bold ? bold_word : italic_word;
    }
    write_slot(&target, backend::kFontStyle, style);
    *out = target;
}

// ---- Platform routines

uint64_t update_font_routine(const uint64_t* args) {
    // Arguments arrive last first: args[1] is the font and args[0] the changed slot. The result is
    // none.
    const Cell font = *routines::arg_cell(args[1]);
    update_font(&font, routines::arg_int(args[0]));
    none::set(stack::arg(0));
    return 0;
}

uint64_t update_para_routine(const uint64_t* args) {
    // args[1] is the face. args[0] is passed as the slot, which update_para ignores.
    const Cell face = *routines::arg_cell(args[1]);
    update_para(&face, routines::arg_int(args[0]));
    none::set(stack::arg(0));
    return 0;
}

uint64_t request_font_routine(const uint64_t* args) {
    // args[2] is the font, args[1] the selected font, and args[0] a non-zero value for mono.
    // request_font writes the answer, the font or none, straight into the result cell.
    const Cell font = *routines::arg_cell(args[2]);
    const Cell selected = *routines::arg_cell(args[1]);
    request_font(&font, &selected, routines::arg_int(args[0]) != 0, stack::arg(0));
    return 0;
}

}  // namespace nuv::gui::fonts
