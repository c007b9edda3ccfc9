// The routines of the library unit's functions. split-at finds the delimiters as find does, in
// one pass, and copies the pieces between them as copy/part does. modulo-integer answers what
// modulo's arithmetic answers for two integers whose sums and differences stay integers.
#include "library/library.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "library/bind.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/routines.h"
#include "runtime/stack.h"

namespace nuv::library {

namespace {

using T = TypeId;

// split-at: series [any-string!] dlm [any-type!] (split has checked it: string!, char! or
// bitset!), last first. A new block of the pieces of the series from its position between the
// delimiters find finds (a text or a character folded, a bitset's members as they are), each of
// the series' type and new-line marker; the piece after the last delimiter is a new empty
// string! when the series ends there. An empty text delimiter answers the series copied whole,
// without the marker.
uint64_t split_entry(const uint64_t* args) {
    const Cell dlm = *routines::arg_cell(args[0]);
    const Cell series = *routines::arg_cell(args[1]);
    const NodeId node = cell::node(&series);
    const uint32_t marked = (series.header & cell::kNewLine) | (series.header & cell::kTypeMask);
    std::vector<int32_t> found;
    const int32_t width = string::find_all(&series, &dlm, false, found);
    const int32_t total = string::length_abs(&series);
    int32_t from = std::min(std::max(cell::head(&series), 0), total);
    Cell* out = block::push_new(static_cast<int32_t>(found.size()) + 1);
    const auto piece = [&](int32_t count, uint32_t header) {
        const Cell made{header, 0, series::copy_units(node, from, count), 0};
        block::append_cell(out, &made);
    };
    if (cell::is(&dlm, T::String) && width == 0) {
        piece(total - from, series.header & cell::kTypeMask);
    } else {
        for (const int32_t at : found) {
            piece(at - from, marked);
            from = at + width;
        }
        if (from < total) {
            piece(total - from, marked);
        } else {
            Cell empty;
            string::make_at(&empty, 1);
            block::append_cell(out, &empty);
        }
    }
    *stack::arg(0) = *out;
    return 0;
}

// modulo-integer: a [any-type!] b [any-type!], last first. For two integers of magnitude below
// 2 ** 30, b not 0, the remainder of a divided by b's magnitude, from 0 up; none for any other
// pair, which modulo's own arithmetic takes.
uint64_t modulo_entry(const uint64_t* args) {
    const Cell* b = routines::arg_cell(args[0]);
    const Cell* a = routines::arg_cell(args[1]);
    constexpr int32_t kBound = 1 << 30;
    const auto fits = [](const Cell* v) {
        return cell::is(v, T::Integer) && integer::get(v) > -kBound && integer::get(v) < kBound;
    };
    if (!fits(a) || !fits(b) || integer::get(b) == 0) {
        none::set(stack::arg(0));
        return 0;
    }
    const int32_t m = std::abs(integer::get(b));
    const int32_t r = integer::get(a) % m;
    integer::set(stack::arg(0), r < 0 ? r + m : r);
    return 0;
}

}  // namespace

void bind_routines() {
    bind_routine("split", "split-at", "\"Internal Use Only\" series [any-string!] dlm [any-type!] return: [block!]",
                 split_entry, routines::kNoResult);
    bind_routine("modulo", "modulo-integer",
                 "\"Internal Use Only\" a [any-type!] b [any-type!] return: [integer! none!]", modulo_entry,
                 routines::kNoResult);
}

}  // namespace nuv::library
