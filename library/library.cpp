// The routines of the library unit's functions. split-at finds the delimiters as find does, in
// one pass, and copies the pieces between them as copy/part does. replace-text makes every
// match of a text in a text the new text in one change, as replace/all's loop does. join-values
// joins rejoin's values after a first string as append does. modulo-integer
// answers modulo for two integers. at-user-call places cause-error's error at the user's call.
#include "library/library.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "library/bind.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/routines.h"
#include "runtime/evaluator/truth.h"
#include "runtime/memory.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"

namespace nuv::library {

namespace {

using T = TypeId;

// split-at: series [any-string!] dlm [any-type!] (split has checked it: string!, char! or
// bitset!), last first. A new block of the pieces of the series from its position between the
// delimiters find finds (a text or a character folded, a bitset's members as they are), each of
// the series' type and new-line marker; the piece after the last delimiter is a new empty
// string! when the series ends there. An empty text delimiter answers the series copied whole,
// without the marker.
//
// The delimiters are found twice rather than kept aside: a first search counts the pieces and
// their buffers' bytes, a second writes each delimiter's position into the block's cell for its
// piece, and the pieces then take those cells' places one by one. Nothing but the block and the
// pieces is held while they are made, which for a text of short words is most of the memory.
uint64_t split_entry(const uint64_t* args) {
    const Cell dlm = *routines::arg_cell(args[0]);
    const Cell series = *routines::arg_cell(args[1]);
    const NodeId node = cell::node(&series);
    const uint32_t marked = (series.header & cell::kNewLine) | (series.header & cell::kTypeMask);
    const int32_t total = string::length_abs(&series);
    const int32_t from = std::min(std::max(cell::head(&series), 0), total);
    // An empty piece between two delimiters holds no unit, only its header: in a text of short
    // words most pieces can be empty. The last piece is an empty string of one byte.
    struct Count final : string::Matches {
        int32_t at;
        uint32_t unit;
        int32_t pieces = 0;
        size_t bytes = 0;
        Count(int32_t from, uint32_t unit_bytes) : at(from), unit(unit_bytes) {}
        void add(int32_t position) override {
            bytes += memory::footprint_tight(static_cast<size_t>(position - at), unit);
            at = position + width;
            pieces++;
        }
    } count{from, memory::buf(node)->unit()};
    const int32_t width = string::find_all(&series, &dlm, false, count);
    Cell* out = block::push_new(count.pieces + 1);
    const NodeId pieces = cell::node(out);
    const auto make_piece = [&](int32_t start, int32_t length, uint32_t header) {
        return Cell{header, 0, series::copy_units(node, start, length, 0), 0};
    };
    if (cell::is(&dlm, T::String) && width == 0) {
        const Cell whole = make_piece(from, total - from, series.header & cell::kTypeMask);
        block::append_cell(out, &whole);
        *stack::arg(0) = *out;
        return 0;
    }
    struct Into final : string::Matches {
        const Cell* block;
        explicit Into(const Cell* to) : block(to) {}
        void add(int32_t position) override {
            Cell at;
            integer::set(&at, position);
            block::append_cell(block, &at);  // within the room made for it: no allocation
        }
    } into{out};
    string::find_all(&series, &dlm, false, into);
    // The pieces' buffers take their room at once, so that making them starts no collection,
    // which would only mark the pieces made so far again and again.
    count.bytes += count.at < total
                       ? memory::footprint_tight(static_cast<size_t>(total - count.at), count.unit)
                       : memory::footprint(1, 1);
    memory::make_room(count.bytes);
    collector::FreshScope fresh;  // a piece is held by the block once in it
    int32_t start = from;
    for (int32_t i = 0; i < count.pieces; i++) {
        const int32_t position = integer::get(block::raw_cells(pieces) + i);
        const Cell piece = make_piece(start, position - start, marked);
        block::write_cells(pieces)[i] = piece;
        fresh.release();
        start = position + width;
    }
    Cell last;
    if (start < total) last = make_piece(start, total - start, marked);
    else string::make_at(&last, 1);
    block::append_cell(out, &last);
    *stack::arg(0) = *out;
    return 0;
}

// replace-text: series [any-type!] pattern [any-type!] value [any-type!] case [any-type!], last
// first. For a text series no owner hears of, a text pattern and a string! or char! value: every
// match find finds from the series' position (folded unless `case`), each search starting after
// the match before, becomes the value (a string from its position), the text from the first
// match to the tail being changed once to the pieces and values, as replace/all's loop changes
// it; answers the series (also when nothing matches). Answers none, having done nothing, for
// any other case, which the loop takes.
uint64_t replace_text_entry(const uint64_t* args) {
    const bool exact = truth::is_true(routines::arg_cell(args[0]));
    const Cell value = *routines::arg_cell(args[1]);
    const Cell pattern = *routines::arg_cell(args[2]);
    const Cell series = *routines::arg_cell(args[3]);
    const bool plain = series::is_any_string(cell::type_of(&series)) &&
                       series::is_any_string(cell::type_of(&pattern)) &&
                       (cell::is(&value, T::String) || cell::is(&value, T::Char)) &&
                       !ownership::owner_of(&series);
    std::vector<int32_t> found;
    const int32_t width = plain ? string::find_all(&series, &pattern, exact, found) : 0;
    if (width == 0) {
        none::set(stack::arg(0));
        return 0;
    }
    *stack::arg(0) = series;
    if (found.empty()) return 0;
    // The value's units: a string's from its position, or the character stored in its unit.
    uint8_t one[4];
    int32_t value_from = 0;
    int32_t value_count = 1;
    uint32_t value_unit;
    if (cell::is(&value, T::Char)) {
        value_unit = unicode::unit_for(character::get(&value));
        string::put_char(one, value_unit, character::get(&value));
    } else {
        value_from = std::min(std::max(cell::head(&value), 0), string::length_abs(&value));
        value_count = string::length_abs(&value) - value_from;
        value_unit = string::unit_of(&value);
    }
    const int32_t first = found.front();
    const int32_t total = string::length_abs(&series);
    const int64_t count = static_cast<int64_t>(found.size());
    const int64_t units = total - first + count * (value_count - width);
    if (units > INT32_MAX) {
        none::set(stack::arg(0));
        return 0;
    }
    const uint32_t unit = std::max(string::unit_of(&series), value_unit);
    Cell made;
    string::make_at_unit(&made, static_cast<size_t>(units), unit);
    Cell* out = stack::push(&made);
    // No allocation from here to the change: the buffers' addresses hold.
    memory::SeriesBuf* ob = memory::buf(cell::node(out));
    memory::SeriesBuf* sb = memory::buf(cell::node(&series));
    const uint32_t series_unit = sb->unit();
    const uint8_t* source = sb->offset_ptr();
    const uint8_t* written = one;
    if (cell::is(&value, T::String))
        written = memory::buf(cell::node(&value))->offset_ptr() +
                  (static_cast<size_t>(value_from) << series::unit_shift(value_unit));
    const int shift = series::unit_shift(unit);
    uint8_t* at = ob->offset_ptr();
    const auto put = [&](const uint8_t* from, uint32_t from_unit, int32_t n) {
        string::copy_chars(at, unit, from, from_unit, n);
        at += static_cast<size_t>(n) << shift;
    };
    int32_t from = first;
    for (const int32_t match : found) {
        put(source + (static_cast<size_t>(from) << series::unit_shift(series_unit)), series_unit, match - from);
        put(written, value_unit, value_count);
        from = match + width;
    }
    put(source + (static_cast<size_t>(from) << series::unit_shift(series_unit)), series_unit, total - from);
    ob->tail = ob->offset + (static_cast<size_t>(units) << shift);
    Cell origin = series;
    cell::set_head(&origin, first);
    string::change(&origin, out, total - first, false, 1);
    return 0;
}

// join-values: values [block!] (rejoin's values, reduced; not empty). When the first value is
// a string!: a copy of it, as copy makes one, with the values after it appended as append
// appends a block to a string, formed straight into the copy. None, having made nothing, for
// any other first value, which rejoin's own code takes.
uint64_t join_entry(const uint64_t* args) {
    const Cell values = *routines::arg_cell(args[0]);
    const NodeId node = cell::node(&values);
    const int32_t head = cell::head(&values);
    Cell first;
    if (head >= 0 && head < block::count(node)) first = block::at(node, head);
    if (head < 0 || head >= block::count(node) || !cell::is(&first, T::String)) {
        none::set(stack::arg(0));
        return 0;
    }
    Cell rest = values;
    cell::set_head(&rest, head + 1);
    *stack::arg(0) = *string::join_forms(stack::reserve(), &first, &rest);
    return 0;
}

// modulo-integer: a [any-type!] b [any-type!], last first. For two integers, b not 0, the
// remainder of a divided by b's magnitude, from 0 up (below 2 ** 31, so an integer even where
// the magnitude is not); none for any other pair, which modulo's own arithmetic takes.
uint64_t modulo_entry(const uint64_t* args) {
    const Cell* b = routines::arg_cell(args[0]);
    const Cell* a = routines::arg_cell(args[1]);
    if (!cell::is(a, T::Integer) || !cell::is(b, T::Integer) || integer::get(b) == 0) {
        none::set(stack::arg(0));
        return 0;
    }
    const int64_t m = std::abs(int64_t{integer::get(b)});
    const int64_t r = integer::get(a) % m;
    integer::set(stack::arg(0), static_cast<int32_t>(r < 0 ? r + m : r));
    return 0;
}

// parts?: a [any-type!] b [any-type!], last first. Whether either is a pair!, tuple! or
// vector!, whose remainders mod and modulo take a component at a time: one call where the
// numbers they mostly meet would pay a test per type.
uint64_t parts_entry(const uint64_t* args) {
    const auto composite = [](const Cell* c) {
        return cell::is(c, T::Pair) || cell::is(c, T::Tuple) || cell::is(c, T::Vector);
    };
    logic::set(stack::arg(0), composite(routines::arg_cell(args[0])) || composite(routines::arg_cell(args[1])));
    return 0;
}

// at-user-call: error [error!]. The error, placed at the user's call (error::place_at_user_call):
// cause-error raises it on behalf of the code that called into the library.
uint64_t at_user_call_entry(const uint64_t* args) {
    const Cell error = *routines::arg_cell(args[0]);
    error::place_at_user_call(&error);
    *stack::arg(0) = error;
    return 0;
}

// holds-itself?: value [any-type!]. Whether the value holds itself at any depth (molded, it
// would load back as another value).
uint64_t holds_itself_entry(const uint64_t* args) { return cycles::holds_itself(routines::arg_cell(args[0])); }

constexpr const char* kPartsSpec = R"("Internal Use Only" a [any-type!] b [any-type!] return: [logic!])";

// In the order they are made.
constexpr Routine kRoutines[] = {
    {{"split"},
     {"split-at", R"("Internal Use Only" series [any-string!] dlm [any-type!] return: [block!])", split_entry,
      routines::kNoResult}},
    {{"replace"},
     {"replace-text",
      R"("Internal Use Only" series [any-type!] pattern [any-type!] value [any-type!] case [any-type!] return: [any-type!])",
      replace_text_entry, routines::kNoResult}},
    {{"rejoin"},
     {"join-values", R"("Internal Use Only" values [block!] return: [string! none!])", join_entry,
      routines::kNoResult}},
    {{"modulo"},
     {"modulo-integer", R"("Internal Use Only" a [any-type!] b [any-type!] return: [integer! none!])", modulo_entry,
      routines::kNoResult}},
    {{"cause-error"},
     {"at-user-call", R"("Internal Use Only" error [error!] return: [error!])", at_user_call_entry,
      routines::kNoResult}},
    {{"save"},
     {"holds-itself?", R"("Internal Use Only" value [any-type!] return: [logic!])", holds_itself_entry,
      routines::kLogicResult}},
    {{"mod"}, {"parts?", kPartsSpec, parts_entry, routines::kNoResult}},
    {{"modulo"}, {"parts?", kPartsSpec, parts_entry, routines::kNoResult}},
};

// The compiled specs of the callees named in the function's body, at any depth, and in the
// bodies of the functions named there (one level: their own callees' bodies are not read). A
// word is read only where reading needs no lookup (a local of a call not running is not).
// Allocates.
void make_callee_specs(const Cell& function) {
    std::vector<Cell> functions{function};
    for (size_t f = 0; f < functions.size(); f++) {
        const Cell body = function::body_of(&functions[f]);
        std::vector<NodeId> blocks{cell::node(&body)};
        while (!blocks.empty()) {
            const NodeId node = blocks.back();
            blocks.pop_back();
            for (int32_t i = 0; i < block::count(node); i++) {
                const Cell c = block::at(node, i);
                if (cell::is(&c, T::Block) || cell::is(&c, T::Paren)) {
                    blocks.push_back(cell::node(&c));
                    continue;
                }
                if (!cell::is(&c, T::Word)) continue;
                const Cell* slot = context::plain_slot(&c);
                if (!slot || !native::is_any_function(cell::type_of(slot))) continue;
                const Cell callee = *slot;
                if (f == 0 && cell::is(&callee, T::Function) &&
                    std::none_of(functions.begin(), functions.end(),
                                 [&](const Cell& g) { return g.w3 == callee.w3; }))
                    functions.push_back(callee);
                interp::compiled_spec(&callee);
            }
        }
    }
}

}  // namespace

void bind_routines() {
    bind_rows(kRoutines);
    compute_modulo_in_place();
}

void compute_modulo_in_place() {
    const Cell* modulo = context::global_slot(symbol::make_cstr("modulo"));
    if (!modulo || !cell::is(modulo, T::Function)) return;
    const Cell function = *modulo;
    interp::compute_modulo(&function);
}

void make_modulo_specs() {
    const Cell* modulo = context::global_slot(symbol::make_cstr("modulo"));
    if (!modulo || !cell::is(modulo, T::Function)) return;
    const Cell function = *modulo;
    // Its own spec too: a block compiled before any `//` has run computes its `//` in place as
    // one compiled after (an operator is computed once its callee's spec is made).
    interp::compiled_spec(&function);
    make_callee_specs(function);
}

}  // namespace nuv::library
