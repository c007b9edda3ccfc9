// The comparison natives (equal? .. greater-or-equal?, value-compare with their operation
// codes), same?, not, type? and the set operations. Identity reads payload words chosen per datatype
// from one table; the set operations hand both sets to the first set's datatype.
#include "runtime/evaluator/natives_logic.h"

#include <array>
#include <initializer_list>

#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/time.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/compare.h"
#include "runtime/errors.h"
#include "runtime/stack.h"
#include "runtime/support.h"

namespace nuv::natives_logic {

namespace {

using T = TypeId;

// Which payload words make two values of one datatype the same.
enum class Identity : uint8_t {
    AllWords,  // words 1, 2 and 3
    Always,    // the type alone
    Word1,     // the type id, the truth value, the context
    Word2,     // the code point, the number, the series node
    Position,  // index and series node (words 1 and 2)
    Bits64,    // the 64 payload bits of words 2 and 3
};

// Entries are value-initialized to the first enumerator, so any datatype left out of the puts
// below compares all three payload words. The table is built at compile time by this immediately
// invoked lambda.
constexpr std::array<Identity, kTypeSlots> kIdentity = [] {
    std::array<Identity, kTypeSlots> table{};
    // Each listed type's numeric id indexes the table. A type listed twice would keep the mode of
    // the later put.
    const auto put = [&table](Identity how, std::initializer_list<T> types) {
        for (T t : types) table[static_cast<int>(t)] = how;
    };
    put(Identity::Always, {T::Unset, T::None});
    put(Identity::Word1, {T::Datatype, T::Logic, T::Object});
    put(Identity::Word2, {T::Char, T::Integer, T::Bitset});
    put(Identity::Position, {T::Block, T::Paren, T::Hash, T::Path, T::LitPath, T::SetPath,
                             T::GetPath, T::String, T::File, T::Url, T::Tag, T::Email, T::Ref,
                             T::Binary, T::Vector, T::Image, T::Native, T::Action, T::Point2D});
    put(Identity::Bits64, {T::Float, T::Percent, T::Time, T::Pair, T::Op});
    return table;
}();

// Datatypes are compared first, so integer 5 and float 5.0 are never the same, whatever their
// payloads hold. Only then does the type's row pick which words must match.
bool same(const Cell* a, const Cell* b) {
    const T type = cell::type_of(a);
    if (type != cell::type_of(b)) return false;
    // The cases cover every enumerator, so the return after the switch is reached only for a value
    // outside the enumeration.
    switch (kIdentity[static_cast<int>(type)]) {
    case Identity::AllWords: return a->w1 == b->w1 && a->w2 == b->w2 && a->w3 == b->w3;
    case Identity::Always: return true;
    case Identity::Word1: return a->w1 == b->w1;
    case Identity::Word2: return a->w2 == b->w2;
    // Two block cells over one buffer with heads 1 and 2 differ in word 1, so they are not the
    // same even though the buffer is shared.
    case Identity::Position: return a->w1 == b->w1 && a->w2 == b->w2;
    case Identity::Bits64: return a->w2 == b->w2 && a->w3 == b->w3;
    }
    return false;
}

// The assert keeps every type id's shift below 64, so each datatype owns one bit of a 64-bit mask.
constexpr uint64_t bit(T t) { return uint64_t{1} << static_cast<int>(t); }
static_assert(kTypeCount < 64);
constexpr uint64_t kSetTypes = bit(T::Block) | bit(T::Hash) | bit(T::String) | bit(T::Bitset) | bit(T::Typeset);
// unique takes one series argument, so bitset! and typeset! are left out of its mask.
constexpr uint64_t kUniqueTypes = bit(T::Block) | bit(T::Hash) | bit(T::String);
// Only difference accepts date!, where it yields the time between the two dates.
constexpr uint64_t kDifferenceTypes = kSetTypes | bit(T::Date);
// block! and hash! may be mixed in one operation; every other pair must share a datatype.
constexpr uint64_t kBlockTypes = bit(T::Block) | bit(T::Hash);

// Example: unique on a bitset! finds no bit for Bitset in kUniqueTypes and raises expect-arg.
uint64_t accepted(SetOp code) {
    switch (code) {
    case SetOp::Unique: return kUniqueTypes;
    case SetOp::Difference: return kDifferenceTypes;
    default: return kSetTypes;
    }
}

// Example: block! with hash! passes through the mask test; string! with block! fails both tests.
bool compatible(T a, T b) { return a == b || ((kBlockTypes & bit(a)) && (kBlockTypes & bit(b))); }

// equal? .. greater-or-equal?: both arguments take any value, so there is nothing to check.
template <CompareOp Op>
void compare_native(bool, const int32_t*) {
    // Op is fixed per instantiation, so each comparison native row gets its own function.
    compare::compare_to_logic(Op);
}

}  // namespace

// same reads both arguments before logic::set overwrites arguments[0] with the result.
void is_same(bool, const int32_t*) { logic::set(stack::arg(0), same(stack::arg(0), stack::arg(1))); }

void not_(bool, const int32_t*) {
    const Cell* value = stack::arg(0);
    // Only none and false give true. Zero, an empty series and unset all give false. The test is
    // computed before arguments[0] is overwritten.
    logic::set(stack::arg(0), cell::is(value, T::None) || (cell::is(value, T::Logic) && !logic::get(value)));
}

void is_type(bool, const int32_t* refinements) {
    const T type = cell::type_of(stack::arg(0));
    // refinements[0] is the /word slot; a negative value means the refinement was not given.
    if (refinements[0] >= 0) {
        *stack::arg(0) = registry::name_entry(type).word;
    } else {
        datatype::set(stack::arg(0), type);
    }
}

void set_operation(SetOp code, bool check, const int32_t* refinements) {
    // For unique there is one set, so the second type equals the first and its check reports
    // argument 0 again.
    const bool two = code != SetOp::Unique;
    const T first = cell::type_of(stack::arg(0));
    const T second = two ? cell::type_of(stack::arg(1)) : first;
    // refinements[1] holds the argument index of /skip's size, or is negative when /skip is
    // absent.
    Cell* skip = refinements[1] >= 0 ? stack::arg(refinements[1]) : nullptr;
    if (check) {
        if (!(accepted(code) & bit(first))) fire_expect_arg(first, 0);
        if (!(accepted(code) & bit(second))) fire_expect_arg(second, two ? 1 : 0);
        // The /skip size is the spec's argument after the sets.
        if (skip && !cell::is(skip, T::Integer)) fire_expect_arg(cell::type_of(skip), two ? 2 : 1);
    }
    // This test runs whether or not check is set. Example: union [a] "b" raises expect-val naming
    // block! as expected and string! as got.
    if (two && !compatible(first, second)) {
        Cell expected;
        Cell got;
        datatype::set(&expected, first);
        datatype::set(&got, second);
        fire(Err::ExpectVal, &expected, &got);
    }
    // Repeated outside the check branch, this leaves date! under difference as the only datatype
    // that can reach the switch's default.
    if (!(accepted(code) & bit(first))) fire_expect_arg(first, 0);
    const bool case_ = refinements[0] >= 0;
    switch (first) {
    case T::Block:
    // The first set's datatype decides the routine, so a hash! mixed with a block! goes to the
    // block routine in either order.
    case T::Hash: block::set_op(case_, skip, code); break;
    case T::String: string::set_op(case_, skip, code); break;
    // typeset! and bitset! get the operation code only; /case and /skip are not passed to them.
    case T::Typeset: typeset::set_op(static_cast<int32_t>(code)); break;
    case T::Bitset: bitset::set_op(static_cast<int32_t>(code)); break;
    default:
        // Both arguments are dates here, because compatible demanded one datatype. Their
        // difference, a time value, replaces arguments[0].
        time_value::init_cell(date::difference(stack::arg(0), stack::arg(1)), stack::arg(0));
        break;
    }
}

void is_complement(bool, const int32_t*) {
    const T type = cell::type_of(stack::arg(0));
    // The datatype is tested whatever the check flag says, so any value other than a bitset!
    // raises expect-arg for argument 0.
    if (type != T::Bitset) fire_expect_arg(type, 0);
    logic::set(stack::arg(0), bitset::is_complemented(stack::arg(0)));
}

// ---- Rows ----

constexpr natives::Row kRows[] = {
    {"equal?", R"spec([
	"Returns true if two values are equal"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::Equal>, natives::NativeId::IsEqual},
    {"not-equal?", R"spec([
	"Returns true if two values are not equal"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::NotEqual>, natives::NativeId::IsNotEqual},
    {"strict-equal?", R"spec([
	"Returns true if two values are equal, and also the same datatype"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::StrictEqual>, natives::NativeId::IsStrictEqual},
    {"lesser?", R"spec([
	"Returns true if the first value is less than the second"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::Lesser>, natives::NativeId::IsLesser},
    {"greater?", R"spec([
	"Returns true if the first value is greater than the second"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::Greater>, natives::NativeId::IsGreater},
    {"lesser-or-equal?", R"spec([
	"Returns true if the first value is less than or equal to the second"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::LesserOrEqual>, natives::NativeId::IsLesserOrEqual},
    {"greater-or-equal?", R"spec([
	"Returns true if the first value is greater than or equal to the second"
	value1 [any-type!]
	value2 [any-type!]
])spec", compare_native<CompareOp::GreaterOrEqual>, natives::NativeId::IsGreaterOrEqual},
    {"same?", R"spec([
	"Returns true if two values are the same value"
	value1 [any-type!]
	value2 [any-type!]
])spec", is_same, natives::NativeId::IsSame},
    {"not", R"spec([
	"Returns the logic complement: true for none and false"
	value [any-type!]
])spec", not_, natives::NativeId::Not},
    {"type?", R"spec([
	"Returns the datatype of a value"
	value [any-type!]
	/word "Return a word value, rather than a datatype value"
])spec", is_type, natives::NativeId::IsType},
    {"union", R"spec([
	"Returns the union of two data sets"
	set1 [block! hash! string! bitset! typeset!]
	set2 [block! hash! string! bitset! typeset!]
	/case "Use case-sensitive comparison"
	/skip "Treat the series as fixed size records"
		size [integer!]
])spec", union_, natives::NativeId::Union},
    {"intersect", R"spec([
	"Returns the intersection of two data sets"
	set1 [block! hash! string! bitset! typeset!]
	set2 [block! hash! string! bitset! typeset!]
	/case "Use case-sensitive comparison"
	/skip "Treat the series as fixed size records"
		size [integer!]
])spec", intersect, natives::NativeId::Intersect},
    {"unique", R"spec([
	"Returns the data set with duplicates removed"
	set [block! hash! string!]
	/case "Use case-sensitive comparison"
	/skip "Treat the series as fixed size records"
		size [integer!]
])spec", unique, natives::NativeId::Unique},
    {"difference", R"spec([
	"Returns the special difference of two data sets"
	set1 [block! hash! string! bitset! typeset! date!]
	set2 [block! hash! string! bitset! typeset! date!]
	/case "Use case-sensitive comparison"
	/skip "Treat the series as fixed size records"
		size [integer!]
])spec", difference, natives::NativeId::Difference},
    {"exclude", R"spec([
	"Returns the first data set less the second data set"
	set1 [block! hash! string! bitset! typeset!]
	set2 [block! hash! string! bitset! typeset!]
	/case "Use case-sensitive comparison"
	/skip "Treat the series as fixed size records"
		size [integer!]
])spec", exclude, natives::NativeId::Exclude},
    {"complement?", R"spec([
	"Returns true if the bitset is complemented"
	bits [bitset!]
])spec", is_complement, natives::NativeId::IsComplement},
};
static_assert(natives::indexes_fit(kRows));

// The span views a static array, so it stays valid for the program's whole run.
std::span<const natives::Row> rows() { return kRows; }

}  // namespace nuv::natives_logic
