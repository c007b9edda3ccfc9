// Case folding: the BMP tables laid out at compile time from the generated pair lists, the search of
// the pairs above U+FFFF, and the in-place case change of char! and text values.
#include "runtime/case_fold.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/words.h"
#include "runtime/unicode_tables.inc"

namespace nuv::case_fold {

namespace {

namespace tables = unicode_tables;
using Pair = char32_t[2];
constexpr size_t kBmpEntries = 0x10000;

// Checked at compile time, so a bad generated list fails the build. Both sides of every pair must
// lie in [low, high], and keys must strictly ascend, which `search` and the uint16_t narrowing in
// `direct_table` depend on.
template <size_t N>
constexpr bool sorted_and_within(const Pair (&pairs)[N], char32_t low, char32_t high) {
    for (size_t i = 0; i < N; i++) {
        if (pairs[i][0] < low || pairs[i][0] > high || pairs[i][1] < low || pairs[i][1] > high)
            return false;
        if (i > 0 && pairs[i - 1][0] >= pairs[i][0]) return false;
    }
    return true;
}
static_assert(sorted_and_within(tables::kUpperBmp, 0, 0xFFFF));
static_assert(sorted_and_within(tables::kLowerBmp, 0, 0xFFFF));
static_assert(sorted_and_within(tables::kUpperAstral, 0x10000, 0x10FFFF));
static_assert(sorted_and_within(tables::kLowerAstral, 0x10000, 0x10FFFF));

// The direct table of a BMP pair list: the mapped code point at each mapped one, 0 elsewhere.
template <size_t N>
constexpr std::array<uint16_t, kBmpEntries> direct_table(const Pair (&pairs)[N]) {
    // Zero-filled, so a code point with no pair reads 0, which `fold` takes as mapping to itself.
    std::array<uint16_t, kBmpEntries> table{};
    for (const Pair& pair : pairs) table[pair[0]] = static_cast<uint16_t>(pair[1]);
    return table;
}

template <size_t N>
char32_t search(const Pair (&pairs)[N], char32_t cp) {
    // Returns keys outside the first and last key at once. Past this check cp is at most the last
    // key, so lower_bound never yields end and `at` always names a real pair.
    if (cp < pairs[0][0] || cp > pairs[N - 1][0]) return cp;
    const Pair* at = std::lower_bound(std::begin(pairs), std::end(pairs), cp,
                                      [](const Pair& p, char32_t c) { return p[0] < c; });
    return (*at)[0] == cp ? (*at)[1] : cp;
}

// Whether the folded code point still fits the buffer's unit width: 1 byte holds up to 0xFF, 2
// bytes up to 0xFFFF, and 4 bytes hold any. For example, 0x178 does not fit a 1-byte buffer.
bool fits_unit(char32_t cp, uint32_t unit) {
    return unit == 4 || cp <= (unit == 1 ? 0xFFu : 0xFFFFu);
}

// Writes a 2-byte unit low byte first; a 4-byte unit is copied in host byte order.
void put_unit(uint8_t* p, uint32_t unit, char32_t cp) {
    if (unit == 1) {
        p[0] = static_cast<uint8_t>(cp);
    } else if (unit == 2) {
        p[0] = static_cast<uint8_t>(cp);
        p[1] = static_cast<uint8_t>(cp >> 8);
    } else {
        uint32_t v = cp;
        std::memcpy(p, &v, 4);
    }
}

[[noreturn]] void fire_bad_part(const Cell* part) {
    fire(Err::InvalidRefineArg, &words::w::part, part);
}

}  // namespace

constexpr std::array<uint16_t, kBmpEntries> detail::g_upper = direct_table(tables::kUpperBmp);
constexpr std::array<uint16_t, kBmpEntries> detail::g_lower = direct_table(tables::kLowerBmp);

char32_t detail::fold_astral(char32_t cp, bool upper) {
    return upper ? search(tables::kUpperAstral, cp) : search(tables::kLowerAstral, cp);
}

// When cp has no upper form, the lower form is returned, and cp itself when it has neither.
char32_t toggle(char32_t cp) {
    char32_t up = to_upper(cp);
    return up != cp ? up : to_lower(cp);
}

Cell* change_case(Cell* base, int32_t part_arg, bool upper) {
    Cell* value = base;
    if (cell::is(value, TypeId::Char)) {
        value->w2 = fold(static_cast<char32_t>(value->w2), upper);
        return base;
    }

    const NodeId node = cell::node(value);
    memory::SeriesBuf* b = memory::buf(node);
    const int32_t tail = static_cast<int32_t>(b->used() / b->unit());
    // Clamping the head keeps count from going negative when the head lies past the tail.
    if (cell::head(value) > tail) cell::set_head(value, tail);
    const int32_t head = cell::head(value);
    int32_t count = tail - head;

    // An integer /part is a count, and a position gives its distance from the head. For example,
    // with head 2 and tail 10, a position at 5 gives 3, and an integer 20 clamps to 8. A negative
    // value gives 0.
    if (part_arg > 0) {
        const Cell* part = base + part_arg;
        int32_t limit;
        if (cell::is(part, TypeId::Integer)) limit = cell::get_int(part);
        else if (cell::type_of(part) == cell::type_of(value) && cell::node(part) == node)
            limit = cell::head(part) - head;
        else fire_bad_part(part);
        count = std::clamp(limit, 0, count);
    }

    for (int32_t i = head, end = head + count; i < end; i++) {
        // The unit and the address are read again on every pass, because write_char may widen the
        // buffer and return it at a new place.
        uint32_t unit = b->unit();
        uint8_t* at = b->offset_ptr() + static_cast<size_t>(i) * unit;
        char32_t cp = string::get_char(at, unit);
        char32_t folded = fold(cp, upper);
        if (folded == cp) continue;
        if (fits_unit(folded, unit)) put_unit(at, unit, folded);
        else b = string::write_char(node, i, folded);  // widens, and may move the buffer
    }
    // One notice, after the change: the case change has no before-word of its own.
    ownership::check(value, upper ? words::w::uppercase : words::w::lowercase, nullptr, head, count);
    return base;
}

}  // namespace nuv::case_fold
