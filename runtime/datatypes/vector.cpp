// vector!: element encoding, making, the text forms, comparison, element-wise arithmetic,
// insertion and change. Positions are element indexes from the buffer's `offset`; raw pointers
// are taken after an action's last allocation. Every modifying action tells the vector's owner
// before and after the change.
#include "runtime/datatypes/vector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/collector.h"
#include "runtime/compare.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/series_edit.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/float_text.h"
#include "runtime/hooks.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/sort.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::vector {

using memory::SeriesBuf;
using ownership::Notice;

namespace {

using T = TypeId;
using integer::fire_with_type;
using integer::fire_word_type;

// The byte cap on a vector's buffer: each growth path multiplies its new unit total by the unit
// and compares it with this cap before anything is allocated or changed, raising no-memory when it
// is over.
constexpr int64_t kMaxBytes = series_edit::kMaxUnits;
using series_edit::head_in;
using series_edit::reserve;
using series_edit::units_in;

// Chars and integers are stored as integers and floats and percents as doubles; a store or an
// operation only mixes values of the same class.
bool is_int_class(T t) { return t == T::Char || t == T::Integer; }
bool is_float_class(T t) { return t == T::Float || t == T::Percent; }
bool is_number(T t) { return is_int_class(t) || is_float_class(t); }
// The unit of the short literal form, and of a vector made from values alone.
uint32_t default_unit(T elem) { return is_int_class(elem) ? 4 : 8; }
bool is_block_like(T t) { return t == T::Block || t == T::Paren || t == T::Hash; }

// The element size in bytes of the buffer, the same for every element of a vector.
uint32_t unit_of(NodeId node) { return memory::buf(node)->unit(); }
// The index counts from the buffer's offset, not from a cell's head. The pointer is valid only
// until the next allocation, which may move the bytes.
uint8_t* elem_at(NodeId node, int32_t index) {
    SeriesBuf* b = memory::buf(node);
    return b->offset_ptr() + static_cast<size_t>(index) * b->unit();
}

// Where a vector's elements from its head lie, by node and index: it stays right across
// allocations, which move only the bytes.
struct Elements {
    NodeId node;
    T elem;
    uint32_t unit;
    int32_t start;  // the head, within the buffer
    int32_t count;  // from the head to the tail
};
// The count runs from the cell's head to the buffer's tail: a buffer of 5 units seen from head 2
// gives start 2 and count 3.
Elements elements_of(const Cell* vec) {
    const NodeId node = cell::node(vec);
    const int32_t start = head_in(vec);
    return {node, elem_type(vec), unit_of(node), start, units_in(node) - start};
}

// The error is raised with a local copy of the value rather than with the caller's cell.
[[noreturn]] void fire_value(Err id, const Cell* value) {
    Cell copy = *value;
    fire(id, &copy);
}

// At 1 and 2 bytes a char element is widened without its sign and an integer with it, so the byte
// 0xFF reads 255 in a char vector and -1 in an integer vector. At 4 bytes both are read as a
// signed 32-bit value.
int32_t read_int(const uint8_t* p, uint32_t unit, T elem) {
    if (unit == 1) return elem == T::Char ? p[0] : static_cast<int8_t>(p[0]);
    if (unit == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return elem == T::Char ? v : static_cast<int16_t>(v);
    }
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Any unit other than 4 is read as an 8-byte double.
double read_float(const uint8_t* p, uint32_t unit) {
    if (unit == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}
// Little-endian host: the low bytes come first.
void write_int(uint8_t* p, uint32_t unit, int32_t v) { std::memcpy(p, &v, unit); }
// A 4-byte element narrows the double to a float, so a stored 0.1 reads back as the nearest float,
// not as 0.1.
void write_float(uint8_t* p, uint32_t unit, double d) {
    if (unit == 4) {
        const float f = static_cast<float>(d);
        std::memcpy(p, &f, 4);
    } else {
        std::memcpy(p, &d, 8);
    }
}

// A store's type check, before anything changes: a non-number is script invalid-type, a
// number of the other class script invalid-arg.
void check_store(T elem, const Cell* value) {
    const T t = cell::type_of(value);
    if (!is_number(t)) fire_with_type(Err::InvalidType, t);
    // For example, a char stored into an integer vector passes, since both are of the integer
    // class, while 1.5 stored into it raises invalid-arg.
    if (is_int_class(elem) != is_int_class(t)) fire_value(Err::InvalidArg, value);
}

// ---- Arithmetic cores ----

int32_t int_op(int32_t a, int32_t b, ArithOp op) {
    // Adding, subtracting and multiplying go through unsigned values, so they wrap modulo 2^32
    // instead of overflowing a signed value: INT32_MAX + 1 gives INT32_MIN.
    const auto ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case ArithOp::Add: return static_cast<int32_t>(ua + ub);
    case ArithOp::Subtract: return static_cast<int32_t>(ua - ub);
    case ArithOp::Multiply: return static_cast<int32_t>(ua * ub);
    case ArithOp::Divide:
        if (b == 0) fire(Err::ZeroDivide);
        // INT32_MIN / -1 is the only quotient that does not fit 32 bits, and it raises overflow
        // instead.
        if (a == INT32_MIN && b == -1) fire(Err::Overflow);
        return a / b;
    case ArithOp::Remainder:
        if (b == 0) fire(Err::ZeroDivide);
        // Any remainder by -1 is 0, so returning 0 directly gives the same result for every
        // dividend.
        return b == -1 ? 0 : a % b;  // INT32_MIN % -1 traps in hardware
    case ArithOp::Or: return a | b;
    case ArithOp::And: return a & b;
    // Xor is handled by the default case.
    default: return a ^ b;
    }
}

// The action whose name the float-bitwise error reports; every op other than Or and And maps to
// Xor.
ActionId action_of(ArithOp op) {
    switch (op) {
    case ArithOp::Or: return ActionId::Or;
    case ArithOp::And: return ActionId::And;
    default: return ActionId::Xor;
    }
}

bool is_bitwise(ArithOp op) {
    return op == ArithOp::Or || op == ArithOp::And || op == ArithOp::Xor;
}

// Pushes the global word spelled as the action's name, copies it into a local cell and raises
// cannot-use with it and float!.
[[noreturn]] void fire_float_bitwise(ArithOp op) {
    const Cell word = *word::push_global(symbol::make_cstr(action_word(action_of(op))));
    fire_word_type(Err::CannotUse, &word, T::Float);
}

// An operation that leaves every element as it is.
template <class N>
bool is_identity(ArithOp op, N s) {
    // x + 0, x - 0, x * 1 and x / 1. scalar_op uses this to return before the owner is told
    // anything or any element is touched.
    return ((op == ArithOp::Add || op == ArithOp::Subtract) && s == N{0}) ||
           ((op == ArithOp::Multiply || op == ArithOp::Divide) && s == N{1});
}

// The scalar of integer-class arithmetic: a float truncates toward zero.
int32_t int_scalar(const Cell* scalar) {
    // Only doubles strictly between -2147483649 and 2147483648 are accepted, and their truncation
    // always fits 32 bits: 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648. A
    // NaN or anything outside that range raises out-of-range.
    const T t = cell::type_of(scalar);
    if (is_int_class(t)) return cell::get_int(scalar);
    const double d = cell::get_double(scalar);
    if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0)
        fire_value(Err::OutOfRange, scalar);
    return static_cast<int32_t>(d);
}

// ---- Values a store takes ----

// What insert and change store: `count` cells of a block from `start`, or the one value.
struct Source {
    NodeId block = 0;
    int32_t start = 0;
    int32_t count = 1;
    Cell single{};
    // A block source reads the block's cell at start + j on each call, so it sees what the block
    // holds at the time of the call, not when the source was made.
    Cell value(int32_t j) const { return block ? block::at(block, start + j) : single; }
};

// With `any_path`, path-like blocks count as sources too, which change asks for. A block of 5
// cells at head 2 gives 3 values.
Source source_of(const Cell* value, bool any_path) {
    Source s;
    const T t = cell::type_of(value);
    if (is_block_like(t) || (any_path && series::is_any_block(t))) {
        s.block = cell::node(value);
        s.start = block::head_index(value);
        s.count = block::count(s.block) - s.start;
    } else {
        s.single = *value;
    }
    return s;
}

// Replaces `replaced` elements at `at` by the `count` values of the source (or the raw bytes
// `raw`, already in the vector's unit) repeated `dup` times; returns the index after them. After
// an owner's handler has run (`heard`), a block's values are taken as it holds them now and
// checked again before anything changes.
int32_t splice(Cell* vec, int32_t at, int32_t replaced, const Source& src,
               const std::vector<uint8_t>* raw, int32_t count, int32_t dup, bool heard) {
    const NodeId node = cell::node(vec);
    const uint32_t unit = unit_of(node);
    // An owner's handler may have shortened the block or put other values in it. The count is
    // clamped to what is left from `start` but never grows: 4 planned values with 2 left give 2.
    // Each value is type-checked again before the buffer is touched.
    if (src.block && heard) {
        count = std::clamp(block::count(src.block) - src.start, 0, count);
        for (int32_t j = 0; j < count; j++) {
            const Cell v = src.value(j);
            check_store(elem_type(vec), &v);
        }
    }
    // The unit total after the splice is checked against the cap before series_edit::splice
    // changes anything.
    const int64_t now = units_in(node) - replaced + static_cast<int64_t>(count) * dup;
    if (now * unit > kMaxBytes) fire(Err::NoMemory);
    // The writer lays down the `count` values at `out`, in the vector's unit, or copies all of
    // `raw` when a vector was the source.
    return series_edit::splice(node, at, replaced, count, dup, [&](uint8_t* out) {
        if (raw) {
            std::memcpy(out, raw->data(), raw->size());
            return;
        }
        for (int32_t j = 0; j < count; j++) {
            const Cell v = src.value(j);
            set_elem(out + static_cast<size_t>(j) * unit, &v, unit);
        }
    });
}

// ---- Text ----

// The fewest digits of a float or percent element that load back to the same element: a
// 32-bit one read as a double and rounded, a percent the value times 100 (before its "%"),
// laid out without an exponent, which a percent literal cannot have.
const char* exact_text(const uint8_t* p, uint32_t unit, bool percent) {
    // A 4-byte element gets the shortest digits of its float, not of the double it widens to.
    float_text::Digits d;
    if (unit == 4) {
        float f;
        std::memcpy(&f, p, 4);
        d = float_text::float32_to_digits(f, !percent);
    } else {
        d = float_text::float_to_digits(read_float(p, unit), 0, !percent);
    }
    return float_text::digits_form_text(d, !percent, percent ? 2 : 0, percent);
}

// The elements from the head, one space apart; chars as literals when `literal`, and numbers
// in their exact text.
int32_t emit_elems(const Cell* value, Cell* buffer, Cell* part, int32_t budget, bool literal) {
    const auto [node, elem, unit, start, n] = elements_of(value);
    char text[16];
    for (int32_t i = 0; i < n; i++) {
        // Only a `part` limit stops the output early, once the budget reaches zero or below;
        // without one, every element is written whatever the budget.
        if (part && budget <= 0) break;
        if (i > 0) budget = string::emit(buffer, " ", budget);
        // Read again each time: appending to the buffer may move the vector's bytes.
        const uint8_t* p = elem_at(node, start + i);
        switch (elem) {
        case T::Char: {
            const auto cp = static_cast<char32_t>(read_int(p, unit, elem));
            if (literal) string::append_cstr(buffer, "#\"");
            string::mold_char(buffer, cp, string::kEscapeControls, false);
            if (literal) string::append_cstr(buffer, "\"");
            // A char is charged a fixed 4 characters as a literal and 1 otherwise, whatever length
            // mold_char wrote.
            budget -= literal ? 4 : 1;
            break;
        }
        case T::Integer:
            // Sixteen bytes hold any 32-bit integer: "-2147483648" is 11 characters plus the
            // terminator.
            std::snprintf(text, sizeof text, "%d", read_int(p, unit, elem));
            budget = string::emit(buffer, text, budget);
            break;
        case T::Float: {
            // form uses float!'s own text, with the 32-bit kind for 4-byte elements; mold uses the
            // exact text.
            const auto kind = unit == 4 ? floating::TextKind::Float32 : floating::TextKind::Float;
            const char* text =
                literal ? exact_text(p, unit, false) : floating::to_text(read_float(p, unit), kind);
            budget = string::emit(buffer, text, budget);
            break;
        }
        // Percent elements: form shows the value times 100 in percent text, and mold shows the
        // exact digits followed by "%".
        default:
            if (!literal) {
                budget = string::emit(buffer,
                                      floating::to_text(read_float(p, unit) * 100.0,
                                                        floating::TextKind::Percent),
                                      budget);
            } else {
                // A percent literal has no infinity or NaN: those keep the float! text.
                const bool special = floating::is_special(read_float(p, unit));
                // For an infinity or NaN the percent element's text is written without the "%"
                // that would follow it.
                budget = string::emit(buffer, exact_text(p, unit, true), budget);
                if (!special) budget = string::emit(buffer, "%", budget);
            }
            break;
        }
    }
    return budget;
}

// ---- Making ----

void fill_zero(Cell* vec, int32_t count) {
    // Appends zeroed units until the buffer holds `count` of them, and does nothing when it
    // already holds that many. With 2 units held, a count of 5 and a unit of 4, 12 zero bytes go
    // at the tail. The space is reserved before the tail pointer is taken, because reserving may
    // move the bytes.
    const NodeId node = cell::node(vec);
    const uint32_t unit = unit_of(node);
    const int32_t have = units_in(node);
    if (count <= have) return;
    const int64_t bytes = static_cast<int64_t>(count - have) * unit;
    SeriesBuf* b = reserve(node, bytes);
    std::memset(b->tail_ptr(), 0, static_cast<size_t>(bytes));
    b->tail += static_cast<size_t>(bytes);
}

// The element type named by a word of the long form, or Invalid.
T named_type(const Cell* word) {
    // Only the four listed words name an element type; any other word gives Invalid, which the
    // maker turns into a bad-make error.
    const SymId sym = symbol::resolve(word::symbol_of(word));
    for (const auto& [name, t] : {std::pair{words::sym::integer_type, T::Integer},
                                  std::pair{words::sym::char_type, T::Char},
                                  std::pair{words::sym::float_type, T::Float},
                                  std::pair{words::sym::percent_type, T::Percent}})
        if (sym == symbol::resolve(name)) return t;
    return T::Invalid;
}

// The unit of a bit size for the element type, or 0 when the size does not fit it.
uint32_t unit_of_bits(T elem, int32_t bits) {
    // A percent is always 8 bytes, whatever bits are given. Integer and char take 8, 16 or 32 bits
    // (1, 2 or 4 bytes), and float takes 32 or 64 bits (4 or 8 bytes). Integer with 64 bits gives
    // 0, which the maker rejects.
    if (elem == T::Percent) return 8;
    if (is_int_class(elem)) return bits == 8 || bits == 16 || bits == 32 ? bits / 8 : 0;
    return bits == 32 || bits == 64 ? bits / 8 : 0;
}

// Two forms: a type word, then the bits, a count and an initial block (the bits may be left out
// only for percent, and one of the count and the block may be left out), or values alone, whose
// first value decides the type.
Cell* make_from_block(Cell* proto, const Cell& spec, TypeId type) {
    const NodeId bn = cell::node(&spec);
    const int32_t head = block::head_index(&spec);
    const int32_t n = block::count(bn) - head;
    // An empty block makes an empty integer vector of 4-byte elements.
    if (n == 0) return make_at(proto, 0, T::Integer, 4);
    const Cell first = block::at(bn, head);
    T elem;
    uint32_t unit;
    int64_t count = 0;
    Source init;
    init.count = 0;
    if (cell::is(&first, T::Word)) {
        // A type word with nothing after it raises bad-make.
        if (n < 2) fire_bad_make(type, &spec);
        elem = named_type(&first);
        if (elem == T::Invalid) fire_bad_make(type, &spec);
        int32_t i = head + 1;
        const Cell size = block::at(bn, i);
        if (cell::is(&size, T::Integer)) {
            unit = unit_of_bits(elem, integer::get(&size));
            if (!unit) fire_bad_make(type, &spec);
            i++;
        } else if (elem == T::Percent) {
            unit = 8;
        } else {
            fire_value(Err::InvalidSpecField, &spec);
        }
        // After the bits must come a count, optionally followed by a block, or a block alone;
        // anything else raises invalid-spec-field.
        const Cell next = i < head + n ? block::at(bn, i) : Cell{};
        if (i < head + n && cell::is(&next, T::Integer)) {
            count = integer::get(&next);
            const Cell after = i + 1 < head + n ? block::at(bn, i + 1) : Cell{};
            if (i + 1 < head + n && cell::is(&after, T::Block)) init = source_of(&after, false);
        } else if (i < head + n && cell::is(&next, T::Block)) {
            init = source_of(&next, false);
        } else {
            fire_value(Err::InvalidSpecField, &spec);
        }
    } else {
        // The values-alone form uses the first value's type at its default unit, and the whole
        // spec becomes the initial values.
        elem = cell::type_of(&first);
        if (!is_number(elem)) fire_with_type(Err::InvalidType, elem);
        unit = default_unit(elem);
        init = source_of(&spec, false);
    }
    // The count grows to the number of initial values: a count of 1 with 3 values makes 3
    // elements. A count of 2 with [1] gets 1 appended and then one zero.
    if (init.count >= count) count = init.count;
    make_at(proto, count, elem, unit);
    for (int32_t j = 0; j < init.count; j++) {
        const Cell v = init.value(j);
        // append_value demands the exact element type, so in the values-alone form [1 2.0] raises
        // invalid-arg at the float, and a char in an integer vector fails here too.
        append_value(proto, &v);
    }
    // A negative count fills nothing, leaving only the appended values.
    fill_zero(proto, static_cast<int32_t>(std::max<int64_t>(count, 0)));
    return proto;
}

// The collector marks only the vector's byte buffer.
void mark(const Cell* value) { collector::mark_bytes(cell::node(value)); }

}  // namespace

// ---- Makers ----

Cell* make_at(Cell* cell, int64_t count, TypeId elem, uint32_t unit) {
    // At least one unit is allocated even for a count of 0 or below; the count only sizes the
    // space, and elements are added afterwards by append_value or fill_zero.
    const int64_t units = std::max<int64_t>(count, 1);
    if (units * unit > kMaxBytes) fire(Err::NoMemory);
    // The cell holds unset while the series is allocated and is written as a vector only once the
    // node exists.
    cell::set_header(cell, T::Unset);
    const NodeId node = memory::alloc_series(static_cast<size_t>(units), unit, 0);
    *cell = Cell{static_cast<uint32_t>(T::Vector), 0, node, static_cast<uint32_t>(elem)};
    return cell;
}

// ---- Elements ----

int32_t length(const Cell* vec) { return units_in(cell::node(vec)) - head_in(vec); }

void read_elem(const uint8_t* address, uint32_t unit, TypeId elem, Cell* out) {
    // An integer-class element keeps its element type, so a char vector yields char! cells.
    if (is_int_class(elem)) integer::set_typed(out, elem, read_int(address, unit, elem));
    else floating::set_typed(out, elem, read_float(address, unit));
}

Cell* push_elem(const uint8_t* address, uint32_t unit, TypeId elem) {
    Cell* c = stack::reserve();
    read_elem(address, unit, elem, c);
    return c;
}

// The value's class, not the vector's, decides how it is written, so callers check the value with
// check_store first; an unchecked float stored into an integer vector would be written as a
// double.
void set_elem(uint8_t* address, const Cell* value, uint32_t unit) {
    const T t = cell::type_of(value);
    if (is_int_class(t)) write_int(address, unit, cell::get_int(value));
    else if (is_float_class(t)) write_float(address, unit, cell::get_double(value));
    else fire_with_type(Err::InvalidType, t);
}

void check_class(const Cell* vec, const Cell* value) { check_store(elem_type(vec), value); }

// `index` counts from the buffer's offset. A value of the other class gives false rather than an
// error; the integer 65 equals the char element 65, since both are compared as integers.
bool elem_equals(const Cell* vec, int32_t index, const Cell* value) {
    const T elem = elem_type(vec);
    const T t = cell::type_of(value);
    if (!is_number(t) || is_int_class(elem) != is_int_class(t)) return false;
    const uint8_t* p = elem_at(cell::node(vec), index);
    const uint32_t unit = unit_of(cell::node(vec));
    if (is_int_class(elem)) return read_int(p, unit, elem) == cell::get_int(value);
    return read_float(p, unit) == cell::get_double(value);
}

// The range is cut into count / width records, each ordered by `keys` elements starting `offset`
// into the record; leftover elements stay in place. With count 7 and width 2, three records are
// sorted and the seventh element is not moved. The sorted records are gathered in a separate copy
// and then written back over the range.
void sort_records(const Cell* vec, int32_t start, int32_t count, int32_t width, int32_t offset,
                  int32_t keys, bool reverse) {
    const NodeId node = cell::node(vec);
    const T elem = elem_type(vec);
    const uint32_t unit = unit_of(node);
    const bool floats = is_float_class(elem);
    // Every 32-bit integer is exact as a double.
    auto number = [&](int32_t i) {
        const uint8_t* p = elem_at(node, i);
        return floats ? read_float(p, unit) : static_cast<double>(read_int(p, unit, elem));
    };
    // -1, 0 or 1, a NaN after every number and equal to another NaN: a strict weak order.
    auto order = [](double x, double y) {
        // A NaN against a number gives 1, placing the NaN after it; two NaNs give 0.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
        return (x > y) - (x < y);
    };
    std::vector<int32_t> records(static_cast<size_t>(count / width));
    for (size_t r = 0; r < records.size(); r++)
        records[r] = start + static_cast<int32_t>(r) * width;
    std::stable_sort(records.begin(), records.end(), [&](int32_t a, int32_t b) {
        for (int32_t k = 0; k < keys; k++) {
            const int c = order(number(a + offset + k), number(b + offset + k));
            // With `reverse` the whole order flips, so NaNs then come before the numbers.
            if (c != 0) return reverse ? c > 0 : c < 0;
        }
        return false;
    });
    const size_t bytes = static_cast<size_t>(width) * unit;
    std::vector<uint8_t> sorted(records.size() * bytes);
    for (size_t r = 0; r < records.size(); r++)
        std::memcpy(sorted.data() + r * bytes, elem_at(node, records[r]), bytes);
    std::memcpy(elem_at(node, start), sorted.data(), sorted.size());
}

namespace {

// The comparator's records are numbers into a copy of the elements kept outside collected
// memory, so the comparator may allocate, and even edit the vector, while nothing it sees moves.
struct CallSort {
    const Cell* function;  // an argument-stack cell
    const uint8_t* bytes;  // the copy
    T elem;
    uint32_t unit;
    int32_t width;         // elements per record
    bool reverse;
    const Cell* carriers;  // whole records: two vectors on the argument stack that hand them over
};

// `a` and `b` point to record numbers into the copy. When carriers are given, each is emptied by
// moving its tail back to the offset and refilled with the record's bytes, so the function
// receives the whole record as a vector; the same two carrier vectors are reused for every call.
int32_t call_records(const void* a, const void* b, intptr_t context, intptr_t) {
    const CallSort& s = *reinterpret_cast<const CallSort*>(context);
    int32_t numbers[2] = {*static_cast<const int32_t*>(a), *static_cast<const int32_t*>(b)};
    if (!s.reverse) std::swap(numbers[0], numbers[1]);  // the function sees (second, first)
    Cell args[2];
    const size_t bytes = static_cast<size_t>(s.width) * s.unit;
    for (int k = 0; k < 2; k++) {
        const uint8_t* record = s.bytes + static_cast<size_t>(numbers[k]) * bytes;
        // Without carriers each argument is the record's first element as a single cell.
        if (!s.carriers) {
            read_elem(record, s.unit, s.elem, &args[k]);
            continue;
        }
        args[k] = s.carriers[k];
        const NodeId node = cell::node(&args[k]);
        memory::buf(node)->tail = memory::buf(node)->offset;
        SeriesBuf* buf = reserve(node, static_cast<int64_t>(bytes));
        std::memcpy(buf->tail_ptr(), record, bytes);
        buf->tail += bytes;
    }
    return hooks::call_comparator(s.function, &args[0], &args[1]);
}

}  // namespace

void sort_by_function(const Cell* vec, int32_t start, int32_t count, int32_t width,
                      const Cell* function, bool whole, bool reverse, bool stable) {
    // Restoring the mark at the end drops the held function and the carriers from the argument
    // stack.
    stack::Mark mark;
    const Cell* held = stack::push(function);
    const NodeId node = cell::node(vec);
    const T elem = elem_type(vec);
    const uint32_t unit = unit_of(node);
    const Cell* carriers = nullptr;
    if (whole) {
        // Both carriers lie in consecutive argument-stack cells, so carriers[1] is the second one.
        carriers = make_at(stack::reserve(), width, elem, unit);
        make_at(stack::reserve(), width, elem, unit);  // the next cell: the second carrier
    }
    const size_t bytes = static_cast<size_t>(width) * unit;
    const uint8_t* from = elem_at(node, start);
    // The copy is taken before any comparator runs, and the records are written back from it,
    // never from the vector.
    const std::vector<uint8_t> copy(from, from + static_cast<size_t>(count) * unit);
    const CallSort spec{held, copy.data(), elem, unit, width, reverse, carriers};
    const std::vector<int32_t> order = sort::order_records(
        static_cast<size_t>(count / width), stable, reinterpret_cast<intptr_t>(&spec), call_records);
    // The comparator may have shortened the vector, so only the sorted records that still fit
    // whole are written back. With count 6, width 2 and 3 units now left from start, only the
    // first record is written.
    const int32_t fit = std::clamp(units_in(node) - start, 0, count) / width;
    for (int32_t r = 0; r < fit; r++) {
        const size_t number = static_cast<size_t>(order[static_cast<size_t>(r)]);
        std::memcpy(elem_at(node, start + r * width), copy.data() + number * bytes, bytes);
    }
    mark.restore();
}

// ---- Writers ----

void append_value(Cell* vec, const Cell* value) {
    // The value is copied before reserve, which may allocate. An integer appended to a char vector
    // is rejected here even though check_store would accept it.
    const Cell v = *value;
    if (cell::type_of(&v) != elem_type(vec)) fire_value(Err::InvalidArg, &v);
    const NodeId node = cell::node(vec);
    const uint32_t unit = unit_of(node);
    SeriesBuf* b = reserve(node, unit);
    set_elem(b->tail_ptr(), &v, unit);
    b->tail += unit;
}

// Always writes 4 bytes, so it suits only vectors of 4-byte elements.
void append_int32(Cell* vec, int32_t value) {
    SeriesBuf* b = reserve(cell::node(vec), 4);
    write_int(b->tail_ptr(), 4, value);
    b->tail += 4;
}

// Cuts the buffer at the cell's head: with head 3 and a unit of 2, the tail sits 6 bytes past the
// offset.
void set_tail(Cell* vec) {
    SeriesBuf* b = memory::buf_of(vec);
    b->tail = b->offset + static_cast<size_t>(head_in(vec)) * b->unit();
}

// ---- Conversions and arithmetic ----

void to_block(const Cell* vec, Cell* block) {
    // The block gets room for at least one cell. Each element's address is taken again inside the
    // loop, because appending to the block may allocate.
    const auto [node, elem, unit, start, n] = elements_of(vec);
    block::make_at(block, std::max(n, 1));
    for (int32_t i = 0; i < n; i++) {
        Cell e;
        read_elem(elem_at(node, start + i), unit, elem, &e);
        block::append_cell(block, &e);
    }
}

// Changes the vector in place. A float vector takes an integer scalar as a double, and an integer
// vector truncates a float scalar, so multiplying by 2.9 multiplies each element by 2.
Cell* scalar_op(ArithOp op, Cell* vec, const Cell* scalar, bool scalar_left) {
    const T st = cell::type_of(scalar);
    if (!is_number(st)) fire_with_type(Err::InvalidType, st);
    const bool floats = is_float_class(elem_type(vec));
    const double fscalar = !floats           ? 0.0
                           : is_int_class(st) ? cell::get_int(scalar)
                                              : cell::get_double(scalar);
    const int32_t iscalar = floats ? 0 : int_scalar(scalar);
    // An identity with the scalar on the right returns before the owner is notified. With the
    // scalar on the left, as in 0 - v, there is no such shortcut.
    if (!scalar_left && (floats ? is_identity(op, fscalar) : is_identity(op, iscalar))) return vec;
    // An empty float vector accepts a bitwise op, since no element would be touched.
    if (floats && length(vec) > 0 && is_bitwise(op)) fire_float_bitwise(op);
    const Notice notice(vec, words::w::change, nullptr, head_in(vec), length(vec));
    // An owner's handler may have changed the vector: its elements are read again.
    const auto [node, elem, unit, start, n] = elements_of(vec);
    for (int32_t i = 0; i < n; i++) {
        uint8_t* p = elem_at(node, start + i);
        if (floats) {
            const double x = read_float(p, unit);
            // `scalar_left` puts the scalar as the first operand, so 10 - v gives 10 - x for each
            // element.
            write_float(p, unit, scalar_left ? floating::do_op(fscalar, x, op)
                                             : floating::do_op(x, fscalar, op));
        } else {
            const int32_t x = read_int(p, unit, elem);
            write_int(p, unit, scalar_left ? int_op(iscalar, x, op) : int_op(x, iscalar, op));
        }
    }
    notice.done(words::w::changed);
    return vec;
}

// ---- Slots ----

Cell* make(Cell* proto, Cell* spec, TypeId type) {
    const Cell given = *spec;
    switch (cell::type_of(&given)) {
    case T::Integer:
    case T::Float: {
        // A number spec makes an integer vector of 4-byte zeros; a negative count leaves it empty,
        // because fill_zero adds nothing below zero.
        const int32_t count = float_to_int_checked(&given);
        make_at(proto, count, T::Integer, 4);
        fill_zero(proto, count);
        return proto;
    }
    case T::Block: return make_from_block(proto, given, type);
    default: fire_bad_make(type, &given);
    }
}

int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    return emit_elems(value, buffer, part, budget, false);
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool, bool, Cell* part, int32_t budget,
             int32_t) {
    const NodeId node = cell::node(value);
    const T elem = elem_type(value);
    const uint32_t unit = unit_of(node);
    if (!only) budget = string::emit(buffer, "make vector! [", budget);
    // The short form is used only when the buffer holds elements and the unit is the default, so
    // an empty vector and, for example, 2-byte integers always show the type word and bits before
    // the values. The test counts the whole buffer, not the elements from the head.
    const bool short_form = units_in(node) > 0 && unit == default_unit(elem);
    if (!short_form) {
        char head[32];
        std::snprintf(head, sizeof head, "%s %u [", type_name(elem), unit * 8);
        budget = string::emit(buffer, head, budget);
    }
    budget = emit_elems(value, buffer, part, budget, true);
    if (!short_form) budget = string::emit(buffer, "]", budget);
    if (!only) budget = string::emit(buffer, "]", budget);
    return budget;
}

int32_t compare(Cell* a, Cell* b, CompareOp op) {
    if (!cell::is(b, T::Vector)) return kNotComparable;
    const T elem = elem_type(a);
    if (elem != elem_type(b)) {
        // While comparison keys are being kept apart, different element types only count as
        // unequal instead of raising an error.
        if (compare::KeysApart::active()) return 1;
        fire(Err::NotSameType);
    }
    const bool equality = op == CompareOp::Equal || op == CompareOp::NotEqual ||
                          op == CompareOp::StrictEqual || op == CompareOp::FindEqual;
    const bool same_place = cell::node(a) == cell::node(b) && cell::head(a) == cell::head(b);
    // `same` is true only for the same buffer at the same head.
    if (op == CompareOp::Same) return same_place ? 0 : -1;
    const int32_t la = length(a), lb = length(b);
    // Equality with different lengths is decided at once, without reading elements.
    if (equality && la != lb) return 1;
    const NodeId na = cell::node(a), nb = cell::node(b);
    // The units may differ, so a 2-byte and a 4-byte integer vector compare element by element on
    // their values.
    const uint32_t ua = unit_of(na), ub = unit_of(nb);
    const int32_t ha = head_in(a), hb = head_in(b);
    const bool floats = is_float_class(elem);
    for (int32_t i = 0; i < std::min(la, lb); i++) {
        const uint8_t* pa = elem_at(na, ha + i);
        const uint8_t* pb = elem_at(nb, hb + i);
        if (floats) {
            const double x = read_float(pa, ua), y = read_float(pb, ub);
            if (std::isnan(x) || std::isnan(y)) return 1;  // a NaN equals nothing, not itself
            if (x != y) return x < y ? -1 : 1;
        } else {
            const int32_t x = read_int(pa, ua, elem), y = read_int(pb, ub, elem);
            if (x != y) return x < y ? -1 : 1;
        }
    }
    // A vector compared with itself is equal even when it holds NaNs. Otherwise the shorter of two
    // vectors that agree up to its length orders first.
    if (same_place && equality) return 0;
    return (la > lb) - (la < lb);
}

template <ArithOp Op>
void math_slot() {
    // With a scalar on the right the vector is changed in place; with another vector a new one is
    // made.
    Cell* a = stack::arg(0);
    Cell* b = stack::arg(1);
    if (!cell::is(b, T::Vector)) {
        scalar_op(Op, a, b, false);
        return;
    }
    const T elem = elem_type(a);
    if (elem != elem_type(b)) fire(Err::NotSameType);
    const NodeId na = cell::node(a), nb = cell::node(b);
    // The result takes the wider unit and the shorter length: lengths 3 and 5 with units 2 and 4
    // give 3 elements of 4 bytes.
    const uint32_t ua = unit_of(na), ub = unit_of(nb), unit = std::max(ua, ub);
    const int32_t n = std::min(length(a), length(b));
    stack::Mark mark;
    Cell* out = make_at(stack::reserve(), n, elem, unit);
    const NodeId node = cell::node(out);
    const int32_t ha = head_in(a), hb = head_in(b);
    // The float bitwise check runs after the result is allocated, and the mark's restore drops
    // that cell when it raises.
    if (is_float_class(elem) && n > 0 && is_bitwise(Op)) fire_float_bitwise(Op);
    for (int32_t i = 0; i < n; i++) {
        const uint8_t* pa = elem_at(na, ha + i);
        const uint8_t* pb = elem_at(nb, hb + i);
        uint8_t* p = elem_at(node, i);
        if (is_float_class(elem))
            write_float(p, unit, floating::do_op(read_float(pa, ua), read_float(pb, ub), Op));
        else
            write_int(p, unit, int_op(read_int(pa, ua, elem), read_int(pb, ub, elem), Op));
    }
    // The elements were written into reserved space from the offset, so the tail moves once, past
    // all of them.
    memory::buf(node)->tail += static_cast<size_t>(n) * unit;
    // Argument 0 is pointed at the new buffer with head 0 and becomes the result; neither
    // operand's bytes are changed.
    a->w1 = 0;
    a->w2 = node;
    mark.restore();
}

Cell* insert(Cell* series, Cell* value, int32_t part, bool, int32_t dup, bool append) {
    // A repeat count of zero or below changes nothing.
    if (dup <= 0) return series;
    cell::set_head(series, head_in(series));
    const T elem = elem_type(series);
    Source src = source_of(value, false);
    // An empty block inserts nothing, and the owner is not told.
    if (src.block && src.count == 0) return series;
    // `part` limits only a block source: a part of 2 on a block of 5 values inserts 2. A single
    // value ignores it.
    if (src.block && part > 0 && part < src.count) src.count = part;
    // Every value is checked before any change, so a bad value leaves the vector as it was.
    for (int32_t j = 0; j < src.count; j++) {
        const Cell v = src.value(j);
        check_store(elem, &v);
    }
    const int64_t total = static_cast<int64_t>(src.count) * dup;
    if ((units_in(cell::node(series)) + total) * unit_of(cell::node(series)) > kMaxBytes)
        fire(Err::NoMemory);
    const int32_t end =
        series_edit::insert(series, value, total, append, [&](int32_t at, int32_t, bool heard) {
            return splice(series, at, 0, src, nullptr, src.count, dup, heard);
        });
    // Without `append`, the head moves past the inserted elements; append keeps the head where it
    // was.
    if (!append) cell::set_head(series, end);
    return series;
}

Cell* change(Cell* series, Cell* value, int32_t part, bool, int32_t dup) {
    // A repeat count of zero or below changes nothing.
    if (dup <= 0) return series;
    cell::set_head(series, head_in(series));
    const T elem = elem_type(series);
    const NodeId node = cell::node(series);
    const uint32_t unit = unit_of(node);
    Source src;
    std::vector<uint8_t> raw;  // a vector source, converted to this vector's unit
    // A vector source must have the same element type and is converted once to this vector's unit
    // through cells; 2-byte elements changed into a 4-byte vector are widened here. Such a source
    // is not checked again after an owner's handler.
    if (cell::is(value, T::Vector)) {
        if (elem_type(value) != elem) fire(Err::NotSameType);
        const NodeId from = cell::node(value);
        const uint32_t from_unit = unit_of(from);
        src.count = length(value);
        raw.resize(static_cast<size_t>(src.count) * unit);
        const int32_t start = head_in(value);
        for (int32_t j = 0; j < src.count; j++) {
            Cell e;
            read_elem(elem_at(from, start + j), from_unit, elem, &e);
            set_elem(raw.data() + static_cast<size_t>(j) * unit, &e, unit);
        }
    } else {
        // Path-like values are taken as blocks of values here, unlike in insert.
        src = source_of(value, true);
        for (int32_t j = 0; j < src.count; j++) {
            const Cell v = src.value(j);
            check_store(elem, &v);
        }
    }
    const int32_t end = series_edit::change(
        series, value, static_cast<int64_t>(src.count) * dup, part,
        [&](int32_t at, int32_t replaced, bool heard) {
            return splice(series, at, replaced, src, cell::is(value, T::Vector) ? &raw : nullptr,
                          src.count, dup, heard);
        });
    // The head ends after the changed elements, clamped to the buffer's length.
    cell::set_head(series, std::min(end, units_in(node)));
    return series;
}

// Each op has its own instantiation, and the type record's slots name them.
template void math_slot<ArithOp::Add>();
template void math_slot<ArithOp::Subtract>();
template void math_slot<ArithOp::Multiply>();
template void math_slot<ArithOp::Divide>();
template void math_slot<ArithOp::Remainder>();
template void math_slot<ArithOp::Or>();
template void math_slot<ArithOp::And>();
template void math_slot<ArithOp::Xor>();

// ---- Registration ----

constexpr TypeRecord kRecord{
    .id = T::Vector,
    .parent = T::String,
    .name = "vector!",
    .make = vector::make,
    .to = kNotSupported,
    .form = vector::form,
    .mold = vector::mold,
    .compare = vector::compare,
    .add = math_slot<ArithOp::Add>,
    .divide = math_slot<ArithOp::Divide>,
    .multiply = math_slot<ArithOp::Multiply>,
    .remainder = math_slot<ArithOp::Remainder>,
    .subtract = math_slot<ArithOp::Subtract>,
    .and_ = math_slot<ArithOp::And>,
    .or_ = math_slot<ArithOp::Or>,
    .xor_ = math_slot<ArithOp::Xor>,
    .append = vector::insert,
    .change = vector::change,
    .insert = vector::insert,
    .swap = kNotSupported,
    .trim = kNotSupported,
    .mark = mark,
};

// Registers vector! as a child of string!, leaving to, swap and trim unsupported.
void init() { registry::register_type(kRecord); }

}  // namespace nuv::vector
