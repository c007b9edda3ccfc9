// What the lexer's sources share: the token flags, the byte tests, a token as a loader sees it
// and what a loader answers, the loaders by family (lexer_words.cpp, lexer_numbers.cpp,
// lexer_text.cpp), and the measure of a run's input (lexer.cpp). Only the lexer's sources
// include it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/syntax/lexer.h"
#include "runtime/unicode.h"

namespace nuv::lexer {

// Token flags (upper bits of a class table entry).
constexpr uint32_t kFlagCont = 0x00000100;
constexpr uint32_t kFlagCaret = 0x20000000;
constexpr uint32_t kFlagLead3 = 0x40000000;
constexpr uint32_t kFlagLead4 = 0x80000000;
constexpr uint32_t kFlagsNonAscii = kFlagCont | kFlagLead3 | kFlagLead4;

inline bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
inline bool is_upper_hex(uint8_t b) { return is_digit(b) || (b >= 'A' && b <= 'F'); }
inline int hex_value(uint8_t b) {
    if (is_digit(b)) return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}
inline uint8_t lower(uint8_t b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b | 0x20) : b;
}

// Case-insensitive ASCII comparison of n bytes.
inline bool same_letters(const uint8_t* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

inline bool valid_utf8(const uint8_t* p, size_t n) { return unicode::utf8_well_formed(p, p + n); }

// What a loader answers: accepted, or why not. `type` is the datatype an invalid token is
// reported as when it differs from the token's own.
enum class Fail : uint8_t { None, Invalid, Malconstruct };
struct Token {
    const uint8_t* p;
    size_t n;
    uint32_t flags;
    Kind kind;
    TypeId type;  // reported in errors; a loader may refine it
};

// Each loader checks the token (`out` null) or makes its value in `out`.
// Words, refinements, issues and constructions (lexer_words.cpp).
Fail load_word(Token& t, Cell* out);
Fail load_refinement(Token& t, Cell* out);
Fail load_issue(Token& t, Cell* out);
Fail load_construct(Token& t, Cell* out);
// Empties the cache of recently loaded words: a runtime made again gives other symbols and slots.
void reset_word_cache();

// Numbers, and the values written with digits: times, tuples, pairs, points, money, dates
// (lexer_numbers.cpp).
Fail load_integer(Token& t, Cell* out);
Fail load_hex(Token& t, Cell* out);
Fail load_float(Token& t, Cell* out);
Fail load_percent(Token& t, Cell* out);
Fail load_special_float(Token& t, Cell* out);
Fail load_time(Token& t, Cell* out);
Fail load_tuple(Token& t, Cell* out);
Fail load_pair(Token& t, Cell* out);
Fail load_point(Token& t, Cell* out);
Fail load_money(Token& t, Cell* out);
Fail load_date(Token& t, Cell* out);

// Strings, characters, files, tags, e-mails, refs, urls and binaries (lexer_text.cpp).
Fail load_char(Token& t, Cell* out);
Fail load_quoted(Token& t, Cell* out);
Fail load_raw_string(Token& t, Cell* out);
Fail load_binary(Token& t, Cell* out);
Fail load_url(Token& t, Cell* out);
Fail load_file(Token& t, Cell* out);
Fail load_tag(Token& t, Cell* out);
Fail load_email(Token& t, Cell* out);
Fail load_ref(Token& t, Cell* out);
// A string! of the text shown in an error report: at most `limit` bytes (a character that
// straddles the limit kept whole), stopping at a line feed; undecodable bytes show as U+FFFD.
void report_text(const uint8_t* p, const uint8_t* end, size_t limit, Cell* out);
// The same of a NUL-ended ASCII text.
void ascii_text(const char* text, Cell* out);

// The text of a string (any text type) or the bytes of a binary, from its head.
struct Source {
    bool binary;
    int32_t available;  // units from the head
};
Source source_of(const Cell* input);

}  // namespace nuv::lexer
