// The JSON codec's routines. decode-json is a recursive reader that takes the grammar's rules
// in the grammar's order, so that what the grammar leaves behind (the values, the line count, the
// last line feed and the mark, even after a failed branch) and what it raises are the same; it
// also counts the rule frames the parse engine would hold, to stop where the engine would.
// encode-json writes the values the encoder's writer in Nuv would, and hands that writer the rest.
#include "library/json.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "library/bind.h"
#include "library/text_buffer.h"
#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/float_text.h"
#include "runtime/hash.h"
#include "runtime/hooks.h"
#include "runtime/evaluator/parse.h"
#include "runtime/evaluator/routines.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/syntax/lexer.h"
#include "runtime/unicode.h"

namespace nuv::json {

namespace {

using T = TypeId;

constexpr char32_t kHighFirst = 0xD800, kHighLast = 0xDBFF, kLowFirst = 0xDC00, kLowLast = 0xDFFF;

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The code points of units [0, n) of `at` with their escapes decoded into `out`; false for a
// backslash that ends the text or starts no known escape, a \u without four hexadecimal digits,
// or a high surrogate not followed by an escaped low one (a lone low surrogate stays as it is).
template <class At>
bool unescape_into(const At& at, int32_t n, std::u32string& out) {
    out.clear();
    auto hex4 = [&](int32_t i, char32_t* cp) {
        if (i + 4 > n) return false;
        char32_t v = 0;
        for (int32_t k = 0; k < 4; k++) {
            const int d = hex_value(at(i + k));
            if (d < 0) return false;
            v = v * 16 + static_cast<char32_t>(d);
        }
        *cp = v;
        return true;
    };
    for (int32_t i = 0; i < n;) {
        const char32_t c = at(i);
        if (c != '\\') {
            out.push_back(c);
            i++;
            continue;
        }
        if (i + 1 >= n) return false;
        const char32_t e = at(i + 1);
        i += 2;
        switch (e) {
        case '"':
        case '\\':
        case '/': out.push_back(e); break;
        case 'b': out.push_back(U'\b'); break;
        case 'f': out.push_back(U'\f'); break;
        case 'n': out.push_back(U'\n'); break;
        case 'r': out.push_back(U'\r'); break;
        case 't': out.push_back(U'\t'); break;
        case 'u': {
            char32_t cp;
            if (!hex4(i, &cp)) return false;
            i += 4;
            if (cp >= kHighFirst && cp <= kHighLast) {
                char32_t low;
                if (i + 2 > n || at(i) != '\\' || at(i + 1) != 'u' || !hex4(i + 2, &low) || low < kLowFirst ||
                    low > kLowLast)
                    return false;
                i += 6;
                cp = 0x10000 + (cp - kHighFirst) * 1024 + (low - kLowFirst);
            }
            out.push_back(cp);
            break;
        }
        default: return false;
        }
    }
    return true;
}

uint32_t narrowest_unit(const std::u32string& text) {
    char32_t most = 0;
    for (const char32_t c : text) most = std::max(most, c);
    return most <= 0xFF ? 1 : most <= 0xFFFF ? 2 : 4;
}

// A new string! of the code points in `cell`, which must not lie in a collected buffer.
void make_string(Cell* cell, const std::u32string& text) {
    const uint32_t unit = narrowest_unit(text);
    string::make_at_unit(cell, text.size(), unit);
    memory::SeriesBuf* b = memory::buf(cell::node(cell));
    uint8_t* p = b->offset_ptr();
    for (const char32_t c : text) {
        string::put_char(p, unit, c);
        p += unit;
    }
    b->tail = b->offset + text.size() * unit;
}

// unescape: str [string!], rewritten in place and answered; a bad escape raises script
// invalid-data with the string as it was.
uint64_t unescape_entry(const uint64_t* args) {
    Cell* str = routines::arg_cell(args[0]);
    const NodeId node = cell::node(str);
    const int32_t head = std::min(cell::head(str), string::length_abs(str));
    const int32_t n = string::length(str);
    std::u32string out;
    const auto at = [&](int32_t i) { return string::char_at(str, i); };
    if (!unescape_into(at, n, out)) fire(Err::InvalidData, str);
    for (size_t i = 0; i < out.size(); i++) string::write_char(node, head + static_cast<int32_t>(i), out[i]);
    memory::SeriesBuf* b = memory::buf(node);
    b->tail = b->offset + ((static_cast<size_t>(head) + out.size()) << string::unit_shift(b->unit()));
    *stack::arg(0) = *str;
    return 0;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// The characters a word may not hold.
bool is_not_word_char(char32_t c) {
    switch (c) {
    case '/': case '\\': case '^': case ',': case '[': case ']': case '(': case ')': case '{':
    case '}': case '#': case '%': case '$': case '@': case ':': case ';': case '"': case '\n':
    case 0xA0: case ' ': case '\t': case '\r': case '<': case '>': return true;
    default: return false;
    }
}

void append_utf8(std::string& out, char32_t c) {
    uint8_t bytes[4];
    const int n = unicode::utf8_encode_char(c, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// Entries a walk keeps for its later steps, each a hash, an Extra and a run of units (the runs
// kept one after another), found by hash through open addressing over a power of two of slots,
// at most half full (-1 where empty). Past kMost entries it starts again empty: a walk that meets
// many keeps the latest.
template <class U, class Extra>
class Memo {
  public:
    struct Entry {
        uint64_t hash;
        size_t from;
        size_t count;
        Extra extra;
    };

    // The entry of the hash that same(entry, its units) accepts, or nullptr.
    template <class Same>
    const Entry* find(uint64_t hash, Same same) const {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const int32_t k = slots_[s];
            if (k < 0) return nullptr;
            const Entry& e = entries_[static_cast<size_t>(k)];
            if (e.hash == hash && same(e, units_.data() + e.from)) return &e;
        }
    }

    // Keeps the entry; answers it, valid until the next add.
    const Entry& add(uint64_t hash, const U* units, size_t count, const Extra& extra) {
        if (entries_.size() >= kMost) {
            entries_.clear();
            units_.clear();
            std::fill(slots_.begin(), slots_.end(), -1);
        }
        entries_.push_back({hash, units_.size(), count, extra});
        units_.insert(units_.end(), units, units + count);
        if (2 * entries_.size() > slots_.size()) {
            slots_.assign(std::max<size_t>(16, 2 * slots_.size()), -1);
            for (size_t k = 0; k + 1 < entries_.size(); k++) place(k);
        }
        place(entries_.size() - 1);
        return entries_.back();
    }

    const U* units(const Entry& e) const { return units_.data() + e.from; }

  private:
    static constexpr size_t kMost = 4096;

    void place(size_t k) {
        const size_t mask = slots_.size() - 1;
        size_t s = entries_[k].hash & mask;
        while (slots_[s] >= 0) s = (s + 1) & mask;
        slots_[s] = static_cast<int32_t>(k);
    }

    std::vector<Entry> entries_;
    std::vector<U> units_;
    std::vector<int32_t> slots_;
};

// The lanes of a 64-bit word that holds 8 / sizeof(Unit) code units, tested all at once.
template <class Unit>
struct Lanes {
    static constexpr int kBits = 8 * sizeof(Unit);
    static constexpr int kCount = 8 / sizeof(Unit);
    static constexpr uint64_t kLane = (uint64_t{1} << kBits) - 1;
    static constexpr uint64_t kOnes = ~uint64_t{0} / kLane;
    static constexpr uint64_t kHigh = kOnes << (kBits - 1);
    // Nonzero when some lane holds less than n (n at most the lanes' high bit).
    static uint64_t below(uint64_t x, uint64_t n) { return (x - kOnes * n) & ~x & kHigh; }
    static uint64_t holds(uint64_t x, uint64_t v) { return below(x ^ (kOnes * v), 1); }
    // The lanes or-ed together.
    static char32_t fold(uint64_t x) {
        uint64_t c = 0;
        for (int k = 0; k < kCount; k++) c |= (x >> (k * kBits)) & kLane;
        return static_cast<char32_t>(c);
    }
};

// The reader over input of one unit width (uint8_t, uint16_t or uint32_t units).
template <class Unit>
class Decoder {
  public:
    explicit Decoder(const Cell* input)
        : node_(cell::node(input)),
          head_(std::min(cell::head(input), string::length_abs(input))),
          n_(string::length(input)) {
        refresh();
    }

    // Whether the whole text is one JSON value; its value is then on the stack.
    bool run() {
        const int32_t end = value(0, parse::depth() + 1);
        return end == n_;
    }

    int32_t line_ct_ = 1;
    int32_t mark_ = 0;
    int32_t last_lf_ = 0;

  private:
    // After every allocation: the input's buffer may have moved.
    void refresh() { units_ = reinterpret_cast<const Unit*>(memory::buf(node_)->offset_ptr()) + head_; }
    char32_t at(int32_t i) const { return units_[i]; }
    bool is(int32_t i, char32_t c) const { return i < n_ && at(i) == c; }

    int32_t ws(int32_t p) {
        while (p < n_) {
            const char32_t c = at(p);
            if (c == ' ' || c == '\t' || c == '\r') {
                p++;
            } else if (c == '\n') {
                p++;
                line_ct_++;
                last_lf_ = mark_ = p;
            } else {
                break;
            }
        }
        return p;
    }

    bool keyword(int32_t p, const char* word) const {
        const int32_t len = static_cast<int32_t>(std::strlen(word));
        if (p + len > n_) return false;
        for (int32_t k = 0; k < len; k++)
            if (at(p + k) != static_cast<char32_t>(word[k])) return false;
        return true;
    }

    // Rule frames: the engine holds `frames` frames when the grammar's json-value (or the rule
    // named) starts; a rule that would take it past its most raises parse-stack there.
    void need(int32_t frames) const {
        if (frames > most_frames_) fire(Err::ParseStack);
    }

    // The frames each rule adds, counted from its json-value's start: a keyword, a string (one
    // with a backslash more), a number, any failed value (every alternative was tried); in an
    // array or object, the first value or name and those after a separator, and a separator.
    static constexpr int32_t kKeyword = 2, kString = 3, kEscapedString = 5, kFailed = 4, kNumber = 6;
    static constexpr int32_t kFirstItem = 5, kNextItem = 7, kSeparator = 9;
    static constexpr int32_t kFirstMember = 6, kNextMember = 8;  // an object's values

    int32_t value(int32_t p, int32_t frames) {
        p = ws(p);
        int32_t q = -1;
        switch (p < n_ ? at(p) : 0) {
        case 't':
            if (keyword(p, "true")) {
                need(frames + kKeyword);
                logic::set(stack::reserve(), true);
                q = p + 4;
            }
            break;
        case 'f':
            if (keyword(p, "false")) {
                need(frames + kKeyword);
                logic::set(stack::reserve(), false);
                q = p + 5;
            }
            break;
        case 'n':
            if (keyword(p, "null")) {
                need(frames + kKeyword);
                none::set(stack::reserve());
                q = p + 4;
            }
            break;
        case '{': q = object(p, frames); break;
        case '[': q = array(p, frames); break;
        case '"': q = string_literal(p, frames, kFailed); break;
        default: q = number(p, frames); break;
        }
        if (q < 0) {
            need(frames + kFailed);
            return -1;
        }
        mark_ = q;
        return ws(q);
    }

    // A separator's frames are counted by the caller, as the loop's round takes them.
    int32_t sep(int32_t p) {
        p = ws(p);
        if (!is(p, ',')) return -1;
        return ws(p + 1);
    }

    // An array's or object's values wait on the stack, a chunk at a time, then move into its
    // block, which stands in the slot `hold` (none until the first chunk moves).
    static constexpr int32_t kChunk = 512;
    static constexpr int32_t kLongestQuickFloat = 64;

    void flush(uint32_t hold, bool last) {
        Cell* values = stack::at_index(hold + 1);
        const int32_t count = static_cast<int32_t>(stack::g_args.top - values);
        Cell* held = stack::at_index(hold);
        if (cell::is(held, T::None)) block::make_at(held, last ? count : 2 * count);
        const NodeId node = cell::node(stack::at_index(hold));
        const int32_t had = block::count(node);
        memory::SeriesBuf* b = block::ensure_room(node, had + count, true);
        std::memcpy(b->offset_ptr() + static_cast<size_t>(had) * sizeof(Cell), stack::at_index(hold + 1),
                    static_cast<size_t>(count) * sizeof(Cell));
        b->tail += static_cast<size_t>(count) * sizeof(Cell);
        stack::g_args.top = stack::at_index(hold + 1);
        refresh();
    }

    // The values become the block (or map) in the slot `hold`, the stack's top after it.
    void gather(uint32_t hold, bool map) {
        flush(hold, true);
        if (map) {
            const Cell body = *stack::at_index(hold);
            keep_last_values(cell::node(&body));
            map::make_at_distinct(stack::at_index(hold), &body);
            refresh();
        }
    }

    // Whether two names, each a set-word or a string, are one key of the map.
    static bool same_name(const Cell& a, const Cell& b) {
        if (cell::type_of(&a) != cell::type_of(&b)) return false;
        if (cell::is(&a, T::SetWord)) return a.w2 == b.w2;
        const int32_t n = string::length(&a);
        if (n != string::length(&b)) return false;
        for (int32_t k = 0; k < n; k++)
            if (string::char_at(&a, k) != string::char_at(&b, k)) return false;
        return true;
    }

    // An object's body (names and values, as the names were pushed) with each name once: a name
    // met again gives its value to the pair where it was first met, and its own pair leaves the
    // body. The pairs kept close up behind a write position, so that each cell moves at most
    // once. No allocation.
    void keep_last_values(NodeId body) {
        const int32_t n = block::count(body);
        size_t slots = 16;
        while (slots < static_cast<size_t>(n)) slots *= 2;  // at most half full of the n / 2 names
        kept_.assign(slots, -1);
        Cell* cells = block::write_cells(body);
        int32_t w = 0;
        for (int32_t i = 0; i < n; i += 2) {
            const Cell name = cells[i];
            const uint32_t h = cell::is(&name, T::SetWord) ? hash::mix(name.w2) : hash::value(&name, true);
            size_t s = h & (slots - 1);
            while (kept_[s] >= 0 && !same_name(cells[kept_[s]], name)) s = (s + 1) & (slots - 1);
            if (kept_[s] >= 0) {
                cells[kept_[s] + 1] = cells[i + 1];
                continue;
            }
            kept_[s] = w;
            if (w != i) {
                cells[w] = name;
                cells[w + 1] = cells[i + 1];
            }
            w += 2;
        }
        memory::SeriesBuf* b = memory::buf(body);
        b->tail = b->offset + static_cast<size_t>(w) * sizeof(Cell);
    }

    // An array (is_object false) or an object at p, its opening bracket or brace: the items
    // separated by commas, each a value or a property. A failed item's values are dropped.
    int32_t items(int32_t p, int32_t frames, bool is_object) {
        // The first item's rule reaches this deep whatever follows: checked before going in, so
        // that no text nests deeper than the grammar could.
        need(frames + kFirstItem + (is_object ? kString : kKeyword));
        const uint32_t hold = stack::index_of(stack::reserve());
        none::set(stack::at_index(hold));
        const uint32_t first = hold + 1;
        p = ws(p + 1);
        const int32_t q = is_object ? property(p, frames, kFirstItem, kFirstMember) : value(p, frames + kFirstItem);
        if (q >= 0) {
            p = q;
            for (;;) {
                if (stack::g_args.top - stack::at_index(first) >= kChunk) flush(hold, false);
                const uint32_t before = stack::index_of(stack::g_args.top);
                need(frames + kSeparator);
                const int32_t r = sep(p);
                const int32_t s = r < 0                 ? -1
                                  : is_object ? property(r, frames, kNextItem, kNextMember)
                                              : value(r, frames + kNextItem);
                if (s < 0) {
                    stack::g_args.top = stack::at_index(before);
                    break;
                }
                p = s;
            }
        } else {
            stack::g_args.top = stack::at_index(first);
        }
        if (!is(p, is_object ? '}' : ']')) {
            stack::g_args.top = stack::at_index(hold);
            return -1;
        }
        gather(hold, is_object);
        return p + 1;
    }

    int32_t array(int32_t p, int32_t frames) { return items(p, frames, false); }
    int32_t object(int32_t p, int32_t frames) { return items(p, frames, true); }

    // A name, its colon and its value; `name` and `member` the frames its name and its value
    // start at, counted from the object's json-value.
    int32_t property(int32_t p, int32_t frames, int32_t name, int32_t member) {
        p = ws(p);
        p = string_literal(p, frames + name, kString, true);
        if (p < 0) return -1;
        p = ws(p);
        if (!is(p, ':')) return -1;
        mark_ = ++p;
        return value(p, frames + member);
    }

    // The symbol of the word the name reads back as, or 0 when it reads as no such word.
    SymId word_symbol(const std::u32string& text) {
        if (text.empty() || is_digit(text[0]) || text[0] == '\'' || std::any_of(text.begin(), text.end(), is_not_word_char))
            return 0;
        std::string utf8;
        bool plain = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
        for (const char32_t c : text) {
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_');
            append_utf8(utf8, c);
        }
        // Letters and digits ending in "h" may read as a hexadecimal integer ("FFh") or as no
        // value at all ("Ah"): such a name is read back like any other.
        if (text.back() == 'h') plain = false;
        if (!plain && !reads_as_word(utf8)) return 0;
        return symbol::make_utf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    }

    // A word token that starts at the first byte (no blank the lexer skips before it) and
    // takes them all.
    bool reads_as_word(const std::string& utf8) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
        if (lexer::scan_token(bytes, utf8.size(), 0, 0).start != 0) return false;
        lexer::Options options;
        options.mode = lexer::Mode::Scan;
        Cell* result = stack::reserve();
        const size_t reached =
            lexer::transcode(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), options, result);
        const bool word = cell::is(result, T::Datatype) && static_cast<T>(result->w1) == T::Word &&
                          reached == utf8.size();
        stack::drop(1);
        refresh();
        return word;
    }

    // The end of the run of units from q that need no attention in a string literal (no quote,
    // backslash or control character), taken a word of units at a time; `widest` gathers the
    // bits of their code points.
    int32_t plain_run(int32_t q, char32_t& widest) const {
        using L = Lanes<Unit>;
        uint64_t bits = 0;
        for (; q + L::kCount <= n_; q += L::kCount) {
            uint64_t x;
            std::memcpy(&x, units_ + q, sizeof x);
            if (L::below(x, 0x20) | L::holds(x, '"') | L::holds(x, '\\')) break;
            bits |= x;
        }
        widest |= L::fold(bits);
        for (; q < n_; q++) {
            const char32_t c = at(q);
            if (c == '"' || c == '\\' || c < 0x20) break;
            widest |= c;
        }
        return q;
    }

    // A string literal at p (its opening quote): its text, escapes decoded, is pushed; for a
    // property's name, the word it reads back as, when there is one. Answers the position after
    // the closing quote, or -1. The rule takes more frames once it meets a backslash; `failed`
    // is what a failure costs where it stands (a value goes on to try a number).
    int32_t string_literal(int32_t p, int32_t frames, int32_t failed, bool name = false) {
        if (!is(p, '"')) {
            need(frames + kString);
            return -1;
        }
        int32_t q = p + 1;
        bool escaped = false;
        char32_t widest = 0;
        while (q < n_) {
            q = plain_run(q, widest);
            if (q >= n_) break;
            const char32_t c = at(q);
            if (c != '\\') break;
            escaped = true;
            if (q + 1 >= n_) break;
            const char32_t e = at(q + 1);
            if (e == 'u') {
                int32_t k = 0;
                while (k < 4 && q + 2 + k < n_ && hex_value(at(q + 2 + k)) >= 0) k++;
                if (k < 4) break;
                q += 6;
            } else if (e == '"' || e == 't' || e == '\\' || e == '/' || e == 'n' || e == 'r' || e == 'b' ||
                       e == 'f') {
                q += 2;
            } else {
                break;
            }
        }
        const bool closed = is(q, '"');
        need(frames + (escaped ? kEscapedString : closed ? kString : failed));
        if (!closed) return -1;
        // Escapes are ASCII: the widest of the plain runs is the widest of the text.
        const Text text{p + 1, q, escaped, unicode::unit_for(widest)};
        if (name) {
            push_name(text);
        } else if (!escaped) {
            copy_units(text);
        } else {
            decode(text);
            make_string(stack::reserve(), decoded_);
            refresh();
        }
        return q + 1;
    }

    // The units [from, to) of a string literal between its quotes, whether a backslash is among
    // them, and the unit its text needs.
    struct Text {
        int32_t from;
        int32_t to;
        bool escaped;
        uint32_t unit;
    };

    // The text's code points, escapes decoded, into decoded_. A bad escape raises script
    // invalid-data with the text as it stands.
    void decode(const Text& text) {
        decoded_.clear();
        if (!text.escaped) {
            decoded_.append(units_ + text.from, units_ + text.to);
            return;
        }
        const auto at_text = [&](int32_t i) { return at(text.from + i); };
        if (unescape_into(at_text, text.to - text.from, decoded_)) return;
        copy_units(text);
        fire(Err::InvalidData, stack::g_args.top - 1);
    }

    // Pushes what a property's name becomes: the word it reads back as, else its text. What a
    // name becomes is kept, by its units, for the names that follow.
    void push_name(const Text& text) {
        const auto length = static_cast<size_t>(text.to - text.from);
        uint64_t hash = 0xCBF29CE484222325;
        for (int32_t i = text.from; i < text.to; i++) hash = (hash ^ at(i)) * 0x100000001B3;
        const auto* known = names_.find(hash, [&](const auto& e, const Unit* units) {
            return e.count == length && std::equal(units_ + text.from, units_ + text.to, units);
        });
        if (!known) {
            decode(text);
            Cell word;
            none::set(&word);
            if (const SymId sym = word_symbol(decoded_)) word::make_at(sym, &word, T::SetWord);
            refresh();
            known = &names_.add(hash, units_ + text.from, length, word);
        }
        const Cell word = known->extra;
        if (!cell::is(&word, T::None)) {
            *stack::reserve() = word;
        } else if (!text.escaped) {
            copy_units(text);
        } else {
            decode(text);
            make_string(stack::reserve(), decoded_);
            refresh();
        }
    }

    // Pushes a new string! of the text's units, which hold no escape.
    void copy_units(const Text& text) {
        const auto n = static_cast<size_t>(text.to - text.from);
        string::make_at_unit(stack::reserve(), n, text.unit);
        refresh();
        memory::SeriesBuf* b = memory::buf(cell::node(stack::g_args.top - 1));
        uint8_t* out = b->offset_ptr();
        switch (text.unit) {
        case 1: copy_as<uint8_t>(out, text.from, n); break;
        case 2: copy_as<uint16_t>(out, text.from, n); break;
        default: copy_as<uint32_t>(out, text.from, n); break;
        }
        b->tail = b->offset + n * text.unit;
    }

    // The n units of the input from `from` as units of Out, wide enough for each of them.
    template <class Out>
    void copy_as(uint8_t* out, int32_t from, size_t n) const {
        if constexpr (sizeof(Out) == sizeof(Unit)) {
            std::memcpy(out, units_ + from, n * sizeof(Unit));
        } else {
            Out* o = reinterpret_cast<Out*>(out);
            for (size_t i = 0; i < n; i++) o[i] = static_cast<Out>(units_[static_cast<size_t>(from) + i]);
        }
    }

    int32_t digits(int32_t q) const {
        while (q < n_ && is_digit(at(q))) q++;
        return q;
    }

    // A number at p, loaded as its text would be; -1 when none starts there.
    int32_t number(int32_t p, int32_t frames) {
        int32_t q = p;
        if (is(q, '-')) q++;
        if (q >= n_ || !is_digit(at(q))) return -1;
        need(frames + kNumber);
        q = at(q) == '0' ? q + 1 : digits(q + 1);
        const int32_t int_end = q;
        if (is(q, '.') && q + 1 < n_ && is_digit(at(q + 1))) q = digits(q + 2);
        if (is(q, 'e') || is(q, 'E')) {
            int32_t r = q + 1;
            if (is(r, '+') || is(r, '-')) r++;
            if (r < n_ && is_digit(at(r))) q = digits(r + 1);
        }
        const int32_t first_digit = is(p, '-') ? p + 1 : p;
        if (q == int_end && int_end - first_digit <= 9) {
            int32_t v = 0;
            for (int32_t i = first_digit; i < q; i++) v = v * 10 + static_cast<int32_t>(at(i) - '0');
            integer::set(stack::reserve(), first_digit > p ? -v : v);
            return q;
        }
        char text[kLongestQuickFloat + 1];
        const int32_t length = q - p;
        if (q != int_end && length <= kLongestQuickFloat) {
            // A fraction or an exponent: the lexer reads such text as this float.
            for (int32_t i = 0; i < length; i++) text[i] = static_cast<char>(at(p + i));
            floating::set(stack::reserve(), float_text::decimal_to_float(text, text + length));
            return q;
        }
        std::string long_text;
        for (int32_t i = p; i < q; i++) long_text.push_back(static_cast<char>(at(i)));
        lexer::Options options;
        options.one = true;
        Cell* result = stack::reserve();
        lexer::transcode(reinterpret_cast<const uint8_t*>(long_text.data()), long_text.size(), options, result);
        refresh();
        return q;
    }

    NodeId node_;
    int32_t head_;
    int32_t n_;
    const Unit* units_ = nullptr;
    int32_t most_frames_ = parse::most_frames();
    std::u32string decoded_;
    std::vector<int32_t> kept_;  // the body positions of an object's names, while they are gathered
    // The names met so far by their units, each with the word it reads back as (a none cell:
    // it stays a string).
    Memo<Unit, Cell> names_;
};

// Where a decoding ended: whether the text was one value, and the grammar's state.
struct Reached {
    bool ok;
    int32_t mark;
    int32_t last_lf;
    int32_t line_ct;
};

template <class Unit>
Reached decode_as(const Cell* input) {
    Decoder<Unit> decoder(input);
    const bool ok = decoder.run();
    return {ok, decoder.mark_, decoder.last_lf_, decoder.line_ct_};
}

SymId g_out, g_mark, g_last_lf, g_line_ct;
SymId g_indent, g_indent_level, g_normal_chars, g_writer, g_key_writer;

int32_t field_index(NodeId ctx, SymId sym) {
    const int32_t index = context::find_word(ctx, sym, true);
    if (index < 0) fire(Err::NotDone);
    return index;
}

// decode-json: input [string!] state [object!] (the decoder context), last first. On success
// the value is appended to the block that _out holds; either way mark, last-lf and line-ct are
// set as the grammar sets them.
uint64_t decode_entry(const uint64_t* args) {
    const Cell state = *routines::arg_cell(args[0]);
    const Cell input = *routines::arg_cell(args[1]);
    const NodeId ctx = object::context_of(&state);
    Cell* const top = stack::g_args.top;
    const uint32_t unit = string::unit_of(&input);
    const Reached reached = unit == 1   ? decode_as<uint8_t>(&input)
                            : unit == 2 ? decode_as<uint16_t>(&input)
                                        : decode_as<uint32_t>(&input);
    if (reached.ok) {
        const Cell out = *context::values_at(ctx, field_index(ctx, g_out));
        if (!cell::is(&out, T::Block)) fire(Err::NotDone);
        block::append_cell(&out, top);
    }
    stack::g_args.top = top;
    Cell position = input;
    cell::set_head(&position, cell::head(&input) + reached.mark);
    *context::write_at(ctx, field_index(ctx, g_mark)) = position;
    cell::set_head(&position, cell::head(&input) + reached.last_lf);
    *context::write_at(ctx, field_index(ctx, g_last_lf)) = position;
    integer::set(context::write_at(ctx, field_index(ctx, g_line_ct)), reached.line_ct);
    return reached.ok ? 1 : 0;
}

// ---- The encoder ----

// encode-json's walk. The values the encoder context's writer takes in its first branches are
// written here: none, logic, integer, float and percent, string!, block! and map! (a key that is
// a word or a string). Any other value, and a map entry of another key, is handed to that writer
// (nuv-to-json-value, emit-key-value) at the indentation level it would have reached, so both
// write the same text. The characters of normal-chars are copied as they are, the others escaped.
class Encoder {
  public:
    Encoder(Cell* output, NodeId ctx)
        : output_(output),
          ctx_(ctx),
          indent_(*context::values_at(ctx, field_index(ctx, g_indent))),
          normal_chars_(*context::values_at(ctx, field_index(ctx, g_normal_chars))),
          level_(field_index(ctx, g_indent_level)),
          writer_(field_index(ctx, g_writer)),
          key_writer_(field_index(ctx, g_key_writer)) {
        if (!cell::is(&normal_chars_, T::Bitset) || !(cell::is(&indent_, T::None) || cell::is(&indent_, T::String)))
            fire(Err::NotDone);
        for (char32_t c = 0; c < 256; c++) normal_[c] = string::bitset_has(&normal_chars_, c);
        const Cell* level = context::values_at(ctx, level_);
        depth_ = cell::is(level, T::Integer) ? integer::get(level) : 0;
        pretty_ = cell::is(&indent_, T::String);
        sep_ = pretty_ ? ": " : ":";
    }

    void value(const Cell& v) {
        switch (cell::type_of(&v)) {
        case T::None: pending_.put("null"); break;
        case T::Logic: pending_.put(logic::get(&v) ? "true" : "false"); break;
        case T::Integer: pending_.put(integer::to_cstr(integer::get(&v))); break;
        case T::Float:
        case T::Percent: {
            const char* text = float_text::float_form_text(cell::get_double(&v), 0, true);
            pending_.put(std::strchr(text, '#') ? "null" : text);
            break;
        }
        case T::String: text(v); break;
        case T::Block: items(v, false); break;
        case T::Map: items(v, true); break;
        default: hand_over(writer_, {*output_, v}); break;
        }
    }

    // Appends the text waiting to the output.
    void flush() { pending_.append_to(output_); }

  private:
    // Deeper than this the writer's own calls would have overflowed the stack long before.
    static constexpr int32_t kMostDepth = 1000;

    static void hex4(library::TextBuffer& out, uint32_t n) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const char text[] = {'\\', 'u', kDigits[(n >> 12) & 15], kDigits[(n >> 8) & 15], kDigits[(n >> 4) & 15],
                             kDigits[n & 15], 0};
        out.put(text);
    }

    static void escape(library::TextBuffer& out, char32_t c) {
        switch (c) {
        case '"': out.put("\\\""); return;
        case '\\': out.put("\\\\"); return;
        case '\b': out.put("\\b"); return;
        case '\f': out.put("\\f"); return;
        case '\n': out.put("\\n"); return;
        case '\r': out.put("\\r"); return;
        case '\t': out.put("\\t"); return;
        default: break;
        }
        if (c <= 0xFFFF) {
            hex4(out, c);
        } else {
            const uint32_t n = c - 0x10000;
            hex4(out, kHighFirst + (n >> 10));
            hex4(out, kLowFirst + (n & 1023));
        }
    }

    bool is_normal(char32_t c) const { return c < 256 ? normal_[c] : string::bitset_has(&normal_chars_, c); }

    // The text from its position, quoted and escaped; each run of normal characters is copied at
    // once.
    void text(const Cell& s) {
        pending_.put(U'"');
        memory::SeriesBuf* b = memory::buf(cell::node(&s));
        const uint32_t unit = b->unit();
        const int32_t end = string::length_abs(&s);
        const uint8_t* base = b->offset_ptr();  // nothing below allocates
        const auto at = [&](int32_t i) { return string::get_char(base + (static_cast<size_t>(i) << string::unit_shift(unit)), unit); };
        for (int32_t i = std::min(cell::head(&s), end); i < end;) {
            int32_t j = i;
            if (unit == 1) {
                while (j < end && normal_[base[j]]) j++;
            } else {
                while (j < end && is_normal(at(j))) j++;
            }
            pending_.put_units(base + (static_cast<size_t>(i) << string::unit_shift(unit)), static_cast<size_t>(j - i), unit);
            if (j < end) escape(pending_, at(j++));
            i = j;
        }
        pending_.put(U'"');
    }

    // A word's name as the writer writes a name: quoted, escaped, and the separator after it.
    void name_text(library::TextBuffer& out, SymId sym) const {
        out.put(U'"');
        const auto* p = reinterpret_cast<const uint8_t*>(symbol::utf8_name(sym));
        const uint8_t* end = p + symbol::name_length(sym);
        while (p < end) {
            int32_t c;
            p = unicode::fast_decode_utf8_char(p, end, &c);
            if (is_normal(static_cast<char32_t>(c))) out.put(static_cast<char32_t>(c));
            else escape(out, static_cast<char32_t>(c));
        }
        out.put(U'"');
        out.put(sep_);
    }

    // Writes a word's name_text, made once for each word and kept.
    void name(SymId sym) {
        const uint64_t hash = hash::mix(sym);
        const auto* known = names_.find(hash, [&](const auto& e, const uint8_t*) { return e.extra.sym == sym; });
        if (!known) {
            scratch_.clear();
            name_text(scratch_, sym);
            known = &names_.add(hash, scratch_.data(), scratch_.count() * scratch_.unit(), {sym, scratch_.unit()});
        }
        pending_.put_units(names_.units(*known), known->count / known->extra.unit, known->extra.unit);
    }

    // A line feed, then the indentation text as it is, once per level.
    void line() {
        pending_.put(U'\n');
        const auto n = static_cast<size_t>(string::length(&indent_));
        for (int32_t k = 0; k < depth_; k++) pending_.put_units(string::head_ptr(&indent_), n, string::unit_of(&indent_));
    }

    // A block's values from its position, or a map's live entries.
    void items(const Cell& v, bool is_map) {
        const NodeId node = is_map ? map::body_of(&v) : cell::node(&v);
        const int32_t step = is_map ? 2 : 1;
        const auto next_live = [&](int32_t k) {
            while (is_map && k < block::count(node) && block::raw_cells(node)[k + 1].header == 0) k += 2;
            return k;
        };
        int32_t i = next_live(is_map ? 0 : block::head_index(&v));
        if (i >= block::count(node)) {
            pending_.put(is_map ? "{}" : "[]");
            return;
        }
        if (depth_ >= kMostDepth) fire(Err::StackOverflow);
        pending_.put(is_map ? U'{' : U'[');
        depth_++;
        if (pretty_) line();
        for (bool first = true; i < block::count(node); i = next_live(i + step), first = false) {
            if (!first) {
                pending_.put(U',');
                if (pretty_) line();
            }
            const Cell item = block::at(node, i);
            if (!is_map) {
                value(item);
                continue;
            }
            Cell key = item;
            key.header &= ~cell::kNewLine;
            if (cell::is(&key, T::SetWord)) {
                name(word::symbol_of(&key));
            } else if (cell::is(&key, T::String)) {
                text(key);
                pending_.put(sep_);
            } else {
                Cell separator;
                string::make_at(&separator, 2);
                string::append_cstr(&separator, sep_);
                hand_over(key_writer_, {*output_, separator, v, key});
                continue;
            }
            value(block::at(node, i + 1));
        }
        depth_--;
        if (pretty_) line();
        pending_.put(is_map ? U'}' : U']');
    }

    // Calls the writer function in field `field` of the context on the values, at the depth
    // reached, after the text waiting.
    void hand_over(int32_t field, std::initializer_list<Cell> values) {
        flush();
        integer::set(context::write_at(ctx_, level_), depth_);
        const stack::Mark mark;
        Cell* first = stack::g_args.top;
        for (const Cell& c : values) *stack::reserve() = c;
        const Cell writer = *context::values_at(ctx_, field);
        if (!cell::is(&writer, T::Function)) fire(Err::NotDone);
        hooks::call_function(&writer, hooks::Callback::Call, first, static_cast<int32_t>(values.size()));
        mark.restore();
    }

    Cell* output_;
    NodeId ctx_;
    Cell indent_;
    Cell normal_chars_;
    int32_t level_, writer_, key_writer_;
    int32_t depth_ = 0;
    bool pretty_;
    const char* sep_;
    bool normal_[256];
    library::TextBuffer pending_;
    // The name_text of each word written as a name so far, in units of `unit` bytes.
    struct Written {
        SymId sym;
        uint32_t unit;
    };
    Memo<uint8_t, Written> names_;
    library::TextBuffer scratch_;
};

// encode-json: data [any-type!] output [string!] state [object!] (the encoder context, its
// state set by init-state), last first. Appends the data's JSON text to the output and answers
// the output.
uint64_t encode_entry(const uint64_t* args) {
    const Cell state = *routines::arg_cell(args[0]);
    Cell* output = routines::arg_cell(args[1]);
    const Cell data = *routines::arg_cell(args[2]);
    Encoder encoder(output, object::context_of(&state));
    encoder.value(data);
    encoder.flush();
    *stack::arg(0) = *output;
    return 0;
}

// In the order they are made: the decoder context is the one load-json's _out is bound to.
constexpr library::Routine kRoutines[] = {
    {{"load-json"},
     {"decode-json", R"("Internal Use Only" input [string!] state [object!] return: [logic!])", decode_entry,
      routines::kLogicResult}},
    {{"load-json", "_out", "unescape", library::Into::Field},
     {"unescape", R"("Internal Use Only" str [string!] return: [string!])", unescape_entry, routines::kNoResult}},
    {{"to-json"},
     {"encode-json",
      R"("Internal Use Only" data [any-type!] output [string!] state [object!] return: [string!])",
      encode_entry, routines::kNoResult}},
};

}  // namespace

void find_names() {
    g_out = symbol::make_cstr("_out");
    g_mark = symbol::make_cstr("mark");
    g_last_lf = symbol::make_cstr("last-lf");
    g_line_ct = symbol::make_cstr("line-ct");
    g_indent = symbol::make_cstr("indent");
    g_indent_level = symbol::make_cstr("indent-level");
    g_normal_chars = symbol::make_cstr("normal-chars");
    g_writer = symbol::make_cstr("nuv-to-json-value");
    g_key_writer = symbol::make_cstr("emit-key-value");
}

void bind_routines() {
    find_names();
    library::bind_rows(kRoutines);
}

}  // namespace nuv::json
