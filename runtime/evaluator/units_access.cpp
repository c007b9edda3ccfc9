// Element access in compiled steps: what the inline reads leave out of line, and the writes.
#include "runtime/evaluator/units_access.h"

#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/vector.h"

namespace nuv::units::access {

const Cell* unit_element(const Operand& o, const Cell* series, int32_t index) {
    o.scratch = *series::pick(const_cast<Cell*>(series), index, nullptr);
    return &o.scratch;
}

const Cell* read_deeper(const Operand& o, const Cell* locals) {
    if (o.deeper == 1) {
        // One index deeper (`m/:i/:j`, `pick pick m i j`), the commonest: straight through the
        // outer block's cell, the three words a function's locals where they can be.
        const ElementIndex& at = o.deeper_at[0];
        if (locals && o.index >= 0 && o.index_local >= 0 && at.local >= 0)
            return nested_element(o, locals + o.index, locals + o.index_local, locals + at.local);
        const Globals g;
        const Cell* const i = cell::is(&o.field, T::Integer) ? &o.field : slot_of(o.field, o.index_local, locals, g);
        const Cell* const j = cell::is(&at.at, T::Integer) ? &at.at : slot_of(at.at, at.local, locals, g);
        return nested_element(o, slot_of(o.cell, o.index, locals, g), i, j);
    }
    int32_t index = 0;
    const Cell* series = container(o, locals, &index);
    return series ? element_at(o, series, index) : nullptr;
}

namespace {

// The field of the object the step's word holds, by the slot found last time; false when the
// word holds no object!.
bool field_of(const Step& s, Cell* self, int32_t* index) {
    const Cell* held = context::plain_slot(&s.left.cell);
    if (!held || !cell::is(held, T::Object)) return false;
    *self = *held;
    const int32_t hint = s.left.hint;
    *index = object::field_index(self, &s.left.field, &s.left.hint);
    if (*index != hint && s.left.field.w1 != object::context_of(self)) g_counters.field_lookups++;
    return true;
}

}  // namespace

bool write_other(const Step& s, const Cell* value, const Cell* locals) {
    if (s.field_target) {
        Cell self;
        int32_t index = 0;
        return field_of(s, &self, &index) && object::set_quick(&self, index, s.left.field.w2, value);
    }
    int32_t index = 0;
    Cell* series = const_cast<Cell*>(container(s.left, locals, &index));
    if (!series) return false;
    const T t = cell::type_of(series);
    if (t != T::Block && !(t == T::Vector && cell::type_of(value) == vector::elem_type(series))) return false;
    const NodeId node = cell::node(series);
    if (memory::buf(node)->flags & (watch::kWatched | memory::kOwned)) return false;
    const int64_t at = position(series, index);
    if (t == T::Block) {
        if (at < 0 || at >= block::count(node)) return false;
        block::write_cells(node)[at] = *value;  // a block! has no index to keep in step
        return true;
    }
    if (at < 0 || at >= series::buffer_length(series)) return false;
    Cell v = *value;
    series::poke(series, index, &v, nullptr);
    return true;
}

bool write_field(const Step& s, const Cell* value) {
    Cell self;
    int32_t index = 0;
    const Cell& named = s.left.field;
    if (!field_of(s, &self, &index) || !object::has_value_slot(&self, index) ||
        symbol::resolve(named.w2) == symbol::resolve(words::sym::self))
        return false;
    g_counters.field_writes++;
    Cell* path = stack::push(&s.cell);
    if (object::record_of(&self)) {
        // The head word with no element before it, the object and the field's word, as the
        // interpreter's walk holds them above the path while the notice runs.
        stack::push(&s.left.cell);
        stack::push(none::shared());
        stack::push(&self);
        Cell* element = stack::push(&named);
        element->w1 = object::context_of(&self);
        element->w3 = static_cast<uint32_t>(index);
    }
    object::set_by_path(&self, index, &named, value);
    *path = *value;
    stack::g_args.top = path + 1;
    return true;
}

}  // namespace nuv::units::access
