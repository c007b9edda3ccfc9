// Element access in compiled steps: what the inline reads leave out of line, and the writes.
#include "runtime/evaluator/units_access.h"

#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/vector.h"
#include "runtime/watch.h"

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

// The object the step's word holds, or nullptr when it holds no object!.
const Cell* held_object(const Step& s) {
    const Cell* held = context::plain_slot(&s.left.cell);
    return held && cell::is(held, T::Object) ? held : nullptr;
}

// The slot of the field the step names in `self` (-1: none), the slot found last time tried
// first.
int32_t looked_up(const Step& s, const Cell* self) {
    const int32_t hint = s.left.hint;
    const int32_t index = object::field_index(self, &s.left.field, &s.left.hint);
    if (index != hint && s.left.field.w1 != object::context_of(self)) g_counters.field_lookups++;
    return index;
}

}  // namespace

bool write_other(const Step& s, const Cell* value, const Cell* locals) {
    if (s.field_target) {
        const Cell* const held = held_object(s);
        if (!held) return false;
        const Cell self = *held;
        return object::set_quick(&self, looked_up(s, &self), s.left.field.w2, value);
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

namespace {

// The field a set-path step written lately found: the step, the field's name, the object's
// context and the slot, at the epoch it was found at. A field keeps its slot while its object
// lives, and a context's node is another's only after a collection (which moves the epoch), so
// while the epoch holds the same step writing the same object takes the slot without a search;
// it was found by that name, so it is no `self` either.
struct KeptField {
    const Step* step = nullptr;
    SymId sym = 0;
    NodeId ctx = 0;
    int32_t index = -1;
    uint64_t epoch = 0;
};
// A few steps' at once, the oldest replaced: steps that write in turn (a loop's and the reaction
// it sets off) each keep theirs wherever their units lie.
constexpr uint32_t kKeptFields = 4;
KeptField g_kept_fields[kKeptFields];
uint32_t g_kept_next = 0;

// The entry kept for step `s`, else the one to replace.
KeptField& kept_field(const Step& s) {
    for (KeptField& k : g_kept_fields)
        if (k.step == &s) return k;
    return g_kept_fields[g_kept_next++ % kKeptFields];
}

// The slot of the field step `s` names in `self` (an object!), found or kept: -1 when it has
// none or it is `self`.
int32_t written_field(const Step& s, const Cell* self) {
    const NodeId ctx = object::context_of(self);
    KeptField& k = kept_field(s);
    if (k.step == &s && k.ctx == ctx && k.epoch == watch::g_epoch && k.sym == s.left.field.w2) return k.index;
    const int32_t index = looked_up(s, self);
    if (index < 0 || symbol::resolve(s.left.field.w2) == symbol::resolve(words::sym::self)) return -1;
    k = KeptField{&s, s.left.field.w2, ctx, index, watch::g_epoch};
    return index;
}

}  // namespace

bool write_field(const Step& s, const Cell* value) {
    const Cell* const held = held_object(s);
    if (!held) return false;
    const Cell self = *held;
    const Cell& named = s.left.field;
    const int32_t index = written_field(s, &self);
    if (!object::has_value_slot(&self, index)) return false;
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
