// The CSV codec's routines. csv-rows reads the lines' fields as load-csv's grammar read them:
// each a quoted field (doubled quotes made one) when its closing quote is followed by the end of
// a field, else a plain one; the delimiter, a character or a text, and the quote match exactly.
// csv-width checks the rows' lengths as load-csv stores them. csv-line and csv-lines write lines
// as escape-value writes each field: quoted, its quotes doubled, when it holds a character of
// quotable-chars.
#include "library/csv.h"

#include <algorithm>
#include <vector>

#include "library/bind.h"
#include "library/text_buffer.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/character.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/errors.h"
#include "runtime/evaluator/routines.h"
#include "runtime/stack.h"
#include "runtime/support.h"

namespace nuv::csv {

namespace {

using T = TypeId;

constexpr char32_t kCr = 13, kLf = 10;

// The delimiter's code points: a char! or a string! from its position.
std::vector<char32_t> delimiter_of(const Cell* delimiter) {
    if (cell::is(delimiter, T::Char)) return {character::get(delimiter)};
    std::vector<char32_t> text(static_cast<size_t>(string::length(delimiter)));
    for (size_t i = 0; i < text.size(); i++) text[i] = string::char_at(delimiter, static_cast<int32_t>(i));
    return text;
}

// One line's reader over the text's units (indexes from the buffer's start, read again after
// every allocation).
class Fields {
  public:
    Fields(const Cell* text, const Cell* delimiter, char32_t quote)
        : node_(cell::node(text)), n_(string::length_abs(text)), delimiter_(delimiter_of(delimiter)), quote_(quote) {
        refresh();
    }

    // The fields from p, appended to the row; answers where they end.
    int32_t line(int32_t p, const Cell* row) {
        refresh();
        p = field(p, row);
        while (delimiter_at(p)) p = field(p + static_cast<int32_t>(delimiter_.size()), row);
        return p;
    }

    bool line_end(int32_t p) const { return at(p) == kCr || at(p) == kLf; }
    // The position after the line end at p (CR LF, CR or LF), or p at the text's end.
    int32_t after_line_end(int32_t p) const {
        if (p >= n_) return p;
        return at(p) == kCr && p + 1 < n_ && at(p + 1) == kLf ? p + 2 : p + 1;
    }

    // After every allocation: the text's buffer may have moved.
    void refresh() {
        memory::SeriesBuf* b = memory::buf(node_);
        base_ = b->offset_ptr();
        unit_ = b->unit();
        shift_ = string::unit_shift(unit_);
    }

  private:
    char32_t at(int32_t i) const { return string::get_char(base_ + (static_cast<size_t>(i) << shift_), unit_); }

    bool delimiter_at(int32_t p) const {
        if (delimiter_.empty() || p + static_cast<int32_t>(delimiter_.size()) > n_) return false;
        for (size_t k = 0; k < delimiter_.size(); k++)
            if (at(p + static_cast<int32_t>(k)) != delimiter_[k]) return false;
        return true;
    }

    bool field_end(int32_t p) const {
        if (p >= n_) return true;
        const char32_t c = at(p);
        return c == kCr || c == kLf || (c == delimiter_[0] && delimiter_at(p));
    }

    // A quoted field when its closing quote ends a field, else a plain one running to the end of
    // the field.
    int32_t field(int32_t p, const Cell* row) {
        if (p < n_ && at(p) == quote_) {
            int32_t q = p + 1;
            bool doubled = false;
            while (q < n_) {
                if (at(q) != quote_) {
                    q++;
                } else if (q + 1 < n_ && at(q + 1) == quote_) {
                    doubled = true;
                    q += 2;
                } else {
                    break;
                }
            }
            if (q < n_ && field_end(q + 1)) {
                append(row, p + 1, q, doubled);
                return q + 1;
            }
        }
        int32_t q = p;
        while (!field_end(q)) q++;
        append(row, p, q, false);
        return q;
    }

    // Appends a copy of units [from, to), each doubled quote made one.
    void append(const Cell* row, int32_t from, int32_t to, bool doubled) {
        Cell value{static_cast<uint32_t>(T::String), 0, series::copy_units(node_, from, to - from), 0};
        if (doubled) {
            int32_t w = 0;
            const int32_t count = to - from;
            for (int32_t r = 0; r < count; r++, w++) {
                const char32_t c = string::char_at(&value, r);
                if (c == quote_) r++;  // the second of the pair
                string::write_char(cell::node(&value), w, c);
            }
            string::trim_min(cell::node(&value), static_cast<size_t>(w));
        }
        block::append_cell(row, &value);
        refresh();
    }

    NodeId node_;
    int32_t n_;
    std::vector<char32_t> delimiter_;
    char32_t quote_;
    const uint8_t* base_ = nullptr;
    uint32_t unit_ = 1;
    int shift_ = 0;
};

// With /trim: the spaces around each field are trimmed, then a quote at both its ends.
void trim_fields(const Cell* row, char32_t quote) {
    const NodeId node = cell::node(row);
    for (int32_t i = 0; i < block::count(node); i++) {
        Cell value = block::at(node, i);
        string::trim(&value, true, true, false, false, false, nullptr);
        const int32_t n = string::length(&value);
        if (n > 1 && string::char_at(&value, 0) == quote && string::char_at(&value, n - 1) == quote) {
            const Cell inner{static_cast<uint32_t>(T::String), 0,
                             series::copy_units(cell::node(&value), cell::head(&value) + 1, n - 2), 0};
            block::write_cells(node)[i] = inner;
        }
    }
}

// csv-rows: text [string!] delimiter [any-type!] (a char! or a string! not empty) quote [char!]
// trim [logic!], last first. A new block of the lines from the text's position, each a new block
// of its fields; a line ends at CR LF, CR or LF, and one at the very end starts no line.
uint64_t rows_entry(const uint64_t* args) {
    const bool trim = args[0] != 0;
    const auto quote = static_cast<char32_t>(routines::arg_int(args[1]));
    const Cell delimiter = *routines::arg_cell(args[2]);
    const Cell text = *routines::arg_cell(args[3]);
    Fields fields(&text, &delimiter, quote);
    const int32_t n = string::length_abs(&text);
    Cell* rows = block::push_new(16);
    int32_t width = 8;
    for (int32_t p = std::clamp(cell::head(&text), 0, n); p < n;) {
        const stack::Mark mark;
        const Cell* row = block::push_new(width);
        p = fields.line(p, row);
        if (trim) trim_fields(row, quote);
        width = block::count(cell::node(row));
        block::append_cell(rows, row);
        mark.restore();
        fields.refresh();
        if (p < n && !fields.line_end(p)) break;  // no line's fields stop elsewhere
        p = fields.after_line_end(p);
    }
    *stack::arg(0) = *rows;
    return 0;
}

// csv-width: rows [block!] ignore-empty [logic!] strict [logic!], last first. With ignore-empty
// each row's last field goes when it is empty; answers the longest row's length, or none when
// strict and a row is not as long as the first.
uint64_t width_entry(const uint64_t* args) {
    const bool strict = args[0] != 0;
    const bool ignore_empty = args[1] != 0;
    const Cell rows = *routines::arg_cell(args[2]);
    const NodeId node = cell::node(&rows);
    int32_t longest = -1;
    for (int32_t i = block::head_index(&rows); i < block::count(node); i++) {
        Cell row = block::at(node, i);
        if (!cell::is(&row, T::Block)) fire(Err::NotDone);
        const NodeId cells = cell::node(&row);
        const int32_t count = block::count(cells);
        if (ignore_empty && count > 0) {
            const Cell last = block::at(cells, count - 1);
            if (cell::is(&last, T::String) && string::length(&last) == 0) block::remove_last(&row);
        }
        const int32_t length = block::count(cells);
        if (longest >= 0 && length != longest && strict) {
            none::set(stack::arg(0));
            return 0;
        }
        longest = std::max(longest, length);
    }
    integer::set(stack::arg(0), std::max(longest, 0));
    return 0;
}

// Appends the text's units from its position: quoted, each quote doubled, when one of them is
// in the quotable set. Nothing here allocates: the text's units are read in place.
void put_escaped(library::TextBuffer& out, const Cell* text, const Cell* quotable, char32_t quote) {
    const int32_t n = string::length(text);
    const uint32_t unit = string::unit_of(text);
    const uint8_t* p = string::head_ptr(text);
    const auto at = [&](int32_t i) { return string::get_char(p + static_cast<size_t>(i) * unit, unit); };
    int32_t i = 0;
    while (i < n && !bitset::has(quotable, at(i))) i++;
    if (i == n) {
        out.put_units(p, static_cast<size_t>(n), unit);
        return;
    }
    out.put(quote);
    for (i = 0; i < n; i++) {
        const char32_t c = at(i);
        out.put(c);
        if (c == quote) out.put(c);
    }
    out.put(quote);
}

// Writes the record's values from its position, each formed and escaped, between delimiters,
// with a line feed at the end.
void put_line(library::TextBuffer& out, const Cell& record, const std::vector<char32_t>& between,
              const Cell* quotable, char32_t quote) {
    const NodeId node = cell::node(&record);
    const int32_t first = block::head_index(&record);
    for (int32_t i = first; i < block::count(node); i++) {
        if (i > first)
            for (const char32_t c : between) out.put(c);
        const Cell value = block::at(node, i);
        if (cell::is(&value, T::String)) {
            put_escaped(out, &value, quotable, quote);
            continue;
        }
        const stack::Mark mark;
        put_escaped(out, form_value_push(&value, 0), quotable, quote);
        mark.restore();
    }
    out.put(kLf);
}

// csv-line: line [string!] data [block!] delimiter [any-type!] (a char! or string!) quote
// [char!] quotable [bitset!], last first. Writes the data's line into the line, and answers it.
uint64_t line_entry(const uint64_t* args) {
    const Cell quotable = *routines::arg_cell(args[0]);
    const auto quote = static_cast<char32_t>(routines::arg_int(args[1]));
    const Cell delimiter = *routines::arg_cell(args[2]);
    const Cell data = *routines::arg_cell(args[3]);
    Cell* line = routines::arg_cell(args[4]);
    library::TextBuffer out;
    put_line(out, data, delimiter_of(&delimiter), &quotable, quote);
    out.append_to(line);
    *stack::arg(0) = *line;
    return 0;
}

// csv-lines: output [string!] data [block!] width [integer!] delimiter [any-type!] quote
// [char!] quotable [bitset!], last first. Appends to the output the line of each record from
// the data's position while the records are blocks of that many values; answers the data at the
// first record left.
uint64_t lines_entry(const uint64_t* args) {
    const Cell quotable = *routines::arg_cell(args[0]);
    const auto quote = static_cast<char32_t>(routines::arg_int(args[1]));
    const Cell delimiter = *routines::arg_cell(args[2]);
    const int32_t width = routines::arg_int(args[3]);
    Cell data = *routines::arg_cell(args[4]);
    const Cell* output = routines::arg_cell(args[5]);
    const std::vector<char32_t> between = delimiter_of(&delimiter);
    const NodeId node = cell::node(&data);
    library::TextBuffer out;
    int32_t i = block::head_index(&data);
    for (; i < block::count(node); i++) {
        const Cell record = block::at(node, i);
        if (!cell::is(&record, T::Block) || block::count(cell::node(&record)) - block::head_index(&record) != width)
            break;
        put_line(out, record, between, &quotable, quote);
    }
    out.append_to(output);
    cell::set_head(&data, i);
    *stack::arg(0) = data;
    return 0;
}

// In the order they are made: the codec's context is the one load-csv's make-header is bound to.
constexpr library::Routine kRoutines[] = {
    {{"load-csv"},
     {"csv-rows",
      R"("Internal Use Only" text [string!] delimiter [any-type!] quote [char!] trim [logic!] return: [block!])",
      rows_entry, routines::kNoResult}},
    {{"load-csv"},
     {"csv-width",
      R"("Internal Use Only" rows [block!] ignore-empty [logic!] strict [logic!] return: [integer! none!])",
      width_entry, routines::kNoResult}},
    {{"load-csv", "make-header", "to-csv-line"},
     {"csv-line",
      R"("Internal Use Only" line [string!] data [block!] delimiter [any-type!] quote [char!] quotable [bitset!] return: [string!])",
      line_entry, routines::kNoResult}},
    {{"load-csv", "make-header", "encode-blocks"},
     {"csv-lines",
      R"("Internal Use Only" output [string!] data [block!] width [integer!] delimiter [any-type!] quote [char!] quotable [bitset!] return: [block!])",
      lines_entry, routines::kNoResult}},
};

}  // namespace

void bind_routines() { library::bind_rows(kRoutines); }

}  // namespace nuv::csv
