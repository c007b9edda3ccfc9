// The math natives. Float arguments are converted in their own stack cell, which then becomes
// the result; the platform's libm supplies the functions themselves.
#include "runtime/evaluator/natives_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "runtime/cell.h"
#include "runtime/compare.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/issue.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/errors.h"
#include "runtime/float_text.h"
#include "runtime/stack.h"
#include "runtime/support.h"

namespace nuv::natives_math {

namespace {

using T = TypeId;
using float_text::Trig;

// One bit per type id, so a typeset is a 64-bit mask and membership is a single AND; for example
// bit(T::Integer) | bit(T::Float) holds exactly those two types.
constexpr uint64_t bit(T t) { return uint64_t{1} << static_cast<int>(t); }
// Keeps every shift in bit() below 64, where shifting a uint64_t would be undefined behaviour.
static_assert(kTypeCount < 64);

// The argument typesets of the specs, for calls that ask the native to check.
constexpr uint64_t kIntOrFloat = bit(T::Integer) | bit(T::Float);
// The number! typeset: integer!, float! and percent!, the arguments unary and is_nan accept.
constexpr uint64_t kNumber = kIntOrFloat | bit(T::Percent);
// Exactly the types sign_of handles, so a checked call to negative?, positive? or sign? never
// reaches sign_of's default branch.
constexpr uint64_t kSigned = kNumber | bit(T::Money) | bit(T::Time);
// Matches the cases of is_zero's switch, so with checking on, the default branch there is reached
// only by unchecked calls.
constexpr uint64_t kZeroTestable = kSigned | bit(T::Pair) | bit(T::Char) | bit(T::Tuple) |
                                   bit(T::Point2D) | bit(T::Point3D);
// The scalar! half of max's and min's argument typeset; the series types below form the other
// half.
constexpr uint64_t kScalar = kNumber | bit(T::Point2D) | bit(T::Point3D) | bit(T::Money) |
                             bit(T::Char) | bit(T::Pair) | bit(T::Tuple) | bit(T::Time) |
                             bit(T::Date);
constexpr uint64_t kSeries = bit(T::Binary) | bit(T::Image) | bit(T::Vector) | bit(T::Path) |
                             bit(T::LitPath) | bit(T::SetPath) | bit(T::GetPath) |
                             bit(T::Block) | bit(T::Paren) | bit(T::Hash) | bit(T::String) |
                             bit(T::File) | bit(T::Url) | bit(T::Tag) | bit(T::Email) |
                             bit(T::Ref);
// The values max and min may order component by component.
constexpr uint64_t kCompound = bit(T::Pair) | bit(T::Point2D) | bit(T::Point3D) | bit(T::Tuple);

// Compared exactly against the tangent's argument so that ±π/2 gives ±infinity instead of a huge
// finite value.
constexpr double kHalfPi = std::numbers::pi / 2.0;
// The divisor that turns a natural logarithm into a base-2 one in log_base_2.
constexpr double kLn2 = 0.6931471805599453;

// True when the value's type bit is set in the typeset mask.
bool has(uint64_t types, const Cell* value) { return (types & bit(cell::type_of(value))) != 0; }

// With `check` false the arguments are taken as already checked against the spec; otherwise
// arguments 0..count-1 are tested in order and the first mismatch raises expect-arg with its own
// index.
void check_args(bool check, int32_t count, uint64_t types) {
    if (!check) return;
    for (int32_t i = 0; i < count; i++)
        if (!has(types, stack::arg(i))) fire_expect_arg(cell::type_of(stack::arg(i)), i);
}

// The number in the cell as a float!, written back into the cell (exact for an integer!; a
// percent! is already the fraction).
double to_float(Cell* value) {
    // An integer! converts exactly; any other type accepted here (float!, percent!) already stores
    // a double.
    const double d = cell::is(value, T::Integer) ? static_cast<double>(cell::get_int(value))
                                                 : cell::get_double(value);
    // The cell becomes a float! in place, so the caller can later overwrite it with the result
    // without a new cell.
    floating::set(value, d);
    return d;
}

// A result whose magnitude is below floating::kEpsilon becomes exactly 0.0, so a sine or cosine
// that should vanish does not show a rounding residue.
double flush_tiny(double d) { return std::fabs(d) < floating::kEpsilon ? 0.0 : d; }

// refinements[0] is /radians: a negative entry means the refinement was not given, so the angle is
// in degrees.
void direct(Trig kind, bool check, const int32_t* refinements) {
    check_args(check, 1, kIntOrFloat);
    Cell* angle = stack::arg(0);
    double x = to_float(angle);
    // Degrees are first passed through float_text::normalize_degrees for this kind of function,
    // and the value it returns is what std::sin, std::cos or std::tan receives.
    if (refinements[0] < 0) x = float_text::normalize_degrees(x, kind);
    double result;
    switch (kind) {
    case Trig::Sine: result = flush_tiny(std::sin(x)); break;
    case Trig::Cosine: result = flush_tiny(std::cos(x)); break;
    // std::tan of the double nearest π/2 is finite and very large, so the two exact quarter-turns
    // are mapped to the infinities by hand; any other x goes to std::tan.
    case Trig::Tangent:
        result = x == kHalfPi    ? floating::kInfinity
                 : x == -kHalfPi ? -floating::kInfinity
                                 : std::tan(x);
        break;
    }
    // The result replaces the argument in arguments[0], which is where a native leaves its value.
    floating::set(angle, result);
}

// The inverse functions return radians; without /radians the angle is scaled to degrees, for
// example arcsine 1 gives π/2 and then 90.0.
void inverse(double (*fn)(double), bool check, const int32_t* refinements) {
    check_args(check, 1, kIntOrFloat);
    Cell* value = stack::arg(0);
    double angle = fn(to_float(value));
    if (refinements[0] < 0) angle = angle * 180.0 / std::numbers::pi;
    floating::set(value, angle);
}

// Accepts percent! too, whose stored double is already the fraction, so log-10 50% computes
// log10(0.5).
void unary(double (*fn)(double), bool check) {
    check_args(check, 1, kNumber);
    Cell* value = stack::arg(0);
    floating::set(value, fn(to_float(value)));
}

// Change of base: ln 8 / ln 2 gives 3 (up to rounding).
double log_base_2(double x) { return std::log(x) / kLn2; }

// Only float! and percent! carry a double that can be NaN; every other type answers false.
bool is_nan_value(const Cell* value) {
    return (cell::is(value, T::Float) || cell::is(value, T::Percent)) &&
           std::isnan(cell::get_double(value));
}

// -1, 0 or 1 for integer!, float!, percent!, time! and money! (a NaN gives 0); anything else
// raises expect-arg.
int32_t sign_of(const Cell* value) {
    // Integers and money use their own sign helpers; float!, percent! and time! all store a
    // double.
    switch (cell::type_of(value)) {
    case T::Integer: return integer::sign_of(cell::get_int(value));
    case T::Float:
    case T::Percent:
    case T::Time: {
        const double d = cell::get_double(value);
        // Comparison arithmetic: 2.5 gives 1 - 0 = 1, -0.0 gives 0 - 0 = 0, and NaN fails both
        // tests and gives 0.
        return (d > 0.0) - (d < 0.0);
    }
    case T::Money: return money::sign_of(value);
    // Reached only by an unchecked call with a type outside kSigned; the error names argument 0.
    default: fire_expect_arg(cell::type_of(value), 0);
    }
}

// ---- max and min over pairs, points and tuples ----

double pick_of(bool greater, double x, double y) {
    // A NaN in either coordinate makes that coordinate of the result NaN, whatever the other value
    // is.
    if (std::isnan(x) || std::isnan(y)) return floating::kQuietNaN;  // a NaN component wins
    return greater ? std::max(x, y) : std::min(x, y);
}

// A float! outside 32 bits (or not finite) that meets a pair! makes it a point2D!.
bool fits_int32(const Cell* number) {
    // Integers always fit; a float! is tested by integer::float_outside_int32, and a failing one
    // sends a pair! down the point2D! path.
    return cell::is(number, T::Integer) || !integer::float_outside_int32(number);
}

// The coordinates of a pair!, point2D! or point3D!, or a number's value in each (a float!
// narrowed to 32 bits).
void coordinates_of(const Cell* v, double out[3]) {
    // A pair! has no z, so it reads as 0; a plain number is spread over all three coordinates, so
    // max 1x2 5.0 compares (1,2,0) with (5,5,5).
    switch (cell::type_of(v)) {
    case T::Pair:
        out[0] = pair::x_of(v);
        out[1] = pair::y_of(v);
        out[2] = 0.0;
        return;
    case T::Point2D:
    case T::Point3D:
        for (int i = 0; i < 3; i++) out[i] = point::get(v, i);
        return;
    default: out[0] = out[1] = out[2] = point::float_of(v);
    }
}

// Component by component into arguments[0] when the two values are pairs, points or tuples
// that meet that way (value1 being the compound one); false leaves them to the ordering.
bool compound_max_min(bool greater, Cell* a, const Cell* b) {
    // Callers arrange for `a` to be the compound value; `number` marks a plain integer! or float!
    // on the other side.
    const T at = cell::type_of(a), bt = cell::type_of(b);
    const bool number = bt == T::Integer || bt == T::Float;
    // A tuple meets either a tuple of the same size or a number applied to every byte; for example
    // max 10.200.30 100 gives 100.200.100, and min gives 10.100.30.
    if (at == T::Tuple) {
        int32_t n = 0;
        if (bt == T::Tuple) {
            // Tuples of different sizes are not combined here, so the general ordering in max_min
            // decides between them.
            if (tuple::size_of(a) != tuple::size_of(b)) return false;
        } else if (number) {
            // The number is clamped to a byte's range, so -5 acts as 0 and 300 as 255.
            n = cell::is(b, T::Integer) ? cell::get_int(b) : integer::from_double(cell::get_double(b));
            n = std::clamp(n, 0, 255);
        } else {
            return false;
        }
        int32_t bytes[tuple::kMaxSize];
        const int32_t size = tuple::size_of(a);
        for (int32_t i = 0; i < size; i++) {
            const int32_t x = tuple::byte_at(a, i), y = bt == T::Tuple ? tuple::byte_at(b, i) : n;
            bytes[i] = greater ? std::max(x, y) : std::min(x, y);
        }
        // The header bits other than size and type are saved before set_list rebuilds the tuple
        // and are ORed back after it, so they survive the rebuild.
        const uint32_t flags = a->header & ~(tuple::kSizeMask | cell::kTypeMask);
        tuple::set_list(a, size, bytes);
        a->header |= flags;
        return true;
    }
    // A pair! stays a pair! when the other side is a pair! or a number within 32 bits; for example
    // max 3x8 5 gives 5x8.
    if (at == T::Pair && (bt == T::Pair || (number && fits_int32(b)))) {
        int32_t n[2];
        for (int i = 0; i < 2; i++) {
            const int32_t x = i == 0 ? pair::x_of(a) : pair::y_of(a);
            const int32_t y = bt == T::Pair ? (i == 0 ? pair::x_of(b) : pair::y_of(b))
                              : cell::is(b, T::Integer) ? cell::get_int(b)
                                                        : float_to_int_checked(b);
            n[i] = greater ? std::max(x, y) : std::min(x, y);
        }
        pair::make_at(a, n[0], n[1]);
        return true;
    }
    // Mixed planar cases (a point2D! with a pair!, or a pair! with an out-of-range float!) produce
    // a point2D!.
    const bool planar = (at == T::Pair || at == T::Point2D) &&
                        (bt == T::Pair || bt == T::Point2D || number);
    // A point3D! combines only with another point3D! or a number; a point3D! against a pair! is
    // left to the ordering.
    const bool spatial = at == T::Point3D && (bt == T::Point3D || number);
    if (!planar && !spatial) return false;
    double x[3], y[3];
    coordinates_of(a, x);
    coordinates_of(b, y);
    // Each chosen coordinate is narrowed to float precision, matching what point::set2 and
    // point::set3 store.
    for (int i = 0; i < 3; i++) x[i] = static_cast<float>(pick_of(greater, x[i], y[i]));
    if (spatial) point::set3(a, static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
    else point::set2(a, static_cast<float>(x[0]), static_cast<float>(x[1]));
    return true;
}

// max (greater) and min share this: arguments[0] keeps value1 or receives value2.
void max_min(bool greater, bool check) {
    // Both values are checked against the spec's [scalar! series!] before any NaN or compound
    // handling.
    check_args(check, 2, kScalar | kSeries);
    Cell* a = stack::arg(0);
    Cell* b = stack::arg(1);
    // A NaN value1 against a number keeps value1, and a NaN value2 against a number is copied in,
    // so NaN wins whichever side it is on.
    if (is_nan_value(a) && has(kNumber, b)) return;
    if (is_nan_value(b) && has(kNumber, a)) {
        cell::copy(b, a);
        return;
    }
    // Swapping lets max 5 3x8 behave like max 3x8 5 and give 5x8, since the compound value must be
    // in `a` for compound_max_min.
    if (has(kCompound, b) && has(kIntOrFloat, a)) std::swap(*a, *b);  // the compound decides
    if (has(kCompound, a) && compound_max_min(greater, a, b)) return;
    // For max, value2 replaces value1 when value1 is lesser; for min, when value1 is not lesser,
    // so equal values yield value2.
    if (compare::value_compare(a, b, CompareOp::Lesser) == greater) cell::copy(b, a);
}

}  // namespace

// Each trigonometric native forwards its refinement indexes so direct or inverse can read
// /radians.
void sine(bool check, const int32_t* r) { direct(Trig::Sine, check, r); }
void cosine(bool check, const int32_t* r) { direct(Trig::Cosine, check, r); }
void tangent(bool check, const int32_t* r) { direct(Trig::Tangent, check, r); }
void arcsine(bool check, const int32_t* r) { inverse(std::asin, check, r); }
void arccosine(bool check, const int32_t* r) { inverse(std::acos, check, r); }
void arctangent(bool check, const int32_t* r) { inverse(std::atan, check, r); }

// The y argument comes first; arctangent2 1 1 gives π/4 radians, or 45 degrees without /radians,
// stored in arguments[0].
void arctangent2(bool check, const int32_t* refinements) {
    check_args(check, 2, kIntOrFloat);
    const double y = to_float(stack::arg(0));
    const double x = to_float(stack::arg(1));
    double angle = std::atan2(y, x);
    if (refinements[0] < 0) angle *= 180.0 / std::numbers::pi;
    floating::set(stack::arg(0), angle);
}

// These natives have no refinements, so they ignore the refinement array and share unary.
void log_2(bool check, const int32_t*) { unary(log_base_2, check); }
void log_10(bool check, const int32_t*) { unary(std::log10, check); }
void log_e(bool check, const int32_t*) { unary(std::log, check); }
void exp(bool check, const int32_t*) { unary(std::exp, check); }
void square_root(bool check, const int32_t*) { unary(std::sqrt, check); }

void is_nan(bool check, const int32_t*) {
    check_args(check, 1, kNumber);
    logic::set(stack::arg(0), is_nan_value(stack::arg(0)));
}

// A char! is zero when its code point is 0; a pair! is zero when both raw coordinate words w2 and
// w3 are 0.
void is_zero(bool check, const int32_t*) {
    check_args(check, 1, kZeroTestable);
    Cell* value = stack::arg(0);
    bool zero = false;
    switch (cell::type_of(value)) {
    case T::Integer:
    case T::Char: zero = cell::get_int(value) == 0; break;
    case T::Float:
    case T::Percent:
    case T::Time: zero = cell::get_double(value) == 0.0; break;
    case T::Money: zero = money::sign_of(value) == 0; break;
    case T::Pair: zero = value->w2 == 0 && value->w3 == 0; break;
    case T::Point2D:
    case T::Point3D: zero = point::is_zero(value); break;
    case T::Tuple: zero = tuple::is_zero(value); break;
    // Only unchecked calls with a type outside kZeroTestable arrive here, and they answer false.
    default: break;
    }
    logic::set(value, zero);
}

// Each of these three natives maps sign_of's -1, 0 or 1 onto its own result: a logic! for
// negative? and positive?, an integer! for sign?.
void is_negative(bool check, const int32_t*) {
    check_args(check, 1, kSigned);
    logic::set(stack::arg(0), sign_of(stack::arg(0)) < 0);
}

void is_positive(bool check, const int32_t*) {
    check_args(check, 1, kSigned);
    logic::set(stack::arg(0), sign_of(stack::arg(0)) > 0);
}

void is_sign(bool check, const int32_t*) {
    check_args(check, 1, kSigned);
    integer::set(stack::arg(0), sign_of(stack::arg(0)));
}

// refinements[0] is /left and refinements[1] is /logical; a negative entry means the refinement is
// absent.
void shift(bool check, const int32_t* refinements) {
    check_args(check, 2, bit(T::Integer));
    const int32_t data = cell::get_int(stack::arg(0));
    const int32_t bits = cell::get_int(stack::arg(1));
    const uint32_t raw = static_cast<uint32_t>(data);
    int32_t result;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so the result is decided
    // directly: 0, except an arithmetic right shift of a negative value, which gives -1.
    if (bits >= 32) {
        const bool arithmetic = refinements[0] < 0 && refinements[1] < 0;
        result = arithmetic && data < 0 ? -1 : 0;
    } else {
        // A negative count shifts by zero, and a left shift works on the unsigned copy so
        // overflowing bits are dropped without signed overflow. Example: shift -8 1 gives -4,
        // while shift/logical -8 1 gives 2147483644.
        const int n = bits < 0 ? 0 : bits;
        if (refinements[0] >= 0) result = static_cast<int32_t>(raw << n);
        else if (refinements[1] >= 0) result = static_cast<int32_t>(raw >> n);
        else result = data >> n;
    }
    integer::set(stack::arg(0), result);
}

// refinements[0] is the stack index of /size's length argument; without it the result keeps all 8
// digits.
void to_hex(bool check, const int32_t* refinements) {
    check_args(check, 1, bit(T::Integer));
    int32_t digits = 8;
    if (refinements[0] >= 0) {
        const Cell* length = stack::arg(refinements[0]);
        // A non-integer length raises expect-arg as argument 1, and only when checking is on.
        if (check && !cell::is(length, T::Integer)) fire_expect_arg(cell::type_of(length), 1);
        const int32_t wanted = cell::get_int(length);
        // A length below 1 raises invalid-arg; a length above 8 is capped at 8.
        if (wanted < 1) fire(Err::InvalidArg, length);
        if (wanted < digits) digits = wanted;
    }
    char text[9];
    // The copied 9 bytes hold eight hex digits and a terminator; text + 8 - digits keeps the last
    // `digits`, so 255 with /size 2 gives the final two digits of 000000FF.
    std::memcpy(text, string::int_to_hex(cell::get_int(stack::arg(0)), false), sizeof text);
    issue::make_at_cstr(stack::arg(0), text + 8 - digits);
}

// max and min differ only in the direction passed to max_min.
void max(bool check, const int32_t*) { max_min(true, check); }
void min(bool check, const int32_t*) { max_min(false, check); }

// ---- Rows ----

constexpr natives::Row kRows[] = {
    {"negative?", R"spec([
	"Returns true if the number is negative"
	number [number! money! time!]
])spec", is_negative, natives::NativeId::IsNegative},
    {"positive?", R"spec([
	"Returns true if the number is positive"
	number [number! money! time!]
])spec", is_positive, natives::NativeId::IsPositive},
    {"max", R"spec([
	"Returns the greater of the two values"
	value1 [scalar! series!]
	value2 [scalar! series!]
])spec", max, natives::NativeId::Max},
    {"min", R"spec([
	"Returns the lesser of the two values"
	value1 [scalar! series!]
	value2 [scalar! series!]
])spec", min, natives::NativeId::Min},
    {"shift", R"spec([
	"Performs a bit shift operation; right shift (decreasing) by default"
	data [integer!]
	bits [integer!]
	/left "Shift bits to the left (increasing)"
	/logical "Use logical shift (unsigned, fill with zero)"
])spec", shift, natives::NativeId::Shift},
    {"to-hex", R"spec([
	"Converts numeric value to a hex issue! datatype (with leading # and 0's)"
	value [integer!]
	/size "Specify number of hex digits in result"
		length [integer!]
])spec", to_hex, natives::NativeId::ToHex},
    {"sine", R"spec([
	"Returns the trigonometric sine"
	angle [float! integer!]
	/radians "Angle is specified in radians"
])spec", sine, natives::NativeId::Sine},
    {"cosine", R"spec([
	"Returns the trigonometric cosine"
	angle [float! integer!]
	/radians "Angle is specified in radians"
])spec", cosine, natives::NativeId::Cosine},
    {"tangent", R"spec([
	"Returns the trigonometric tangent"
	angle [float! integer!]
	/radians "Angle is specified in radians"
])spec", tangent, natives::NativeId::Tangent},
    {"arcsine", R"spec([
	"Returns the trigonometric arcsine (in degrees by default)"
	sine [float! integer!]
	/radians "Angle is returned in radians"
])spec", arcsine, natives::NativeId::Arcsine},
    {"arccosine", R"spec([
	"Returns the trigonometric arccosine (in degrees by default)"
	cosine [float! integer!]
	/radians "Angle is returned in radians"
])spec", arccosine, natives::NativeId::Arccosine},
    {"arctangent", R"spec([
	"Returns the trigonometric arctangent (in degrees by default)"
	tangent [float! integer!]
	/radians "Angle is returned in radians"
])spec", arctangent, natives::NativeId::Arctangent},
    {"arctangent2", R"spec([
	"Returns the angle of the point y/x (in degrees by default)"
	y [float! integer!]
	x [float! integer!]
	/radians "Angle is returned in radians"
])spec", arctangent2, natives::NativeId::Arctangent2},
    {"NaN?", R"spec([
	"Returns true if the number is Not-a-Number"
	value [number!]
])spec", is_nan, natives::NativeId::IsNan},
    {"log-2", R"spec([
	"Returns the binary logarithm"
	value [float! integer! percent!]
])spec", log_2, natives::NativeId::Log2},
    {"log-10", R"spec([
	"Returns the base-10 logarithm"
	value [float! integer! percent!]
])spec", log_10, natives::NativeId::Log10},
    {"log-e", R"spec([
	"Returns the natural (base-E) logarithm"
	value [float! integer! percent!]
])spec", log_e, natives::NativeId::LogE},
    {"exp", R"spec([
	"Raises E (the base of natural logarithm) to the power specified"
	value [float! integer! percent!]
])spec", exp, natives::NativeId::Exp},
    {"square-root", R"spec([
	"Returns the square root of a number"
	value [float! integer! percent!]
])spec", square_root, natives::NativeId::SquareRoot},
    {"sign?", R"spec([
	"Returns sign of N as 1, 0, or -1 (to use as a multiplier)"
	number [number! money! time!]
])spec", is_sign, natives::NativeId::IsSign},
    {"zero?", R"spec([
	"Returns true if the value is zero"
	value [number! money! pair! time! char! tuple! any-point!]
])spec", is_zero, natives::NativeId::IsZero},
};
// The table is checked when compiling, so a row that natives::indexes_fit rejects stops the build
// instead of failing when the table is loaded.
static_assert(natives::indexes_fit(kRows));

// A view of the static table, which lives for the whole program, so the span never dangles.
std::span<const natives::Row> rows() { return kRows; }

}  // namespace nuv::natives_math
