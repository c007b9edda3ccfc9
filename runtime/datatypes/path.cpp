// The path family and paren!: make and to, form and mold, and the five registration records.
// Everything else is the block! slot the record inherits.
#include "runtime/datatypes/path.h"

#include <algorithm>
#include <iterator>

#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/ownership.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::path {

namespace {

using T = TypeId;

// The text a mold writes before and after a path's elements; form writes neither.
struct Sigils {
    const char* prefix;
    const char* suffix;
};
// By type id from path! on: path!, lit-path!, set-path!, get-path!.
constexpr Sigils kSigils[] = {{"", ""}, {"'", ""}, {"", ":"}, {":", ""}};
// The table needs one entry per type from path! to get-path!, whose ids must run consecutively,
// since mold indexes it by type_index(t) - type_index(T::Path).
static_assert(type_index(T::GetPath) - type_index(T::Path) + 1 == std::size(kSigils));

// The elements from the head, formed or molded, separated by "/"; the path is on the cycle
// stack meanwhile.
int32_t each(const Cell& self, Cell* buffer, bool mold, bool only, bool all, bool flat,
             Cell* part, int32_t budget) {
    // The path's node stays on the cycle stack while its elements are written, so the
    // cycles::detect made by a nested path's or paren's form or mold can find it.
    cycles::Guard guard;
    const NodeId node = cell::node(&self);
    cycles::push(node);
    // Only the elements from the path's head index on are written: a path at index 1 of a/b/c
    // gives b/c.
    const int32_t head = block::head_index(&self);
    for (int32_t i = head; i < block::count(node); i++) {
        // The budget is checked only with a part limit and only before an element, so one element
        // may run past it; without part the whole path is written.
        if (part && budget <= 0) break;
        // The separator goes before every element but the first: three elements give a/b/c.
        if (i > head) budget = string::emit(buffer, "/", budget);
        Cell item = block::at(node, i);
        // Each element goes through its own type's form or mold; indent 0 keeps a nested value's
        // lines unindented inside the path.
        budget = mold ? lookup<&ActionRow::mold>(&item, ActionId::Mold)(&item, buffer, only, all,
                                                                         flat, part, budget, 0)
                      : lookup<&ActionRow::form>(&item, ActionId::Form)(&item, buffer, part, budget);
    }
    return budget;
}

// Where the cell lies among the cells of the block, counted like heads; -1 when it lies
// elsewhere. No allocation.
int32_t index_in(const Cell* block, const Cell* c) {
    // Counted from the block's absolute first cell, not its head, which is how store_back indexes
    // write_cells.
    const Cell* first = block::rs_abs_at(block, 0);
    return c >= first && c < block::rs_tail(block) ? static_cast<int32_t>(c - first) : -1;
}

}  // namespace

// Writes a value back into the holder a path step read it from. With no element the holder itself
// is the target, set only when it is a word!; a holder type without a path_access slot is left
// alone.
void store_back(Cell* value, Cell* path, Cell* holder, Cell* element, int32_t position,
                bool case_, bool notify, const Cell* notice_value, int32_t notice_index) {
    if (!element) {
        if (cell::is(holder, TypeId::Word)) word::set(holder, value);
        return;
    }
    const TypeId t = cell::type_of(holder);
    const slot::PathAccess access = registry::row(t).path_access;
    if (!access) return;
    // Blocks other than hash! find the element's cell by a get through path_access (position - 1)
    // and overwrite it in place.
    if (series::is_any_block(t) && t != TypeId::Hash) {
        const Cell* at = access(holder, element, nullptr, path, nullptr, nullptr, position - 1,
                                case_, false, false, false);
        const int32_t index = index_in(holder, at);
        // A cell outside the holder's own cells (index -1) falls through to the set below.
        if (index >= 0) {
            block::write_cells(cell::node(holder))[index] = *value;
            // The notice names set-path; a given notice value, or a notice index of 0 or more,
            // replaces the value written or its index.
            if (notify)
                ownership::check(holder, words::w::set_path, notice_value ? notice_value : value,
                                 notice_index >= 0 ? notice_index : index, 1);
            return;
        }
    }
    // Every other holder, hash! included, is set by path_access itself as the last step, which
    // sends the notice when notify is set.
    access(holder, element, value, path, nullptr, nullptr, position - 1, case_, false, true, notify);
}

// Pushes a copy of the value under another type, such as a path retyped as a set-path; the stack
// cell is returned.
Cell* push_copy(const Cell* value, TypeId type) {
    Cell* copy = stack::push(value);
    cell::set_header(copy, type);
    return copy;
}

Cell* make_at(Cell* cell, int32_t size) {
    block::make_at(cell, size);
    cell::set_header(cell, T::Path);
    return cell;
}

// A block spec goes to block::make; a number gives an empty path with room for that many elements,
// at least 1: make path! 2.7 gives room for 2, make path! 0 room for 1.
Cell* make(Cell* proto, Cell* spec, TypeId type) {
    const Cell given = *spec;
    const TypeId t = cell::type_of(&given);
    if (series::is_any_block(t)) return block::make(proto, spec, type);
    if (t != T::Integer && t != T::Float && t != T::Percent) fire_bad_make(type, &given);
    Cell size = given;
    // A percent keeps its stored value and only changes type: 50% holds 0.5, which truncates to 0,
    // so room for 1.
    if (t == T::Percent) cell::set_type(&size, T::Float);  // truncated as a float
    block::make_at(proto, std::max(float_to_int_checked(&size), 1));
    cell::set_header(proto, type);
    return proto;
}

// A map!, object! or typeset! becomes a one-element path holding that value whole; every other
// spec goes to block::to.
Cell* to(Cell* proto, Cell* spec, TypeId type) {
    const Cell given = *spec;
    const TypeId t = cell::type_of(&given);
    if (t != T::Map && t != T::Object && t != T::Typeset) return block::to(proto, spec, type);
    block::make_at(proto, 1);
    block::append_cell(proto, &given);
    cell::set_header(proto, type);
    return proto;
}

// form writes no sigils: the set-path a/b: forms as a/b.
int32_t form(Cell* value, Cell* buffer, Cell* part, int32_t budget) {
    const Cell self = *value;
    if (cycles::detect(&self, buffer, budget, false)) return budget;
    return each(self, buffer, false, false, false, false, part, budget);
}

int32_t mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part,
             int32_t budget, int32_t) {
    const Cell self = *value;
    if (cycles::detect(&self, buffer, budget, true)) return budget;
    // The sigils come from the value's own type, so this one mold serves path! and its three
    // children.
    const Sigils& sigils = kSigils[type_index(cell::type_of(&self)) - type_index(T::Path)];
    if (*sigils.prefix) budget = string::emit(buffer, sigils.prefix, budget);
    budget = each(self, buffer, true, only, all, flat, part, budget);
    if (*sigils.suffix) budget = string::emit(buffer, sigils.suffix, budget);
    return budget;
}

// The parentheses are left out with `only`; unlike a path, the indent is passed on to the
// elements.
int32_t paren_mold(Cell* value, Cell* buffer, bool only, bool all, bool flat, Cell* part,
                   int32_t budget, int32_t indent) {
    Cell self = *value;
    if (cycles::detect(&self, buffer, budget, true)) return budget;
    if (!only) budget = string::emit(buffer, "(", budget);
    budget = block::mold_each(&self, buffer, only, all, flat, part, budget, indent);
    if (!only) budget = string::emit(buffer, ")", budget);
    return budget;
}

namespace {
// A block's cells, and so everything they refer to.
void mark(const Cell* value) { collector::mark_series(cell::node(value)); }
}  // namespace

// ---- Registration ----

// random, sort and trim are not supported: a path is not reordered.
constexpr TypeRecord kRecord{
    .id = T::Path,
    .parent = T::Block,
    .name = "path!",
    .make = path::make,
    .random = kNotSupported,
    .to = path::to,
    .form = path::form,
    .mold = path::mold,
    .copy = block::copy,  // the copy keeps the path's type
    .sort = kNotSupported,
    .trim = kNotSupported,
    .mark = mark,
};

// Every slot of the parent but mold: paren! takes block!'s, and the path! children path!'s.
consteval TypeRecord inherit_but_mold(TypeId id, TypeId parent, const char* name,
                                      slot::Mold mold) {
    // Only id, parent, name, mold and mark are set; the empty slots are taken from the parent at
    // registration.
    return TypeRecord{
        .id = id,
        .parent = parent,
        .name = name,
        .mold = mold,
        .mark = mark,
    };
}
constexpr TypeRecord kParenRecord = inherit_but_mold(T::Paren, T::Block, "paren!", path::paren_mold);
constexpr TypeRecord kLitPathRecord =
    inherit_but_mold(T::LitPath, T::Path, "lit-path!", path::mold);
constexpr TypeRecord kSetPathRecord =
    inherit_but_mold(T::SetPath, T::Path, "set-path!", path::mold);
constexpr TypeRecord kGetPathRecord =
    inherit_but_mold(T::GetPath, T::Path, "get-path!", path::mold);

// path! is registered before the three records that name it as their parent.
void init() {
    registry::register_type(kRecord);
    registry::register_type(kLitPathRecord);
    registry::register_type(kSetPathRecord);
    registry::register_type(kGetPathRecord);
}

void init_paren() { registry::register_type(kParenRecord); }

}  // namespace nuv::path
