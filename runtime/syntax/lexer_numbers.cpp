// The loaders of numbers and of the values written with digits: integers (decimal and
// hexadecimal), floats, percents, the special floats, times, tuples, pairs, points, money and
// dates.
#include "runtime/syntax/lexer_loaders.h"

#include <cstring>

#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/float_text.h"
#include "runtime/number_scan.h"
#include "runtime/syntax/date_scan.h"

namespace nuv::lexer {

namespace {

// Number text without its "'" separators, NUL-terminated, for the float conversion.
struct NumberText {
    // One byte beyond the longest accepted text, room for the closing NUL; dropping separators
    // only shortens the copy.
    char text[number_scan::kMaxFloatText + 1];
    size_t n = 0;
};
// Checks the length and the float syntax before copying anything, then copies every byte but "'"
// and ends the copy with NUL, so "1'000.5" becomes "1000.5".
bool number_text(const uint8_t* p, size_t n, NumberText* out) {
    if (n > number_scan::kMaxFloatText ||
        !number_scan::float_syntax_check(reinterpret_cast<const char*>(p), n))
        return false;
    for (size_t i = 0; i < n; i++)
        if (p[i] != '\'') out->text[out->n++] = static_cast<char>(p[i]);
    out->text[out->n] = 0;
    return true;
}

// On rejection, sets t.type to `type` so the error names the datatype being tried, such as float
// for an integer too long to fit. `exponent` goes to the conversion as is; percents pass -2.
Fail load_float_as(Token& t, const uint8_t* p, size_t n, TypeId type, int exponent, Cell* out) {
    NumberText number;
    if (!number_text(p, n, &number)) {
        t.type = type;
        return Fail::Invalid;
    }
    // With `out` null, only the syntax is checked; the conversion runs only when a value is
    // wanted.
    if (out)
        floating::set_typed(
            out, type, float_text::decimal_to_float(number.text, number.text + number.n, exponent));
    return Fail::None;
}

}  // namespace

// Reads an optional sign, then digits with "'" separators, but adds only the first 10 digits into
// a 64-bit value, so it cannot overflow. Longer tokens, or values outside 32 bits, are loaded
// again whole as a float. For example, "2147483648" has 10 digits, but its value is above
// INT32_MAX, so it becomes a float, while "-2147483648" stays an integer.
Fail load_integer(Token& t, Cell* out) {
    const uint8_t* p = t.p;
    size_t i = 0;
    bool negative = false;
    if (t.n > 0 && (p[0] == '+' || p[0] == '-')) negative = p[i++] == '-';
    int digits = 0;
    int64_t value = 0;
    // Starts true so that a leading "'" fails, just as a doubled one does.
    bool quote_before = true;  // no separator may start the digits or follow another
    for (; i < t.n; i++) {
        if (p[i] == '\'') {
            if (quote_before) return Fail::Invalid;
            quote_before = true;
            continue;
        }
        if (!is_digit(p[i])) return Fail::Invalid;
        quote_before = false;
        // Digits past the tenth are counted, which forces the float path, but are not added.
        if (++digits <= 10) value = value * 10 + (p[i] - '0');
    }
    if (digits == 0) return Fail::Invalid;
    if (negative) value = -value;
    if (digits > 10 || value > INT32_MAX || value < INT32_MIN)
        return load_float_as(t, t.p, t.n, TypeId::Float, 0, out);
    if (out) integer::set(out, static_cast<int32_t>(value));
    return Fail::None;
}

// The last byte is the "h". Two to eight uppercase hexadecimal digits fill at most 32 bits, and
// lowercase digits fail the shape test. The unsigned sum is cast to int32_t, so "FFFFFFFFh" gives
// -1.
Fail load_hex(Token& t, Cell* out) {
    const size_t digits = t.n - 1;  // the token ends with "h"
    bool shape = digits >= 2 && digits <= 8;
    for (size_t i = 0; i < digits && shape; i++) shape = is_upper_hex(t.p[i]);
    if (!shape) {
        // A single letter A-F before "h", as in "Ah", is reported as an invalid word rather than
        // an invalid hex value.
        if (digits == 1 && t.p[0] >= 'A' && t.p[0] <= 'F') t.type = TypeId::Word;
        return Fail::Invalid;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < digits; i++)
        value = value * 16 + static_cast<uint32_t>(hex_value(t.p[i]));
    if (out) integer::set(out, static_cast<int32_t>(value));
    return Fail::None;
}

Fail load_float(Token& t, Cell* out) { return load_float_as(t, t.p, t.n, TypeId::Float, 0, out); }

Fail load_percent(Token& t, Cell* out) {
    // Drops the trailing "%" before the float conversion.
    return load_float_as(t, t.p, t.n - 1, TypeId::Percent, -2, out);
}

// An optional sign, "1.#", then NAN or INF in any case (letters after them not examined).
Fail load_special_float(Token& t, Cell* out) {
    const uint8_t* p = t.p;
    size_t n = t.n;
    bool negative = false;
    if (n > 0 && (p[0] == '+' || p[0] == '-')) {
        negative = p[0] == '-';
        p++, n--;
    }
    // After the sign, at least six bytes are needed: "1.#" and three letters. For example,
    // "-1.#INF" gives negative infinity; the sign is not used for NaN.
    if (n < 6 || p[0] != '1' || p[1] != '.' || p[2] != '#') return Fail::Invalid;
    double value;
    if (same_letters(p + 3, "nan", 3)) value = floating::kQuietNaN;
    else if (same_letters(p + 3, "inf", 3))
        value = negative ? -floating::kInfinity : floating::kInfinity;
    else return Fail::Invalid;
    if (out) floating::set(out, value);
    return Fail::None;
}

// [sign] hours ":" minutes [":" seconds] or [sign] minutes ":" seconds "." fraction.
Fail load_time(Token& t, Cell* out) {
    // Splits the text at ":" into at most three fields. The loop runs while f <= end, so a
    // trailing ":" leaves an empty last field, which is rejected, just as a leading ":" or "::"
    // is.
    const uint8_t* p = t.p;
    const uint8_t* end = t.p + t.n;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const uint8_t* fields[3];
    size_t lengths[3];
    int count = 0;
    for (const uint8_t* f = p; f <= end; count++) {
        if (count == 3) return Fail::Invalid;
        const uint8_t* q = f;
        while (q < end && *q != ':') q++;
        fields[count] = f;
        lengths[count] = static_cast<size_t>(q - f);
        if (lengths[count] == 0) return Fail::Invalid;
        f = q + 1;
    }
    if (count < 2) return Fail::Invalid;
    // Only the last field may hold a fraction; every other character is a digit.
    for (int i = 0; i < count; i++) {
        int dots = 0;
        for (size_t k = 0; k < lengths[i]; k++) {
            uint8_t c = fields[i][k];
            // A dot is allowed only in the last field, not as its first byte, and only once; a
            // second dot fails the digit test.
            if (c == '.' && i == count - 1 && k > 0 && ++dots == 1) continue;
            if (!is_digit(c)) return Fail::Invalid;
        }
    }
    auto whole = [](const uint8_t* f, size_t n) {
        double v = 0;
        for (size_t k = 0; k < n; k++) v = v * 10 + (f[k] - '0');
        return v;
    };
    const bool fraction = std::memchr(fields[count - 1], '.', lengths[count - 1]) != nullptr;
    double hours = 0, minutes, seconds = 0;
    // Three fields mean hours, minutes and seconds; two with a fraction mean minutes and seconds;
    // two without one mean hours and minutes. So "1:30" is 5400 seconds, "1:30.5" is 90.5 and
    // "1:02:03" is 3723.
    if (count == 3) {
        hours = whole(fields[0], lengths[0]);
        minutes = whole(fields[1], lengths[1]);
    } else if (fraction) {
        minutes = whole(fields[0], lengths[0]);
    } else {
        hours = whole(fields[0], lengths[0]);
        minutes = whole(fields[1], lengths[1]);
    }
    if (count == 3 || fraction) {
        const char* s = reinterpret_cast<const char*>(fields[count - 1]);
        // Only the last field can hold a fraction, so only it goes through the decimal conversion.
        seconds = float_text::decimal_to_float(s, s + lengths[count - 1]);
    }
    double total = hours * 3600.0 + minutes * 60.0 + seconds;
    // The sign applies to the whole total, stored in seconds as a time! value.
    if (out) floating::set_typed(out, TypeId::Time, negative ? -total : total);
    return Fail::None;
}

// Numbers 0-255 separated by single dots, 3 to 12 of them; a trailing dot adds a 0.
Fail load_tuple(Token& t, Cell* out) {
    int32_t parts[tuple::kMaxSize];
    int32_t count = 0;
    // Each field is a run of digits checked against 255 as it grows. A dot must follow it, and a
    // non-digit right after a dot, as in "1..2", fails at the next field's digit test.
    for (size_t i = 0; i < t.n;) {
        if (count == tuple::kMaxSize || !is_digit(t.p[i])) return Fail::Invalid;
        int32_t v = 0;
        for (; i < t.n && is_digit(t.p[i]); i++) {
            v = v * 10 + (t.p[i] - '0');
            if (v > 255) return Fail::Invalid;
        }
        parts[count++] = v;
        if (i < t.n && t.p[i++] != '.') return Fail::Invalid;
        // Runs only when the byte that ended the token was the dot just consumed, so "1.2." gives
        // 1, 2 and 0.
        if (i == t.n && t.p[i - 1] == '.') {
            if (count == tuple::kMaxSize) return Fail::Invalid;
            parts[count++] = 0;
        }
    }
    if (count < tuple::kMinSize) return Fail::Invalid;
    if (out) tuple::set_list(out, count, parts);
    return Fail::None;
}
namespace {

// An optional sign and digits with "'" separators (none first, none doubled) that fit in 32
// bits.
bool scan_int32(const uint8_t* p, size_t n, int32_t* value) {
    // Unlike load_integer, this rejects a trailing "'". It stops once the magnitude passes
    // INT32_MAX + 1, a bound that still lets "-2147483648" through, before the range check after
    // the sign.
    size_t i = 0;
    bool negative = false;
    if (n > 0 && (p[0] == '+' || p[0] == '-')) negative = p[i++] == '-';
    int64_t v = 0;
    bool quote_before = true;
    int digits = 0;
    for (; i < n; i++) {
        if (p[i] == '\'') {
            if (quote_before) return false;
            quote_before = true;
            continue;
        }
        if (!is_digit(p[i])) return false;
        quote_before = false;
        digits++;
        v = v * 10 + (p[i] - '0');
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (digits == 0 || quote_before) return false;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Two integers joined by "x" or "X".
Fail load_pair(Token& t, Cell* out) {
    const uint8_t* x = t.p;
    const uint8_t* end = t.p + t.n;
    // The search for the separator begins one byte in, so a leading sign is never taken for it.
    // For example, "-3x4" gives -3 and 4, and "10x-20" gives 10 and -20.
    const uint8_t* sep = x + 1;  // a sign may come first
    while (sep < end && *sep != 'x' && *sep != 'X') sep++;
    int32_t a, b;
    if (sep == end || !scan_int32(x, static_cast<size_t>(sep - x), &a) ||
        !scan_int32(sep + 1, static_cast<size_t>(end - sep - 1), &b))
        return Fail::Invalid;
    if (out) {
        *out = Cell{};
        pair::make_at(out, a, b);
    }
    return Fail::None;
}

// "(" x "," y ["," z] ")": each coordinate a float or a special float.
Fail load_point(Token& t, Cell* out) {
    // Skips the enclosing parentheses. Coordinates are split at commas with spaces or tabs around
    // them skipped; one containing "#" goes to the special float loader, any other to the float
    // loader.
    const uint8_t* p = t.p + 1;
    const uint8_t* end = t.p + t.n - 1;
    int count = 0;
    double coordinates[3];
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        const uint8_t* c = p;
        while (p < end && *p != ',' && *p != ' ' && *p != '\t') p++;
        // An empty coordinate, as in "(1,,2)" or "()", or a fourth one is rejected as a point
        // error.
        if (p == c || ++count > 3) {
            t.type = TypeId::Point2D;
            return Fail::Invalid;
        }
        Token coordinate{c, static_cast<size_t>(p - c), 0, Kind::Float, TypeId::Float};
        Cell number{};
        Fail f = std::memchr(c, '#', coordinate.n) ? load_special_float(coordinate, &number)
                                                   : load_float(coordinate, &number);
        // A bad coordinate is reported as a float error, not a point error.
        if (f != Fail::None) {
            t.type = TypeId::Float;
            return f;
        }
        coordinates[count - 1] = floating::get(&number);
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p == end) break;
        if (*p++ != ',') {
            t.type = TypeId::Point2D;
            return Fail::Invalid;
        }
    }
    if (count < 2) {
        t.type = TypeId::Point2D;
        return Fail::Invalid;
    }
    if (out) {
        *out = Cell{};
        // The coordinates are narrowed from double to float when stored.
        const auto x = static_cast<float>(coordinates[0]);
        const auto y = static_cast<float>(coordinates[1]);
        if (count == 2) point::set2(out, x, y);
        else point::set3(out, x, y, static_cast<float>(coordinates[2]));
    }
    return Fail::None;
}

// [sign] [code] "$" digits ["." digits]: the money! scanner's own rules decide.
Fail load_money(Token& t, Cell* out) {
    Cell value{};
    // Scans into a local cell, so `out` is written only when the text is accepted.
    if (!money::scan(reinterpret_cast<const char*>(t.p), t.n, &value)) return Fail::Invalid;
    if (out) *out = value;
    return Fail::None;
}

Fail load_date(Token& t, Cell* out) { return date_scan::scan(t.p, t.n, out) ? Fail::None : Fail::Invalid; }

}  // namespace nuv::lexer
