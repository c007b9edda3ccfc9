// issue!: makers, the conversions and the registration record; form comes from word!.
#include "runtime/datatypes/issue.h"

#include <array>

#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/roots.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace nuv::issue {

namespace {

// Sentinel for a byte that is not a hex digit. Real digit values run from 0 to 15, so 0xFF never
// collides with one.
constexpr uint8_t kNotHex = 0xFF;

// Digit values of the ASCII characters; kNotHex for the others.
consteval std::array<uint8_t, 128> make_hex_digits() {
    std::array<uint8_t, 128> t{};
    // Every slot starts as kNotHex, so only the three ranges below give digit values. For example,
    // 'G' stays not-hex.
    for (auto& d : t) d = kNotHex;
    for (int c = '0'; c <= '9'; c++) t[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; c++) t[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; c++) t[c] = static_cast<uint8_t>(c - 'a' + 10);
    return t;
}
constexpr std::array<uint8_t, 128> kHexDigits = make_hex_digits();
// Eight hex digits fill exactly the 32 bits of the accumulator in to_integer.
constexpr size_t kMaxHexDigits = 8;

Cell issue_of(SymId sym) {
    // An issue is a word cell of type Issue, bound to the global context with no index into it.
    return Cell{static_cast<uint32_t>(TypeId::Issue), context::global(), sym, word::kNoIndex};
}

}  // namespace

Cell* make_at_cstr(Cell* cell, const char* name) {
    *cell = issue_of(symbol::make_cstr(name));
    return cell;
}

Cell* make_in_block(const char* name, Cell* block) {
    Cell owner = *block;
    Cell value = issue_of(symbol::make_cstr(name));
    return block::append_cell(&owner, &value);
}

Cell* push_cstr(const char* name) {
    Cell value = issue_of(symbol::make_cstr(name));
    // Which keeper holds the new cell depends on roots::auto_root(): word::keep when it is on, the
    // data stack otherwise.
    return roots::auto_root() ? word::keep(&value) : stack::push(&value);
}

Cell* push(const Cell* word) { return word::push(word, TypeId::Issue); }

int32_t hex_digit(uint8_t byte) {
    // Bytes of 128 and above lie outside the table, so they count as not-hex without being looked
    // up.
    const uint8_t digit = byte < 128 ? kHexDigits[byte] : kNotHex;
    // Gives 0 to 15, or -1 for a non-digit. For example, 'c' gives 12.
    return digit == kNotHex ? -1 : digit;
}

int32_t to_integer(const Cell* issue) {
    Cell named = *issue;
    const auto* name = reinterpret_cast<const uint8_t*>(symbol::utf8_name(named.w2));
    size_t length = symbol::name_length(named.w2);
    // Every byte of a name made only of hex digits is ASCII, so a byte count is a digit count.
    if (length > kMaxHexDigits) fire(Err::InvalidData, &named);
    uint32_t value = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t digit = name[i] < 128 ? kHexDigits[name[i]] : kNotHex;
        if (digit == kNotHex) fire(Err::InvalidData, &named);
        // Each digit shifts in four bits. For "1F", value goes 0x1, then 0x1F, which is 31.
        value = value << 4 | digit;
    }
    // Eight digits can set the top bit, so "FFFFFFFF" comes back as -1.
    return static_cast<int32_t>(value);
}

Cell* to(Cell* proto, Cell* spec, TypeId type) {
    Cell result;
    TypeId from = cell::type_of(spec);
    // Any word type keeps its symbol and binding; only the header is changed below.
    if (word::is_any_word_type(from)) {
        result = *spec;
    } else if (from == TypeId::String) {
        result = issue_of(symbol::make_string(spec));
    } else if (from == TypeId::Char) {
        uint8_t utf8[4];
        // A char becomes the issue named by its UTF-8 encoding, 1 to 4 bytes long.
        int n = unicode::utf8_encode_char(static_cast<char32_t>(cell::get_int(spec)), utf8);
        result = issue_of(symbol::make_utf8(utf8, static_cast<size_t>(n)));
    } else {
        // All other types go to word's conversion, which returns its own result.
        return word::to(proto, spec, type);
    }
    // Setting the header after the branches gives every handled case the requested type.
    cell::set_header(&result, type);
    *spec = result;
    return spec;
}

int32_t compare(Cell* a, Cell* b, CompareOp op) {
    // Only an issue on the right is comparable; any other type returns kNotComparable before
    // word::compare runs.
    if (!cell::is(b, TypeId::Issue)) return kNotComparable;
    return word::compare(a, b, op);
}

namespace {
// The global context, as for the other word types: one series in word 1, which the mark loop
// reads inline.
constexpr MarkFn mark = collector::mark_series_in_w1;
}  // namespace

// make and to share issue::to, while mold comes from word!.
constexpr TypeRecord kRecord{
    .id = TypeId::Issue,
    .parent = TypeId::Word,
    .name = "issue!",
    .make = issue::to,
    .to = issue::to,
    .mold = word::mold,
    .compare = issue::compare,
    .index_q = kNotSupported,
    .mark = mark,
};

void init() { registry::register_type(kRecord); }

}  // namespace nuv::issue
