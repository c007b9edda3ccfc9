// The loaders of the text kinds: strings (quoted, braced, raw), characters, files, tags,
// e-mails, refs, urls and binaries, and the texts of error reports.
#include "runtime/syntax/lexer_loaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/datatypes/base_codecs.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/text_kin.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace nuv::lexer {

namespace {

// ---- Text decoding of strings, chars and quoted files ----

struct TextShape {
    size_t count = 0;   // code points
    uint32_t unit = 1;  // the unit the text is stored with
};

// The "^(...)" forms after the "(": the code and the unit it asks for; the bytes read
// (through the ")"), or 0 when the form is invalid.
size_t decode_paren_escape(const uint8_t* p, const uint8_t* end, char32_t* cp, uint32_t* unit) {
    size_t room = static_cast<size_t>(end - p);
    // One or two hexadecimal digits.
    for (size_t n = 1; n <= 2 && n < room; n++) {
        if (hex_value(p[n - 1]) < 0) break;
        if (p[n] == ')') {
            *cp = 0;
            for (size_t i = 0; i < n; i++) *cp = *cp * 16 + static_cast<char32_t>(hex_value(p[i]));
            *unit = 1;
            return n + 1;
        }
    }
    struct Named {
        const char* name;
        char32_t code;
    };
    static constexpr Named kNames[] = {{"null", 0},  {"back", 8}, {"tab", 9},  {"line", 10},
                                       {"page", 12}, {"esc", 27}, {"del", 127}};
    for (const Named& n : kNames) {
        size_t len = std::strlen(n.name);
        if (len < room && same_letters(p, n.name, len) && p[len] == ')') {
            *cp = n.code;
            *unit = 1;
            return len + 1;
        }
    }
    char32_t value = 0;
    size_t n = 0;
    while (n < room && n < 7 && hex_value(p[n]) >= 0)
        value = value * 16 + static_cast<char32_t>(hex_value(p[n++]));
    if (n == 0 || n > 6 || n >= room || p[n] != ')' || value > unicode::kMaxCodePoint) return 0;
    *cp = value;
    *unit = n >= 5 ? 4 : n >= 3 ? 2 : 1;
    return n + 1;
}

// The code of "^" followed by the ASCII byte c (other than "(").
char32_t caret_code(uint8_t c) {
    switch (c) {
    case '/': return 10;
    case '-': return 9;
    case '~': return 127;
    case '@': return 0;
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '_': return 31;
    default:
        if (c >= 'a' && c <= 'z') return static_cast<char32_t>(c - 'a' + 1);
        if (c >= 'A' && c <= 'Z') return static_cast<char32_t>(c - 'A' + 1);
        return c;  // "^", the double quote, the braces and the rest stand for themselves
    }
}

// Walks UTF-8 text with (or without) "^" escapes. With `out` the code points are stored there
// in `shape.unit`; without, the shape is measured. False for a malformed sequence or escape.
bool decode_text(const uint8_t* p, const uint8_t* end, bool escapes, TextShape* shape,
                 uint8_t* out) {
    size_t count = 0;
    uint32_t unit = shape->unit;
    while (p < end) {
        char32_t c;
        if (*p == '^' && escapes) {
            if (++p == end) return false;
            if (*p == '(') {
                uint32_t wants = 1;
                size_t used = decode_paren_escape(p + 1, end, &c, &wants);
                if (!used) return false;
                p += 1 + used;
                unit = std::max(unit, wants);
            } else if (*p < 0x80) {
                c = caret_code(*p++);
            } else {
                int32_t cp;
                p = unicode::fast_decode_utf8_char(p, end, &cp);
                if (cp < 0) return false;
                c = static_cast<char32_t>(cp);
            }
        } else if (*p < 0x80) {
            c = *p++;
        } else {
            int32_t cp;
            p = unicode::fast_decode_utf8_char(p, end, &cp);
            if (cp < 0) return false;
            c = static_cast<char32_t>(cp);
        }
        if (out) {
            string::put_char(out, shape->unit, c);
            out += shape->unit;
        }
        count++;
    }
    if (!out) {
        shape->count = count;
        shape->unit = unit;
    }
    return true;
}

// The unit the token's raw characters need, from its flags.
uint32_t unit_from_flags(uint32_t flags) {
    if (flags & kFlagLead4) return 4;
    if (flags & kFlagLead3) return 2;
    return 1;
}

// A string! (or another text type) holding the decoded text; nullptr out: check only.
bool make_text(const uint8_t* p, const uint8_t* end, uint32_t flags, bool escapes, TypeId type,
               Cell* out) {
    const size_t n = static_cast<size_t>(end - p);
    const bool plain = !(flags & (kFlagsNonAscii | (escapes ? kFlagCaret : 0)));
    TextShape shape;
    shape.unit = unit_from_flags(flags);
    if (plain) {
        shape.count = n;
    } else if (!decode_text(p, end, escapes, &shape, nullptr)) {
        return false;
    }
    if (!out) return true;
    Cell text;
    string::make_at_unit(&text, shape.count, shape.unit);
    memory::SeriesBuf* b = memory::buf_of(&text);
    if (plain) std::memcpy(b->offset_ptr(), p, n);
    else decode_text(p, end, escapes, &shape, b->offset_ptr());
    b->tail = b->offset + shape.count * shape.unit;
    cell::set_type(&text, type);
    *out = text;
    return true;
}

}  // namespace

// A string! of the text shown in an error report: at most `limit` bytes (a character that
// straddles the limit kept whole), stopping at a line feed; undecodable bytes show as U+FFFD.
void report_text(const uint8_t* p, const uint8_t* end, size_t limit, Cell* out) {
    char32_t chars[64];
    size_t n = 0;
    uint32_t unit = 1;
    const uint8_t* start = p;
    while (p < end && *p != '\n' && static_cast<size_t>(p - start) < limit &&
           n < std::size(chars)) {
        int32_t cp = *p;
        if (*p < 0x80) p++;
        else p = unicode::fast_decode_utf8_char(p, end, &cp);
        if (cp < 0) cp = static_cast<int32_t>(unicode::kReplacement);
        chars[n++] = static_cast<char32_t>(cp);
        unit = std::max(unit, unicode::unit_for(static_cast<char32_t>(cp)));
    }
    string::make_at_unit(out, n, unit);
    memory::SeriesBuf* b = memory::buf_of(out);
    for (size_t i = 0; i < n; i++) string::put_char(b->offset_ptr() + i * unit, unit, chars[i]);
    b->tail = b->offset + n * unit;
}

void ascii_text(const char* text, Cell* out) {
    report_text(reinterpret_cast<const uint8_t*>(text),
                reinterpret_cast<const uint8_t*>(text) + std::strlen(text), 64, out);
}

Fail load_char(Token& t, Cell* out) {
    // #"x": the text between the quotes is one character or one escape.
    const uint8_t* p = t.p + 2;
    const uint8_t* end = t.p + t.n - 1;
    TextShape shape;
    if (!decode_text(p, end, true, &shape, nullptr) || shape.count != 1) return Fail::Invalid;
    if (out) {
        uint8_t unit4[4];
        shape.unit = 4;
        decode_text(p, end, true, &shape, unit4);
        character::set(out, string::get_char(unit4, 4));
    }
    return Fail::None;
}

Fail load_quoted(Token& t, Cell* out) {
    return make_text(t.p + 1, t.p + t.n - 1, t.flags, true, TypeId::String, out) ? Fail::None
                                                                                 : Fail::Invalid;
}

// "%{" text "}%" with as many "%" around as needed; the run has matched the two runs.
Fail load_raw_string(Token& t, Cell* out) {
    size_t open = 0;
    while (open < t.n && t.p[open] == '%') open++;
    const uint8_t* p = t.p + open + 1;
    const uint8_t* end = t.p + t.n - open - 1;
    return make_text(p, end, t.flags, false, TypeId::String, out) ? Fail::None : Fail::Invalid;
}

// [base] "#{" digits "}": base 16 without a prefix, else 2, 16 or 64 written before the "#". In
// base 64 the last group must be padded.
Fail load_binary(Token& t, Cell* out) {
    const uint8_t* hash = static_cast<const uint8_t*>(std::memchr(t.p, '#', t.n));
    const size_t prefix = static_cast<size_t>(hash - t.p);
    int32_t base = 16;
    if (prefix > 0) {
        const std::string_view written(reinterpret_cast<const char*>(t.p), prefix);
        if (written == "2") base = 2;
        else if (written == "64") base = 64;
        else if (written != "16") return Fail::Invalid;
    }
    const uint8_t* digits = hash + 2;
    const size_t count = t.n - prefix - 3;
    const size_t room = std::max<size_t>(base_codecs::decoded_room(base, count), 1);
    Cell bytes;
    std::unique_ptr<uint8_t[]> checked;
    uint8_t* into;
    if (out) {
        binary::make_at(&bytes, room);
        into = memory::buf_of(&bytes)->offset_ptr();
    } else {
        checked = std::make_unique<uint8_t[]>(room);
        into = checked.get();
    }
    const int64_t n =
        base_codecs::decode_in(base, digits, count, 1, into, base_codecs::Tail::Refused);
    if (n == base_codecs::kInvalid) return Fail::Invalid;
    if (out) {
        memory::buf_of(&bytes)->tail += static_cast<size_t>(n);
        *out = bytes;
    }
    return Fail::None;
}

// A URL-shaped token written with a get-word or lit-word prefix is that word, invalid.
Fail load_url(Token& t, Cell* out) {
    if (t.p[0] == ':' || t.p[0] == '\'') {
        t.type = t.p[0] == ':' ? TypeId::GetWord : TypeId::LitWord;
        return Fail::Invalid;
    }
    return text_kin::load_escaped(t.p, t.p + t.n, TypeId::Url, out) ? Fail::None : Fail::Invalid;
}

// %name with "%XX" escapes, or %"name" with caret escapes and its closing quote.
Fail load_file(Token& t, Cell* out) {
    if (t.n >= 2 && t.p[1] == '"') {
        if (t.n < 3 || t.p[t.n - 1] != '"') return Fail::Invalid;
        return make_text(t.p + 2, t.p + t.n - 1, t.flags, true, TypeId::File, out) ? Fail::None
                                                                                   : Fail::Invalid;
    }
    return text_kin::load_escaped(t.p + 1, t.p + t.n, TypeId::File, out) ? Fail::None
                                                                         : Fail::Invalid;
}

// Tags, e-mails and refs keep their text as written: no escapes of either kind.
Fail load_tag(Token& t, Cell* out) {
    return make_text(t.p + 1, t.p + t.n - 1, t.flags, false, TypeId::Tag, out) ? Fail::None
                                                                               : Fail::Invalid;
}
Fail load_email(Token& t, Cell* out) {
    return make_text(t.p, t.p + t.n, t.flags, false, TypeId::Email, out) ? Fail::None
                                                                        : Fail::Invalid;
}
Fail load_ref(Token& t, Cell* out) {
    return make_text(t.p + 1, t.p + t.n, t.flags, false, TypeId::Ref, out) ? Fail::None
                                                                          : Fail::Invalid;
}

}  // namespace nuv::lexer
