// The text engine over Pango: one context per antialias mode on the default font map, started
// with the first measurement; layouts built from their record when first measured or drawn, and
// a table of lines placed by our own alignment and spacing, which every hit test, metric and draw
// reads, so what is measured is what is drawn.
#include "host/gfx/text.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <type_traits>
#include <unordered_map>

#include "host/gfx/pango_lib.h"
#include "host/utf.h"
#include "host/win/cairo_lib.h"

namespace nuv::host::gfx {

namespace {

constexpr float kScale = PANGO_SCALE;
int starts = 0;
TextCounters counters;

int to_units(float pixels) { return static_cast<int>(std::lround(pixels * kScale)); }
float to_pixels(int units) { return static_cast<float>(units) / kScale; }

bool finite_at_least(float value, float low) { return std::isfinite(value) && value >= low; }

// The context for an antialias mode, made on first use; null when Pango or Cairo cannot load.
PangoContext* context(bool antialias) {
    static PangoContext* contexts[2] = {nullptr, nullptr};
    PangoContext*& made = contexts[antialias ? 1 : 0];
    if (made)
        return made;
    const PangoLib* p = pango_lib();
    const win::CairoLib* c = win::cairo_lib();
    if (!p || !c)
        return nullptr;
    static PangoFontMap* map = nullptr;
    if (!map) {
        map = p->cairo_font_map_get_default();
        ++starts;
    }
    made = p->font_map_create_context(map);
    cairo_font_options_t* options = c->font_options_create();
    c->font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    c->font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    c->font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    p->cairo_context_set_font_options(made, options);
    c->font_options_destroy(options);
    p->context_set_round_glyph_positions(made, true);
    return made;
}

PangoWeight pango_weight(int32_t weight) { return static_cast<PangoWeight>(std::clamp(weight, 100, 1000)); }

PangoFontDescription* description(const PangoLib* p, const TextFormat& format) {
    PangoFontDescription* d = p->font_description_new();
    p->font_description_set_family(d, format.family.c_str());
    p->font_description_set_weight(d, pango_weight(format.weight));
    p->font_description_set_style(d, format.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    p->font_description_set_absolute_size(d, format.size * kScale);
    return d;
}

// The length of the valid sequence at `s`, or 0: no overlong forms, no surrogates, nothing past
// U+10FFFF.
size_t valid_sequence(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    size_t n;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n || b(1) < low || b(1) > high)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return 0;
    return n;
}

}  // namespace

struct TextLayout::Paragraph {
    uint32_t start, end;  // bytes: the text given to Pango, which a piece may hold past its lines
    PangoLayout* layout;  // null for a piece not yet laid out
    uint32_t first_line;  // its first line in lines_
};

struct TextLayout::Line {
    PangoLayoutLine* line;  // null while its piece is not laid out (pango_line)
    uint32_t piece;         // its Pango layout in paragraphs_
    uint32_t base;          // the byte where that layout's text starts: Pango's indexes count from there
    uint32_t start, end;  // bytes: the line's text, without the break that ends it
    uint32_t next;        // where the next line starts
    float origin;         // the x where the line's left edge is drawn
    float left, width;    // the line's logical extent
    float top, height, baseline;
};

std::string format_error(const TextFormat& format) {
    if (!finite_at_least(format.size, 0) || format.size == 0 || format.size > kMaxTextSize)
        return "the size is not above 0 and at most 16384";
    if (format.weight < 1 || format.weight > 1000)
        return "the weight is not from 1 to 1000";
    if (format.family.empty() || format.family.find('\0') != std::string::npos)
        return "the family is empty or holds a NUL";
    if (!finite_at_least(format.tab_stop, 0) || !finite_at_least(format.line_spacing, 0) ||
        !finite_at_least(format.baseline, 0) || format.tab_stop > 1e6 || format.line_spacing > 1e6 ||
        format.baseline > 1e6)
        return "a tab stop, line spacing or baseline is negative, too large or not finite";
    return {};
}

bool font_metrics(const TextFormat& format, FontMetrics* out) {
    if (!format_error(format).empty())
        return false;
    PangoContext* ctx = context(format.antialias);
    if (!ctx)
        return false;
    const PangoLib* p = pango_lib();
    PangoFontDescription* d = description(p, format);
    PangoFontMetrics* m = p->context_get_metrics(ctx, d, nullptr);
    out->ascent = to_pixels(p->font_metrics_get_ascent(m));
    out->descent = to_pixels(p->font_metrics_get_descent(m));
    out->average_width = to_pixels(p->font_metrics_get_approximate_char_width(m));
    p->font_metrics_unref(m);
    p->font_description_free(d);
    return true;
}

int font_map_starts() { return starts; }
bool pango_loaded() { return pango_lib_loaded(); }
TextCounters text_counters() { return counters; }

TextLayout::TextLayout(std::string_view utf8, const TextFormat& format, float box_width, float box_height)
    : format_(format), usable_(format_error(format).empty()) {
    const auto bound = [](float v) { return std::isfinite(v) && v > 0 && v < 1e6f ? v : 0.0f; };
    box_width_ = bound(box_width);
    box_height_ = bound(box_height);
    if (!usable_)
        utf8 = {};
    text_.reserve(utf8.size());
    offsets_.reserve(utf8.size() + 1);
    for (size_t i = 0; i < utf8.size();) {
        // a run of ASCII at once: long texts are laid out again at every change
        size_t ascii = i;
        while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80)
            ++ascii;
        if (ascii > i) {
            const auto base = static_cast<uint32_t>(text_.size());
            const size_t from = offsets_.size();
            offsets_.resize(from + (ascii - i));
            uint32_t* out = offsets_.data() + from;
            for (size_t k = 0; k < ascii - i; ++k)
                out[k] = base + static_cast<uint32_t>(k);
            text_.append(utf8.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        offsets_.push_back(static_cast<uint32_t>(text_.size()));
        const size_t n = valid_sequence(utf8.substr(i));
        if (n == 0) {
            put_utf8(text_, 0xFFFD);
            ++i;
        } else {
            text_.append(utf8.substr(i, n));
            i += n;
        }
    }
    offsets_.push_back(static_cast<uint32_t>(text_.size()));
}

TextLayout::~TextLayout() {
    for (const Paragraph& paragraph : paragraphs_)
        if (paragraph.layout)
            pango_lib()->object_unref(paragraph.layout);
}

uint32_t TextLayout::byte_of(uint32_t position) const { return offsets_[std::min(position, length())]; }

uint32_t TextLayout::position_of(uint32_t byte) const {
    return static_cast<uint32_t>(std::lower_bound(offsets_.begin(), offsets_.end(), byte) - offsets_.begin());
}

size_t TextLayout::line_of(uint32_t byte) const {
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), byte,
                                        [](uint32_t b, const Line& line) { return b < line.start; });
    return after == lines_.begin() ? 0 : static_cast<size_t>(after - lines_.begin()) - 1;
}

template <typename V>
void TextLayout::assign(Runs<V>& runs, uint32_t start, uint32_t count, V value) {
    const uint32_t from = byte_of(start);
    const uint32_t to = byte_of(count > length() - std::min(start, length()) ? length() : start + count);
    if (from >= to)
        return;
    // Cut the runs that straddle either end, then drop what lies inside.
    auto it = runs.lower_bound(from);
    if (it != runs.begin()) {
        auto before = std::prev(it);
        if (before->second.first > from) {
            if (before->second.first > to)
                runs.emplace(to, before->second);
            before->second.first = from;
        }
    }
    it = runs.lower_bound(from);
    while (it != runs.end() && it->first < to) {
        if (it->second.first > to) {
            runs.emplace(to, it->second);
        }
        it = runs.erase(it);
    }
    runs.emplace(from, std::pair{to, std::move(value)});
    dirty_ = true;
}

bool TextLayout::set_colour(uint32_t start, uint32_t count, Rgba colour) {
    for (float v : {colour.r, colour.g, colour.b, colour.a})
        if (!(v >= 0 && v <= 1))
            return false;
    assign(colours_, start, count, colour);
    return true;
}

bool TextLayout::set_weight(uint32_t start, uint32_t count, int32_t weight) {
    if (weight < 1 || weight > 1000)
        return false;
    assign(weights_, start, count, weight);
    return true;
}

void TextLayout::set_italic(uint32_t start, uint32_t count, bool italic) { assign(italics_, start, count, italic); }
void TextLayout::set_underline(uint32_t start, uint32_t count, bool underline) {
    assign(underlines_, start, count, underline);
}
void TextLayout::set_strikethrough(uint32_t start, uint32_t count, bool strikethrough) {
    assign(strikethroughs_, start, count, strikethrough);
}

bool TextLayout::set_family(uint32_t start, uint32_t count, std::string_view family) {
    if (family.empty() || family.find('\0') != std::string_view::npos)
        return false;
    assign(families_, start, count, std::string(family));
    return true;
}

bool TextLayout::set_size(uint32_t start, uint32_t count, float size) {
    if (!(size > 0 && size <= kMaxTextSize))
        return false;
    assign(sizes_, start, count, size);
    return true;
}

void TextLayout::set_tab_stops(std::span<const float> stops) {
    tab_stops_.clear();
    for (float stop : stops)
        if (std::isfinite(stop) && stop > 0 && stop < 1e6f)
            tab_stops_.push_back(stop);
    std::sort(tab_stops_.begin(), tab_stops_.end());
    dirty_ = true;
}

bool TextLayout::ready() {
    if (!dirty_)
        return !paragraphs_.empty();
    if (!usable_ || !context(format_.antialias))
        return false;
    build();
    dirty_ = false;
    return true;
}

// Where a paragraph ends: at a line feed, a carriage return (with the line feed after it) or a
// paragraph separator; answers the length of the break, 0 when none starts at i.
static size_t paragraph_break(std::string_view text, size_t i) {
    if (text[i] == '\n')
        return 1;
    if (text[i] == '\r')
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (text.substr(i, 3) == "\xE2\x80\xA9")
        return 3;
    return 0;
}

// The rows of the pieces laid out last, by their bytes and all that decides where their lines
// break, so that a text laid out again after a change near its end asks Pango only about the
// pieces that changed: at most this many bytes of keys are kept, the least recently used going
// first.
constexpr size_t kKeptPieceBytes = 32u << 20;

namespace {

// A piece's rows as Pango placed them in its own layout: bytes from the piece's start, pixels
// from its layout's top.
struct PieceRows {
    struct Row {
        uint32_t start, end;
        float left, width, top, height, baseline;
    };
    std::vector<Row> rows;  // the rows the piece shows
    uint32_t next = 0;      // where the next piece starts, from this one's start
};

// A piece's key: what moves its line breaks (the format, the box's width, the tabs and the runs
// of weight, style, family and size), then its bytes.
struct PieceKey {
    const std::string& prefix;
    std::string_view text;
    size_t hash() const {
        return std::hash<std::string_view>{}(prefix) * 31 + std::hash<std::string_view>{}(text);
    }
    bool is(const std::string& kept) const {
        return kept.size() == prefix.size() + text.size() && kept.compare(0, prefix.size(), prefix) == 0 &&
               kept.compare(prefix.size(), text.size(), text) == 0;
    }
};

struct KeptPieces {
    struct Entry {
        std::string key;
        size_t hash;
        PieceRows rows;
    };
    std::list<Entry> order;  // most recently used first
    std::unordered_multimap<size_t, std::list<Entry>::iterator> by_hash;
    size_t bytes = 0;
};

KeptPieces& kept_pieces() {
    static KeptPieces kept;
    return kept;
}

const PieceRows* find_piece(const PieceKey& key, size_t hash) {
    KeptPieces& kept = kept_pieces();
    for (auto [it, last] = kept.by_hash.equal_range(hash); it != last; ++it) {
        if (key.is(it->second->key)) {
            kept.order.splice(kept.order.begin(), kept.order, it->second);
            return &it->second->rows;
        }
    }
    return nullptr;
}

const PieceRows* keep_piece(const PieceKey& key, size_t hash, PieceRows rows) {
    KeptPieces& kept = kept_pieces();
    const size_t size = key.prefix.size() + key.text.size();
    while (!kept.order.empty() && kept.bytes + size > kKeptPieceBytes) {
        const auto oldest = std::prev(kept.order.end());
        for (auto [it, last] = kept.by_hash.equal_range(oldest->hash); it != last; ++it) {
            if (it->second == oldest) {
                kept.by_hash.erase(it);
                break;
            }
        }
        kept.bytes -= oldest->key.size();
        kept.order.pop_back();
    }
    std::string whole;
    whole.reserve(size);
    whole.append(key.prefix).append(key.text);
    kept.bytes += size;
    kept.order.push_front({std::move(whole), hash, std::move(rows)});
    kept.by_hash.emplace(hash, kept.order.begin());
    return &kept.order.front().rows;
}

template <typename V>
void put_value(std::string& key, const V& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The runs that meet [from, to), cut to it, with their bytes counted from `from`.
template <typename V, typename F>
void runs_within(const std::map<uint32_t, std::pair<uint32_t, V>>& runs, uint32_t from, uint32_t to, F each) {
    auto it = runs.upper_bound(from);
    if (it != runs.begin() && std::prev(it)->second.first > from)
        --it;
    for (; it != runs.end() && it->first < to; ++it)
        each(std::max(it->first, from) - from, std::min(it->second.first, to) - from, it->second.second);
}

}  // namespace

std::string TextLayout::piece_prefix(uint32_t start, uint32_t end) const {
    // colours and lines drawn over the text move no line break
    std::string key;
    put_value(key, format_.weight);
    put_value(key, format_.italic);
    put_value(key, format_.size);
    put_value(key, format_.tab_stop);
    put_value(key, format_.antialias);
    put_value(key, box_width_);
    key += format_.family;
    key += '\0';
    put_value(key, tab_stops_.size());
    for (float stop : tab_stops_)
        put_value(key, stop);
    const auto mark = [&](char kind) {
        return [&key, kind](uint32_t a, uint32_t b, const auto& v) {
            key += kind;
            put_value(key, a);
            put_value(key, b);
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                key += v, key += '\0';
            else
                put_value(key, v);
        };
    };
    runs_within(weights_, start, end, mark('w'));
    runs_within(italics_, start, end, mark('i'));
    runs_within(families_, start, end, mark('f'));
    runs_within(sizes_, start, end, mark('s'));
    key += '|';
    return key;
}

void TextLayout::set_attributes(PangoLayout* layout, uint32_t start, uint32_t end) {
    const PangoLib* p = pango_lib();
    // A word broken because it alone is wider than the box breaks as it is: no hyphen is shown
    // that the text does not hold.
    PangoAttrList* list = p->attr_list_new();
    p->attr_list_insert(list, p->attr_insert_hyphens_new(false));
    const auto put = [&](auto make) {
        return [&, make](uint32_t a, uint32_t b, const auto& v) {
            PangoAttribute* attr = make(v);
            attr->start_index = a;
            attr->end_index = b;
            p->attr_list_insert(list, attr);
        };
    };
    const auto channel = [](float v) { return static_cast<guint16>(std::lround(v * 65535)); };
    runs_within(colours_, start, end, put([&](const Rgba& c) {
                    return p->attr_foreground_new(channel(c.r), channel(c.g), channel(c.b));
                }));
    runs_within(colours_, start, end,
                put([&](const Rgba& c) { return p->attr_foreground_alpha_new(std::max<guint16>(1, channel(c.a))); }));
    runs_within(weights_, start, end, put([&](int32_t v) { return p->attr_weight_new(pango_weight(v)); }));
    runs_within(italics_, start, end,
                put([&](bool v) { return p->attr_style_new(v ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL); }));
    runs_within(underlines_, start, end,
                put([&](bool v) { return p->attr_underline_new(v ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE); }));
    runs_within(strikethroughs_, start, end, put([&](bool v) { return p->attr_strikethrough_new(v); }));
    runs_within(families_, start, end, put([&](const std::string& v) { return p->attr_family_new(v.c_str()); }));
    runs_within(sizes_, start, end, put([&](float v) { return p->attr_size_new_absolute(to_units(v)); }));
    p->layout_set_attributes(layout, list);
    p->attr_list_unref(list);
}

PangoLayout* TextLayout::make_layout(uint32_t start, uint32_t end, PangoTabArray* tabs) {
    const PangoLib* p = pango_lib();
    PangoLayout* layout = p->layout_new(context(format_.antialias));
    PangoFontDescription* d = description(p, format_);
    p->layout_set_auto_dir(layout, false);
    p->layout_set_font_description(layout, d);
    p->font_description_free(d);
    p->layout_set_text(layout, text_.data() + start, static_cast<int>(end - start));
    if (box_width_ > 0 && (format_.wrap || format_.end_ellipsis)) {
        p->layout_set_width(layout, to_units(box_width_));
        p->layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (format_.end_ellipsis && !format_.wrap)
            p->layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    p->layout_set_tabs(layout, tabs);
    set_attributes(layout, start, end);
    ++counters.layouts;
    counters.bytes += end - start;
    return layout;
}

namespace {

// The end of the character that holds byte i (or i itself where a character starts there).
uint32_t character_end(const std::string& text, uint32_t i) {
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

// Walks a Pango layout of `bytes` bytes line by line while each(line, logical extent in the
// layout, own extent, baseline) answers true, and counts what its wrapping cost.
template <typename F>
void each_pango_line(const PangoLib* p, PangoLayout* layout, uint32_t bytes, F each) {
    PangoLayoutIter* iter = p->layout_get_iter(layout);
    bool more = true;
    uint64_t lines = 0;
    do {
        ++lines;
        if (!more)
            continue;
        PangoLayoutLine* line = p->layout_iter_get_line_readonly(iter);
        PangoRectangle in_layout, own;
        p->layout_iter_get_line_extents(iter, nullptr, &in_layout);
        p->layout_line_get_extents(line, nullptr, &own);
        more = each(line, in_layout, own, p->layout_iter_get_baseline(iter));
    } while (p->layout_iter_next_line(iter));
    p->layout_iter_free(iter);
    counters.wrapping += lines * bytes;
}

}  // namespace

void TextLayout::lay_out_pieces(uint32_t start, uint32_t end, PangoTabArray* tabs, float* below) {
    const PangoLib* p = pango_lib();
    for (uint32_t at = start; at < end;) {
        // A piece runs kTextPieceBytes on, or to the paragraph's end when less than half a
        // piece more would be left; it shows its lines but the last two, whose breaks the bytes
        // cut off after them could have moved. One that holds fewer lines doubles.
        uint32_t size = kTextPieceBytes;
        const PieceRows* rows = nullptr;
        uint32_t to = end;
        for (;;) {
            to = end - at <= size + size / 2 ? end : character_end(text_, at + size);
            const std::string prefix = piece_prefix(at, to);
            const PieceKey key{prefix, std::string_view(text_).substr(at, to - at)};
            const size_t hash = key.hash();
            if ((rows = find_piece(key, hash)))
                break;
            PangoLayout* made = make_layout(at, to, tabs);
            PieceRows found;
            each_pango_line(p, made, to - at, [&](PangoLayoutLine* line, const PangoRectangle& in_layout,
                                         const PangoRectangle& own, int baseline) {
                const auto first = static_cast<uint32_t>(line->start_index);
                found.rows.push_back({first, first + static_cast<uint32_t>(line->length), to_pixels(own.x),
                                      to_pixels(own.width), to_pixels(in_layout.y), to_pixels(in_layout.height),
                                      to_pixels(baseline)});
                return true;
            });
            p->object_unref(made);
            if (to == end) {
                found.next = end - at;
            } else if (found.rows.size() >= 3 && found.rows[found.rows.size() - 2].start > 0) {
                found.next = found.rows[found.rows.size() - 2].start;
                found.rows.resize(found.rows.size() - 2);
            } else {
                size *= 2;
                continue;
            }
            rows = keep_piece(key, hash, std::move(found));
            break;
        }
        // A piece is laid out again only when one of its lines is drawn or hit-tested: a long
        // text measured keeps no Pango layout, and one drawn keeps those of the lines shown.
        const auto piece = static_cast<uint32_t>(paragraphs_.size());
        paragraphs_.push_back({at, to, nullptr, static_cast<uint32_t>(lines_.size())});
        float bottom = *below;
        for (const PieceRows::Row& r : rows->rows) {
            Line l{};
            l.base = at;
            l.piece = piece;
            l.start = at + r.start;
            l.end = at + r.end;
            l.left = r.left;
            l.width = r.width;
            l.top = *below + r.top;
            l.height = r.height;
            l.baseline = *below + r.baseline;
            bottom = l.top + l.height;
            lines_.push_back(l);
        }
        *below = bottom;
        at += rows->next;
    }
}

PangoLayoutLine* TextLayout::pango_line(size_t i) {
    Line& l = lines_[i];
    if (!l.line) {
        Paragraph& piece = paragraphs_[l.piece];
        const PangoLib* p = pango_lib();
        PangoTabArray* tabs = tab_array(p);
        piece.layout = make_layout(piece.start, piece.end, tabs);
        p->tab_array_free(tabs);
        size_t k = piece.first_line;
        const auto take = [&](PangoLayoutLine* line, const PangoRectangle&, const PangoRectangle&, int) {
            if (k >= lines_.size() || lines_[k].piece != l.piece)
                return false;
            lines_[k++].line = line;
            return true;
        };
        each_pango_line(p, piece.layout, piece.end - piece.start, take);
    }
    return l.line;
}

PangoTabArray* TextLayout::tab_array(const PangoLib* p) const {
    PangoTabArray* tabs;
    if (tab_stops_.empty()) {
        tabs = p->tab_array_new(1, false);
        const float every = format_.tab_stop > 0 ? format_.tab_stop : 4 * format_.size;
        p->tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, to_units(every));
    } else {
        tabs = p->tab_array_new(static_cast<int>(tab_stops_.size()), false);
        for (size_t i = 0; i < tab_stops_.size(); ++i)
            p->tab_array_set_tab(tabs, static_cast<int>(i), PANGO_TAB_LEFT, to_units(tab_stops_[i]));
    }
    return tabs;
}

void TextLayout::build() {
    const PangoLib* p = pango_lib();
    ++counters.builds;
    if (spans_.empty()) {
        uint32_t start = 0;
        for (size_t i = 0; i < text_.size();) {
            if (const size_t n = paragraph_break(text_, i)) {
                spans_.emplace_back(start, static_cast<uint32_t>(i));
                i += n;
                start = static_cast<uint32_t>(i);
            } else {
                ++i;
            }
        }
        spans_.emplace_back(start, static_cast<uint32_t>(text_.size()));
    }
    // A paragraph laid out whole keeps its layout when the lines are worked out again (its runs
    // or tabs changed): it takes them anew. A long one's pieces are found again.
    std::vector<Paragraph> old = std::move(paragraphs_);
    paragraphs_.clear();
    size_t reuse = 0;
    PangoTabArray* tabs = tab_array(p);
    const bool wrapped = box_width_ > 0 && format_.wrap;
    lines_.clear();
    float below = 0;  // the bottom of the paragraphs so far
    for (const auto& span : spans_) {
        const uint32_t start = span.first, end = span.second;
        if (wrapped && end - start > kLongParagraph) {
            lay_out_pieces(start, end, tabs, &below);
            continue;
        }
        while (reuse < old.size() && old[reuse].start < start) {
            if (old[reuse].layout)
                p->object_unref(old[reuse].layout);
            ++reuse;
        }
        PangoLayout* layout;
        if (reuse < old.size() && old[reuse].start == start && old[reuse].end == end && old[reuse].layout) {
            layout = old[reuse++].layout;
            p->layout_set_tabs(layout, tabs);
            set_attributes(layout, start, end);
        } else {
            layout = make_layout(start, end, tabs);
        }
        const auto piece = static_cast<uint32_t>(paragraphs_.size());
        paragraphs_.push_back({start, end, layout, static_cast<uint32_t>(lines_.size())});
        float bottom = below;
        each_pango_line(p, layout, end - start, [&](PangoLayoutLine* line, const PangoRectangle& in_layout,
                                       const PangoRectangle& own, int baseline) {
            Line l{};
            l.line = line;
            l.base = start;
            l.piece = piece;
            l.start = start + static_cast<uint32_t>(line->start_index);
            l.end = l.start + static_cast<uint32_t>(line->length);
            l.left = to_pixels(own.x);
            l.width = to_pixels(own.width);
            l.top = below + to_pixels(in_layout.y);
            l.height = to_pixels(in_layout.height);
            l.baseline = below + to_pixels(baseline);
            bottom = l.top + l.height;
            lines_.push_back(l);
            return true;
        });
        below = bottom;
    }
    for (; reuse < old.size(); ++reuse)
        if (old[reuse].layout)
            p->object_unref(old[reuse].layout);
    p->tab_array_free(tabs);
    for (size_t i = 0; i < lines_.size(); ++i)
        lines_[i].next = i + 1 < lines_.size() ? lines_[i + 1].start : static_cast<uint32_t>(text_.size());

    if (format_.line_spacing > 0) {
        const float spacing = format_.line_spacing;
        const float baseline = format_.baseline > 0 ? format_.baseline : 0.8f * spacing;
        for (size_t i = 0; i < lines_.size(); ++i) {
            lines_[i].top = static_cast<float>(i) * spacing;
            lines_[i].height = spacing;
            lines_[i].baseline = lines_[i].top + baseline;
        }
    }
    float widest = 0;
    for (const Line& l : lines_)
        widest = std::max(widest, l.width);
    const float room = box_width_ > 0 ? box_width_ : widest;
    const float share = format_.align == TextAlign::leading ? 0 : format_.align == TextAlign::center ? 0.5f : 1;
    for (Line& l : lines_)
        l.origin = (room - l.width) * share - l.left;
    if (box_height_ > 0 && format_.paragraph != ParagraphAlign::near) {
        const float height = lines_.back().top + lines_.back().height - lines_.front().top;
        const float shift = (box_height_ - height) * (format_.paragraph == ParagraphAlign::center ? 0.5f : 1);
        for (Line& l : lines_) {
            l.top += shift;
            l.baseline += shift;
        }
    }
}

PositionHit TextLayout::hit_test_position(uint32_t position, bool trailing) {
    PositionHit hit;
    hit.position = std::min(position, length());
    if (!ready())
        return hit;
    const uint32_t byte = byte_of(hit.position);
    const size_t at = line_of(byte);
    PangoLayoutLine* line = pango_line(at);
    const Line& l = lines_[at];
    const PangoLib* p = pango_lib();
    int leading_x = 0, trailing_x = 0;
    const int index = static_cast<int>(std::min(byte, l.end) - l.base);
    p->layout_line_index_to_x(line, index, false, &leading_x);
    if (byte < l.end)
        p->layout_line_index_to_x(line, index, true, &trailing_x);
    else
        trailing_x = leading_x;
    hit.x = l.origin + to_pixels(trailing && byte < l.end ? trailing_x : leading_x);
    hit.width = std::abs(to_pixels(trailing_x - leading_x));
    hit.y = l.top;
    hit.height = l.height;
    return hit;
}

PointHit TextLayout::hit_test_point(float x, float y) {
    PointHit hit;
    if (!ready() || !std::isfinite(x) || !std::isfinite(y))
        return hit;
    // The first line whose bottom is below the point, or the last.
    const auto below = std::upper_bound(lines_.begin(), lines_.end() - 1, y,
                                        [](float at, const Line& line) { return at < line.top + line.height; });
    PangoLayoutLine* line = pango_line(static_cast<size_t>(below - lines_.begin()));
    const Line& l = *below;
    const bool inside_y = y >= lines_.front().top && y < lines_.back().top + lines_.back().height;
    const float from_left = std::clamp(x - l.origin, -1e6f, 1e6f);
    int index = 0, trailing = 0;
    const bool inside_x = pango_lib()->layout_line_x_to_index(line, to_units(from_left), &index, &trailing);
    hit.position = position_of(l.base + static_cast<uint32_t>(index));
    hit.trailing = trailing > 0;  // Pango counts the characters of the cluster up to the edge
    hit.inside = inside_x && inside_y && l.end > l.start;
    return hit;
}

void TextLayout::hit_test_range(uint32_t start, uint32_t count, std::vector<HitRect>* rects) {
    rects->clear();
    if (!ready())
        return;
    const uint32_t from = byte_of(start);
    const uint32_t to = byte_of(count > length() - std::min(start, length()) ? length() : start + count);
    if (from >= to)
        return;
    const PangoLib* p = pango_lib();
    for (size_t i = line_of(from); i < lines_.size() && lines_[i].start < to; ++i) {
        PangoLayoutLine* line = pango_line(i);
        const Line& l = lines_[i];
        const int a = static_cast<int>(std::clamp(from, l.start, l.end) - l.base);
        const int b = static_cast<int>(std::clamp(to, l.start, l.end) - l.base);
        float left, right;
        if (a < b) {
            int* ranges = nullptr;
            int n = 0;
            p->layout_line_get_x_ranges(line, a, b, &ranges, &n);
            int low = ranges[0], high = ranges[1];
            for (int k = 1; k < n; ++k) {
                low = std::min(low, ranges[2 * k]);
                high = std::max(high, ranges[2 * k + 1]);
            }
            p->free(ranges);
            left = to_pixels(low);
            right = to_pixels(high);
        } else {
            int x = 0;  // only the line's break: an empty rectangle at the line's end
            p->layout_line_index_to_x(line, a, false, &x);
            left = right = to_pixels(x);
        }
        rects->push_back({l.origin + left, l.top, right - left, l.height});
    }
}

void TextLayout::line_metrics(std::vector<LineMetrics>* out) {
    out->clear();
    if (!ready())
        return;
    for (const Line& l : lines_)
        out->push_back({position_of(l.next) - position_of(l.start), l.height, l.baseline - l.top});
}

LayoutMetrics TextLayout::metrics() {
    LayoutMetrics m;
    if (!ready())
        return m;
    float left = lines_.front().origin + lines_.front().left, right = left;
    for (const Line& l : lines_) {
        left = std::min(left, l.origin + l.left);
        right = std::max(right, l.origin + l.left + l.width);
    }
    m.left = left;
    m.width = right - left;
    m.top = lines_.front().top;
    m.height = lines_.back().top + lines_.back().height - m.top;
    m.line_count = static_cast<uint32_t>(lines_.size());
    return m;
}

HitRect TextLayout::ink_bounds() {
    HitRect box;
    if (!ready())
        return box;
    const PangoLib* p = pango_lib();
    float left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        PangoRectangle ink;
        p->layout_line_get_extents(pango_line(i), &ink, nullptr);
        if (ink.width <= 0 || ink.height <= 0)
            continue;
        const float x0 = l.origin + to_pixels(ink.x), y0 = l.baseline + to_pixels(ink.y);
        const float x1 = x0 + to_pixels(ink.width), y1 = y0 + to_pixels(ink.height);
        left = any ? std::min(left, x0) : x0, top = any ? std::min(top, y0) : y0;
        right = any ? std::max(right, x1) : x1, bottom = any ? std::max(bottom, y1) : y1;
        any = true;
    }
    if (any)
        box = {left, top, right - left, bottom - top};
    return box;
}

bool TextLayout::draw(cairo_t* cr, float x, float y) {
    if (!cr || !ready())
        return false;
    const PangoLib* p = pango_lib();
    const win::CairoLib* c = win::cairo_lib();
    if (!std::isfinite(x) || !std::isfinite(y))
        return true;
    // Only the lines that meet the clip are drawn, widened by a line for ink that reaches past
    // its line's box: a long text drawn through a small window costs what the window shows.
    double clip_top = 0, clip_bottom = 0, unused = 0;
    c->clip_extents(cr, &unused, &clip_top, &unused, &clip_bottom);
    c->save(cr);
    c->set_source_rgba(cr, default_colour_.r, default_colour_.g, default_colour_.b, default_colour_.a);
    auto first = std::upper_bound(lines_.begin(), lines_.end(), clip_top - y,
                                  [](double at, const Line& l) { return at < l.top + l.height; });
    if (first != lines_.begin())
        --first;
    for (auto it = first; it != lines_.end() && y + it->top - it->height < clip_bottom; ++it) {
        c->move_to(cr, x + it->origin, y + it->baseline);
        p->cairo_show_layout_line(cr, pango_line(static_cast<size_t>(it - lines_.begin())));
    }
    c->restore(cr);
    return true;
}

}  // namespace nuv::host::gfx
