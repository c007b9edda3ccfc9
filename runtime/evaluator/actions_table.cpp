// The action entries, and the actions themselves as one list of rows (number, word, entry, spec)
// from which the entry table, the action words and the boot image's action definitions are made;
// each entry is adapted to the table's calling form by the arity of its own signature.
#include "runtime/evaluator/actions_table.h"

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/compare.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/port.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/boot_definitions.h"
#include "runtime/frames.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::actions {

namespace {

using stack::arg;

// A refinement reaches an entry as an int32: the stack slot of its argument when it is used and a
// negative value when it is not. flag turns that into a bool. A slot of 0 would still count as
// used here, while opt below treats only values above 0 as pointing at an argument.
inline bool flag(int32_t r) { return r >= 0; }
// A refinement argument always lies above arguments[0].
inline Cell* opt(int32_t r) { return r > 0 ? arg(r) : nullptr; }

// The slot's result cell (when it returns one) becomes the call's only cell.
inline void store(const Cell* result) {
    // A null result means the slot has nothing to place, and the stack's last cell is left as the
    // slot left it. Either way the frame is then cut down to one cell.
    if (result) stack::set_last(result);
    stack::keep_one();
}

// The integer of argument number `arg` of the action's spec, else script expect-arg.
int32_t int_arg(const Cell* c, int32_t arg) {
    // Only an integer! passes. Any other type raises script expect-arg, with that type and the
    // spec's argument number.
    if (!cell::is(c, TypeId::Integer)) fire_expect_arg(cell::type_of(c), arg);
    return cell::get_int(c);
}

// Spec argument numbers of the arguments the entries check themselves.
constexpr int32_t kLimitArg = 1;  // form and mold: value /part limit
// These numbers count only the spec's argument words, from 0, and skip the refinement words. For
// reflect, value is 0 and field is 1; for form and mold, value is 0 and /part's limit is 1.
constexpr int32_t kFieldArg = 1;  // reflect: value field
// For copy, value is 0, /part's length is 1 and /types' kind is 2. The /deep refinement takes no
// argument and so takes no number.
constexpr int32_t kKindArg = 2;   // copy: value /part length /deep /types kind
// append, insert, change: series value /part length /only /dup count
constexpr int32_t kDupArg = 3;

// The datatype make and to work for: the one a datatype! names, else the example value's.
TypeId target_type(const Cell* c) {
    // A datatype! cell keeps its TypeId in w1, the same layout path_action_lookup builds below. So
    // `make integer! x` targets Integer through w1, and `make 0 x` reaches Integer through the
    // example value's own type.
    return cell::is(c, TypeId::Datatype) ? static_cast<TypeId>(c->w1) : cell::type_of(c);
}

// Shared by make and to: arguments[0] is the type or example value and arguments[1] the spec. The
// call's result is whatever the chosen slot returns, stored by store.
void make_or_to(ActionId id) {
    Cell* proto = arg(0);
    TypeId t = target_type(proto);
    // The row is picked by the target type t rather than by the proto cell's own type, so a
    // datatype! proto reaches the slot of the type it names. The proto and the action id go along
    // with the lookup.
    auto fn = id == ActionId::Make ? action_lookup<&ActionRow::make>(t, proto, id)
                                   : action_lookup<&ActionRow::to>(t, proto, id);
    store(fn(proto, arg(1), t));
}

// form and mold share the budget rule and the 16-unit output buffer.
void form_or_mold(bool mold, bool only, bool all, bool flat, int32_t part) {
    Cell* value = arg(0);
    Cell* part_cell = opt(part);
    // Without /part the limit stays kNoLimit. The trim after the slot is also skipped then,
    // because part_cell is null.
    int32_t limit = kNoLimit;
    if (part_cell) {
        limit = int_arg(part_cell, kLimitArg);
        // A /part of 0 or less returns an empty string at once. The string is made over the
        // value's own slot in arguments[0], and no type slot is looked up or called.
        if (limit < 1) {
            string::make_at(value, 16);
            stack::keep_one();
            return;
        }
    }
    ActionId id = mold ? ActionId::Mold : ActionId::Form;
    // Only the lookup for the action in use runs, so a type lacking a form slot is not rejected by
    // mold, and one lacking a mold slot is not rejected by form. The unused pointer stays null and
    // is never called.
    auto form_fn = mold ? nullptr : action_lookup_of<&ActionRow::form>(value, id);
    auto mold_fn = mold ? action_lookup_of<&ActionRow::mold>(value, id) : nullptr;
    // The output string lives in a fresh stack cell rather than in arguments[0], so the value
    // being formed stays readable while the slot writes.
    Cell* buffer = stack::reserve();
    string::make_at(buffer, 16);
    if (mold) mold_fn(value, buffer, only, all, flat, part_cell, limit, 0);
    else form_fn(value, buffer, part_cell, limit);
    // The slot gets the limit but may write past it. Anything beyond head + limit is cut
    // afterwards. For example, limit 5 and a formed "abcdefgh" at head 0 leave "abcde".
    if (part_cell && string::length(buffer) > limit)
        string::trim_min(cell::node(buffer), static_cast<size_t>(cell::head(buffer) + limit));
    // The buffer, not the value, becomes the call's result.
    stack::set_result(buffer);
}

// Stack-only slots read arguments[0] and [1] and leave their result in arguments[0].
template <auto Field, ActionId Id>
void on_stack() {
    // The slot is looked up by the action id alone and called with no arguments. It reads and
    // writes the stack itself, and keep_one then leaves arguments[0] as the result.
    action_lookup_first<Field>(Id)();
    stack::keep_one();
}

// A series value with a buffer: what append and insert can take a /part of.
bool is_buffer_series(const Cell* c) {
    // The /part of append and insert measures the inserted value, so only these series types are
    // accepted for it.
    TypeId t = cell::type_of(c);
    bool series = series::is_any_block(t) || series::is_any_string(t) || t == TypeId::Binary ||
                  t == TypeId::Vector || t == TypeId::Image || t == TypeId::Map;
    // A series-typed cell whose node is 0 has no buffer to measure and is not counted.
    return series && cell::node(c) != 0;
}

// The head pulled into 0 .. the buffer length, in the cell itself.
void clamp_head(Cell* c) {
    // A negative head is first raised to 0. The length call is kept only for what it does to the
    // cell's head at the upper end, and its result is ignored.
    if (cell::head(c) < 0) cell::set_head(c, 0);
    series::length(c, false);
}

// The count of a /part argument measured on `measured` (whose head a negative count moves back
// to the start of the stretch). Answers false when the action leaves the series unchanged.
bool part_count(Cell* measured, Cell* part, int32_t* count) {
    // The head is clamped before measuring, so a head outside the buffer cannot give a count
    // beyond the series.
    clamp_head(measured);
    int32_t n = series::part_limit(measured, part);
    int32_t head = cell::head(measured);
    // A count of 0, or a backward count from the very start, leaves nothing to act on, so the
    // caller returns the series untouched.
    if (n == 0 || (n < 0 && head == 0)) return false;
    // A negative count moves the head back and becomes positive, capped at the head. With head 3
    // and part -5, back is 3, the head becomes 0 and the count is 3. With head 3 and part -2, back
    // is 2, the head becomes 1 and the count is 2.
    if (n < 0) {
        int32_t back = n < -head ? head : -n;
        cell::set_head(measured, head - back);
        n = back;
    }
    *count = n;
    return true;
}

// The /dup count (1 without /dup); false when it is below 1.
bool dup_count(int32_t dup, int32_t* count) {
    *count = dup > 0 ? int_arg(arg(dup), kDupArg) : 1;
    return *count >= 1;
}

// The result is arguments[0], the series as it was passed in.
void unchanged() { stack::keep_one(); }

// count stays -1 when there is no /part, which tells the slot to take the whole value. The order
// matters: the /part checks come first, then /dup, and only then the lookup on the series.
void insert_or_append(bool append, int32_t part, int32_t only, int32_t dup) {
    Cell* series = arg(0);
    Cell* value = arg(1);
    int32_t count = -1;
    if (part > 0) {
        // /part on append or insert measures the inserted value, not the series, so the value must
        // be a buffered series. The error names the /part argument itself.
        if (!is_buffer_series(value)) fire(Err::InvalidPart, arg(part));
        // part_count may move the value's head back on the stack for a negative count, so the slot
        // sees the value already moved to the start of the stretch.
        if (!part_count(value, arg(part), &count)) return unchanged();
    }
    int32_t times;
    if (!dup_count(dup, &times)) return unchanged();
    ActionId id = append ? ActionId::Append : ActionId::Insert;
    auto fn = append ? action_lookup_of<&ActionRow::append>(series, id)
                     : action_lookup_of<&ActionRow::insert>(series, id);
    // The same slot signature serves both actions. The final flag tells the slot whether it is
    // appending or inserting.
    store(fn(series, value, count, flag(only), times, append));
}

// The cut path of bad-path-type: the path's first `position` elements, on the stack.
Cell* cut_path(const Cell* path, int32_t position) {
    // The path is copied into a local cell before copy_deep allocates, and the copy is read from
    // that local cell only.
    Cell source = *path;
    Cell* copy = block::copy_deep(&source, false, false);
    // The copy keeps the path's own type (path!, get-path! and so on) instead of whatever type
    // copy_deep gives it.
    cell::set_type(copy, cell::type_of(&source));
    // Elements from the given position on are dropped, and a negative position clears everything.
    // For a/b/c with position 2 this leaves a/b.
    block::clear_from(copy, std::max(position, 0));
    return copy;
}

}  // namespace

// ---- Dispatch ----

// Every action dispatches on its first argument.
void fire_unsupported(TypeId type, ActionId) { fire_expect_arg(type, 0); }

// Gives the path-access slot of the parent's type. When the type has none, it raises instead and
// never returns.
slot::PathAccess path_action_lookup(const Cell* parent, const Cell* path, const Cell* element,
                                    int32_t position) {
    TypeId t = cell::type_of(parent);
    slot::PathAccess fn = registry::row(t).path_access;
    if (fn) return fn;
    // A datatype! value naming the parent's type, built with the TypeId in w1 as target_type reads
    // it. It goes into the error as an argument.
    Cell datatype{static_cast<uint32_t>(TypeId::Datatype), static_cast<uint32_t>(t), 0, 0};
    // Without a whole path (a direct path-access call) the error is bad-path-type2, naming the
    // element and the type.
    if (!path) {
        Cell el = *element;
        fire(Err::BadPathType2, &el, &datatype);
    }
    Cell whole = *path;
    Cell* cut = cut_path(&whole, position);
    // With a path, the catalogue's bad-path-type template puts the cut path first, then the type,
    // then the whole path. For a/b/c at position 2 where a/b is an integer, it reads "a/b returned
    // a integer! value, so a/b/c could not be accessed".
    fire(Err::BadPathType, &whole, &datatype, cut);
}

// A thin forwarder: it looks up the slot by the parent's type, raising when there is none, and
// passes every argument through unchanged.
const Cell* path_access_dispatch(Cell* parent, Cell* element, Cell* value, Cell* path,
                                 Cell* grandparent, Cell* element_cell, int32_t position,
                                 bool case_, bool get, bool last, bool notify) {
    auto fn = path_action_lookup(parent, path, element, position);
    return fn(parent, element, value, path, grandparent, element_cell, position, case_, get, last,
              notify);
}

// Reads pick's and poke's index from arguments[1]. An integer or char gives its number. True gives
// 1 and false gives 2, so a logic index picks the first or second value. Every other type gives 0,
// and the index cell itself also goes to the slot.
int32_t pick_index() {
    const Cell* index = arg(1);
    switch (cell::type_of(index)) {
    case TypeId::Integer:
    case TypeId::Char: return cell::get_int(index);
    case TypeId::Logic: return logic::get(index) ? 1 : 2;
    default: return 0;
    }
}

// ---- Entries ----

void make() { make_or_to(ActionId::Make); }

// Each refinement is passed only as a used/unused flag. The refinement numbers' values are not
// otherwise read.
void random(int32_t seed, int32_t secure, int32_t only) {
    Cell* v = arg(0);
    store(action_lookup_of<&ActionRow::random>(v, ActionId::Random)(v, flag(seed), flag(secure), flag(only)));
}

// The slot is looked up before the field is checked, so an unsupported value type raises before a
// bad field does. The field must be some kind of word, and only its symbol reaches the slot.
void reflect() {
    Cell* v = arg(0);
    auto fn = action_lookup_of<&ActionRow::reflect>(v, ActionId::Reflect);
    const Cell* field = arg(1);
    if (!word::is_any_word_type(cell::type_of(field)))
        fire_expect_arg(cell::type_of(field), kFieldArg);
    // The slot returns nothing to store, and keep_one then cuts the frame to its first cell.
    fn(v, word::symbol_of(field));
    stack::keep_one();
}

// make and to differ only in which row field is looked up, Make or To.
void to() { make_or_to(ActionId::To); }
// Form takes no /only, /all or /flat, so those are passed as false.
void form(int32_t part) { form_or_mold(false, false, false, false, part); }
void mold(int32_t only, int32_t all, int32_t flat, int32_t part) {
    form_or_mold(true, flag(only), flag(all), flag(flat), part);
}

// Path access reached as an action has no path, grandparent or element cell and position -1. Any
// type error is therefore bad-path-type2. A nonzero write makes arguments[2] the value to set;
// otherwise nothing is set.
void path_access(int32_t write) {
    store(path_access_dispatch(arg(0), arg(1), write ? arg(2) : nullptr, nullptr, nullptr,
                               nullptr, -1, false, false, true, false));
}

// The entry's single machine argument is taken as the comparison operator. The comparison runs on
// the stacked arguments and leaves its logic! for keep_one.
void compare(int32_t op) {
    nuv::compare::compare_to_logic(static_cast<CompareOp>(op));
    stack::keep_one();
}

void absolute() { on_stack<&ActionRow::absolute, ActionId::Absolute>(); }
void add() { on_stack<&ActionRow::add, ActionId::Add>(); }
void divide() { on_stack<&ActionRow::divide, ActionId::Divide>(); }
void multiply() { on_stack<&ActionRow::multiply, ActionId::Multiply>(); }

// The slot is found through the action id alone, as on_stack does, but here it is handed
// arguments[0] directly.
void negate() {
    action_lookup_first<&ActionRow::negate>(ActionId::Negate)(arg(0));
    stack::keep_one();
}

void power() { on_stack<&ActionRow::power, ActionId::Power>(); }
void remainder() { on_stack<&ActionRow::remainder, ActionId::Remainder>(); }

void round(int32_t to, int32_t even, int32_t down, int32_t half_down, int32_t floor,
           int32_t ceiling, int32_t half_ceiling) {
    // /to passes its scale cell, or null when unused. The rounding modes arrive as separate flags,
    // and the choice among them is left to the slot.
    action_lookup_first<&ActionRow::round>(ActionId::Round)(arg(0), opt(to), flag(even), flag(down),
                                                            flag(half_down), flag(floor),
                                                            flag(ceiling), flag(half_ceiling));
    stack::keep_one();
}

void subtract() { on_stack<&ActionRow::subtract, ActionId::Subtract>(); }

void even_q() {
    // The slot answers a plain bool, which logic::box turns into a logic! before keep_one.
    bool even = action_lookup_first<&ActionRow::even_q>(ActionId::EvenQ)(arg(0));
    logic::box(even);
    stack::keep_one();
}

void odd_q() {
    bool odd = action_lookup_first<&ActionRow::odd_q>(ActionId::OddQ)(arg(0));
    logic::box(odd);
    stack::keep_one();
}

void and_() { on_stack<&ActionRow::and_, ActionId::And>(); }

void complement() {
    action_lookup_first<&ActionRow::complement>(ActionId::Complement)(arg(0));
    stack::keep_one();
}

void or_() { on_stack<&ActionRow::or_, ActionId::Or>(); }
void xor_() { on_stack<&ActionRow::xor_, ActionId::Xor>(); }
void append(int32_t part, int32_t only, int32_t dup) { insert_or_append(true, part, only, dup); }
void at() { on_stack<&ActionRow::at, ActionId::At>(); }
void back() { on_stack<&ActionRow::back, ActionId::Back>(); }

// Unlike insert and append, change measures /part on the series itself. A negative range therefore
// moves the series' own head back before the slot runs.
void change(int32_t part, int32_t only, int32_t dup) {
    Cell* series = arg(0);
    int32_t times;
    // A port is never one of the buffered series types, so every port goes this way.
    if (!is_buffer_series(series) && cell::is(series, TypeId::Port)) {
        // A port has no buffer to measure: its actor takes the /part argument as given.
        if (!dup_count(dup, &times)) return unchanged();
        // A port's /part is passed as the raw cell. Only the /dup count is checked here, and an
        // invalid count returns the port unchanged.
        return store(port::change_part(series, arg(1), opt(part), flag(only), times));
    }
    int32_t count = -1;
    // An empty range (count 0, or a backward range from the head) returns the series unchanged,
    // before /dup is even read.
    if (part > 0 && !part_count(series, arg(part), &count)) return unchanged();
    if (!dup_count(dup, &times)) return unchanged();
    store(action_lookup_of<&ActionRow::change>(series, ActionId::Change)(series, arg(1), count,
                                                                         flag(only), times));
}

void clear() {
    action_lookup_first<&ActionRow::clear>(ActionId::Clear)(arg(0));
    stack::keep_one();
}

// The slot is looked up before /types is checked, so an unsupported value raises expect-arg for
// argument 0 before a bad kind does.
void copy(int32_t part, int32_t deep, int32_t types) {
    Cell* series = arg(0);
    auto fn = action_lookup_of<&ActionRow::copy>(series, ActionId::Copy);
    Cell* kinds = opt(types);
    // /types accepts only a datatype! or a typeset!. Anything else is reported as argument 2,
    // kind.
    if (kinds && !cell::is(kinds, TypeId::Datatype) && !cell::is(kinds, TypeId::Typeset))
        fire_expect_arg(cell::type_of(kinds), kKindArg);
    // A fresh unset! cell is pushed for the slot to fill, and it is passed to the slot as the
    // result cell.
    Cell* result = unset::push();
    store(fn(series, result, opt(part), flag(deep), kinds));
}

// Value-taking refinements (/part, /with, /skip) pass their cells, or null when unused. The others
// pass flags, in the order of the spec.
void find(int32_t part, int32_t only, int32_t case_, int32_t same, int32_t any, int32_t with,
          int32_t skip, int32_t last, int32_t reverse, int32_t tail, int32_t match) {
    Cell* s = arg(0);
    store(action_lookup_of<&ActionRow::find>(s, ActionId::Find)(
        s, arg(1), opt(part), flag(only), flag(case_), flag(same), flag(any), opt(with), opt(skip),
        flag(last), flag(reverse), flag(tail), flag(match)));
}

// This is find with /same and /skip. skip must be the slot of a real argument, because it is read
// with arg and not opt.
void find_same_skip(int32_t skip) {
    Cell* s = arg(0);
    const auto fn = action_lookup_of<&ActionRow::find>(s, ActionId::Find);
    // When the series' find slot is the block one, the dedicated same-and-skip block search runs
    // instead.
    if (fn == block::find) {
        store(block::find_same_skip(s, arg(1), arg(skip)));
        return;
    }
    // Every other type gets the general find with only the same flag set and the /skip size.
    store(fn(s, arg(1), nullptr, false, false, true, false, nullptr, arg(skip), false, false, false, false));
}

void head() { on_stack<&ActionRow::head, ActionId::Head>(); }
void head_q() { on_stack<&ActionRow::head_q, ActionId::HeadQ>(); }
void index_q() { on_stack<&ActionRow::index_q, ActionId::IndexQ>(); }
void insert(int32_t part, int32_t only, int32_t dup) { insert_or_append(false, part, only, dup); }

void length_q() {
    // The slot answers -1 for a value with no length, which becomes none!. Any other count becomes
    // an integer!.
    int32_t n = action_lookup_first<&ActionRow::length_q>(ActionId::LengthQ)(arg(0));
    Cell result{static_cast<uint32_t>(TypeId::None), 0, 0, 0};
    if (n != -1) result = Cell{static_cast<uint32_t>(TypeId::Integer), 0, static_cast<uint32_t>(n), 0};
    store(&result);
}

void move(int32_t part) {
    action_lookup_first<&ActionRow::move>(ActionId::Move)(arg(0), arg(1), opt(part));
    stack::keep_one();
}

void next() { on_stack<&ActionRow::next, ActionId::Next>(); }

void pick() {
    Cell* s = arg(0);
    // The slot gets the index both as a number, from pick_index, and as the original cell, so it
    // can handle index types that pick_index maps to 0.
    store(action_lookup_of<&ActionRow::pick>(s, ActionId::Pick)(s, pick_index(), arg(1)));
}

void poke() {
    Cell* s = arg(0);
    // The index is in arguments[1] and the new value in arguments[2]. The slot takes the number,
    // then the value, then the index cell.
    store(action_lookup_of<&ActionRow::poke>(s, ActionId::Poke)(s, pick_index(), arg(2), arg(1)));
}

void put(int32_t case_) {
    Cell* s = arg(0);
    // The key is arguments[1] and the value arguments[2], looked up on the target's type.
    store(action_lookup_of<&ActionRow::put>(s, ActionId::Put)(s, arg(1), arg(2), flag(case_)));
}

void remove(int32_t part, int32_t key) {
    Cell* s = arg(0);
    // /part and /key pass their argument cells, or null when unused. Which of them applies is left
    // to the slot.
    store(action_lookup_of<&ActionRow::remove>(s, ActionId::Remove)(s, opt(part), opt(key)));
}

void reverse(int32_t part, int32_t skip) {
    Cell* s = arg(0);
    store(action_lookup_of<&ActionRow::reverse>(s, ActionId::Reverse)(s, opt(part), opt(skip)));
}

void select(int32_t part, int32_t only, int32_t case_, int32_t same, int32_t any, int32_t with,
            int32_t skip, int32_t last, int32_t reverse) {
    Cell* s = arg(0);
    store(action_lookup_of<&ActionRow::select>(s, ActionId::Select)(
        s, arg(1), opt(part), flag(only), flag(case_), flag(same), flag(any), opt(with), opt(skip),
        flag(last), flag(reverse)));
}

void sort(int32_t case_, int32_t skip, int32_t compare, int32_t part, int32_t all,
          int32_t reverse, int32_t stable) {
    Cell* s = arg(0);
    // The skip, comparator and part cells are passed as given. Only the flags are reduced to
    // bools.
    store(action_lookup_of<&ActionRow::sort>(s, ActionId::Sort)(s, flag(case_), opt(skip),
                                                                opt(compare), opt(part), flag(all),
                                                                flag(reverse), flag(stable)));
}

void skip() { on_stack<&ActionRow::skip, ActionId::Skip>(); }

void swap() {
    Cell* s = arg(0);
    store(action_lookup_of<&ActionRow::swap>(s, ActionId::Swap)(s, arg(1)));
}

void tail() { on_stack<&ActionRow::tail, ActionId::Tail>(); }
void tail_q() { on_stack<&ActionRow::tail_q, ActionId::TailQ>(); }

void take(int32_t part, int32_t deep, int32_t last) {
    Cell* s = arg(0);
    // /part passes its length or end-position cell. /deep and /last become flags.
    store(action_lookup_of<&ActionRow::take>(s, ActionId::Take)(s, opt(part), flag(deep), flag(last)));
}

void trim(int32_t head, int32_t tail, int32_t auto_, int32_t lines, int32_t all, int32_t with) {
    Cell* s = arg(0);
    // Only /with carries a value, the characters to remove. The five other modes become flags.
    store(action_lookup_of<&ActionRow::trim>(s, ActionId::Trim)(
        s, flag(head), flag(tail), flag(auto_), flag(lines), flag(all), opt(with)));
}

namespace {
// create, close, delete, open?, query, update: the port or file alone.
template <auto Field, ActionId Id>
void on_target() {
    // The slot takes only the target and is looked up by the target's type. Its result is stored
    // as the call's only cell.
    Cell* target = arg(0);
    store(action_lookup_of<Field>(target, Id)(target));
}
}  // namespace

void create() { on_target<&ActionRow::create, ActionId::Create>(); }
void close() { on_target<&ActionRow::close, ActionId::Close>(); }
void delete_() { on_target<&ActionRow::delete_, ActionId::Delete>(); }

void modify(int32_t case_) {
    Cell* t = arg(0);
    // The field word and the new value go to the slot as cells, and no word check is made here.
    store(action_lookup_of<&ActionRow::modify>(t, ActionId::Modify)(t, arg(1), arg(2), flag(case_)));
}

void open(int32_t new_, int32_t read, int32_t write, int32_t seek, int32_t allow) {
    Cell* port = arg(0);
    // /allow passes its access block, or null when unused.
    store(action_lookup_of<&ActionRow::open>(port, ActionId::Open)(
        port, flag(new_), flag(read), flag(write), flag(seek), opt(allow)));
}

void open_q() { on_target<&ActionRow::open_q, ActionId::OpenQ>(); }
void query() { on_target<&ActionRow::query, ActionId::Query>(); }

void read(int32_t part, int32_t seek, int32_t binary, int32_t lines, int32_t info, int32_t as) {
    Cell* source = arg(0);
    // /part, /seek and /as pass their cells, or null when unused. The rest become flags.
    store(action_lookup_of<&ActionRow::read>(source, ActionId::Read)(
        source, opt(part), opt(seek), flag(binary), flag(lines), flag(info), opt(as)));
}

void rename() {
    Cell* from = arg(0);
    // The slot is chosen by the type of the first argument. The destination goes along as a cell.
    store(action_lookup_of<&ActionRow::rename>(from, ActionId::Rename)(from, arg(1)));
}

void update() { on_target<&ActionRow::update, ActionId::Update>(); }

void write(int32_t binary, int32_t lines, int32_t info, int32_t append, int32_t part,
           int32_t seek, int32_t allow, int32_t as) {
    Cell* target = arg(0);
    // The data is arguments[1]. The slot receives the refinements in spec order, flags and cells
    // alike.
    store(action_lookup_of<&ActionRow::write>(target, ActionId::Write)(
        target, arg(1), flag(binary), flag(lines), flag(info), flag(append), opt(part), opt(seek),
        opt(allow), opt(as)));
}


// ---- The actions ----

namespace {

// Counts the parameters of a plain function pointer. Only `void (*)(A...)` is matched, so every
// entry must return void.
template <class F>
struct Arity;
template <class... A>
struct Arity<void (*)(A...)> {
    // For example, Arity of `void (*)(int32_t, int32_t, int32_t)`, the type of append, is 3.
    static constexpr int32_t value = sizeof...(A);
};

// Spreads the first N values of r into F's parameters. For append this is append(r[0], r[1],
// r[2]).
template <auto F, size_t... I>
void call_with(const int32_t* r, std::index_sequence<I...>) {
    F(r[I]...);
}
template <auto F>
void adapt(const int32_t* r) {
    // Every entry is given the same signature, taking a pointer to int32 values, however many
    // refinement parameters it declares. F reads only as many values as it has parameters.
    call_with<F>(r, std::make_index_sequence<Arity<decltype(F)>::value>{});
}

// An entry in the table's calling form, with the count of its machine arguments.
struct EntryOf {
    // Null for the reserved row, whose table slot therefore stays empty.
    Entry fn = nullptr;
    // The number of int32 values the entry reads. refinement_count answers with it: 3 for append
    // and 0 for make.
    int32_t refinements = 0;
};
// Built at compile time from the entry's own signature, so the count cannot drift from the
// parameter list.
template <auto F>
constexpr EntryOf entry{&adapt<F>, Arity<decltype(F)>::value};

// One action: its number, its word, its entry and the spec of its language word, whose body
// each datatype's record gives. A path step and comparison have no language word (path
// evaluation and the comparison natives reach them), and the reserved number has nothing.
struct ActionDef {
    // The row's place in kActions does not matter. init and def go by this number alone.
    ActionId id;
    // The action's word as action_word reports it. It is empty for the reserved number.
    const char* word;
    EntryOf entry;
    // Null for path-access, value-compare and the reserved row, which definitions() leaves out of
    // the boot image.
    const char* spec;
};

// Each row must carry a distinct number from 1 to kActionCount, and there must be exactly
// kActionCount rows; the static_assert below stops the build otherwise. A spec's argument words
// must stay in the order its entry's constants (kDupArg and the rest) and its refinement
// parameters expect.
constexpr ActionDef kActions[] = {
    {ActionId::Make, "make", entry<&make>, R"spec([
        "Returns a new value made from a type or an example value and a spec"
        type [any-type!] "The datatype or an example value"
        spec [any-type!] "The attributes of the new value"
    ])spec"},
    {ActionId::Random, "random", entry<&random>, R"spec([
        "Returns a random value of the same datatype, or shuffles a series"
        value [any-type!] "The maximum value of the result"
        /seed "Restart or randomize the generator"
        /secure "Return a cryptographically secure random number"
        /only "Pick a random value from a series"
    ])spec"},
    {ActionId::Reflect, "reflect", entry<&reflect>, R"spec([
        "Returns a property of a value"
        value [any-type!]
        field [word!] "spec, body, words, values, ..."
    ])spec"},
    {ActionId::To, "to", entry<&to>, R"spec([
        "Converts a value to another datatype"
        type [any-type!] "The datatype or an example value"
        spec [any-type!] "The value to convert"
    ])spec"},
    {ActionId::Form, "form", entry<&form>, R"spec([
        "Returns a user-friendly string representation of a value"
        value [any-type!]
        /part "Limit the length of the result"
            limit [integer!]
        return: [string!]
    ])spec"},
    {ActionId::Mold, "mold", entry<&mold>, R"spec([
        "Returns a source format string representation of a value"
        value [any-type!]
        /only "Exclude the outer brackets of a block"
        /all "Return the value in loadable format"
        /flat "Exclude all indentation"
        /part "Limit the length of the result"
            limit [integer!]
        return: [string!]
    ])spec"},
    {ActionId::PathAccess, "path-access", entry<&path_access>, nullptr},
    {ActionId::Reserved, "", {}, nullptr},
    {ActionId::Compare, "value-compare", entry<&compare>, nullptr},
    {ActionId::Absolute, "absolute", entry<&absolute>, R"spec([
        "Returns the non-negative value"
        value [number! money! char! pair! time! any-point!]
    ])spec"},
    {ActionId::Add, "add", entry<&add>, R"spec([
        "Returns the sum of the two values"
        value1 [scalar! vector!]
        value2 [scalar! vector!]
    ])spec"},
    {ActionId::Divide, "divide", entry<&divide>, R"spec([
        "Returns the quotient of two values"
        value1 [scalar! vector!] "The dividend"
        value2 [scalar! vector!] "The divisor"
    ])spec"},
    {ActionId::Multiply, "multiply", entry<&multiply>, R"spec([
        "Returns the product of two values"
        value1 [scalar! vector!]
        value2 [scalar! vector!]
    ])spec"},
    {ActionId::Negate, "negate", entry<&negate>, R"spec([
        "Returns the opposite (additive inverse) value"
        number [number! money! bitset! pair! time! any-point!]
    ])spec"},
    {ActionId::Power, "power", entry<&power>, R"spec([
        "Returns a number raised to a given power (exponent)"
        number [number!] "The base value"
        exponent [integer! float!] "The power (exponent) to raise it to"
    ])spec"},
    {ActionId::Remainder, "remainder", entry<&remainder>, R"spec([
        "Returns what is left over when one value is divided by another"
        value1 [scalar! vector!]
        value2 [scalar! vector!]
    ])spec"},
    {ActionId::Round, "round", entry<&round>, R"spec([
        "Returns the nearest integer; halves round up (away from zero) by default"
        n [number! money! time! pair! any-point!]
        /to "Round to a multiple of the scale"
            scale [number! money! time! pair! any-point!]
        /even "Halves round toward the even integer"
        /down "Round toward zero, ignoring the discarded digits"
        /half-down "Halves round toward zero"
        /floor "Round toward negative infinity"
        /ceiling "Round toward positive infinity"
        /half-ceiling "Halves round toward positive infinity"
    ])spec"},
    {ActionId::Subtract, "subtract", entry<&subtract>, R"spec([
        "Returns the difference between two values"
        value1 [scalar! vector!]
        value2 [scalar! vector!]
    ])spec"},
    {ActionId::EvenQ, "even?", entry<&even_q>, R"spec([
        "Returns true if the number is evenly divisible by 2"
        number [number! money! char! time!]
        return: [logic!]
    ])spec"},
    {ActionId::OddQ, "odd?", entry<&odd_q>, R"spec([
        "Returns true if the number has a remainder when divided by 2"
        number [number! money! char! time!]
        return: [logic!]
    ])spec"},
    {ActionId::And, "and~", entry<&and_>, R"spec([
        "Returns the first value ANDed with the second"
        value1 [logic! integer! char! bitset! binary! typeset! pair! tuple! vector!]
        value2 [logic! integer! char! bitset! binary! typeset! datatype! pair! tuple! vector!]
    ])spec"},
    {ActionId::Complement, "complement", entry<&complement>, R"spec([
        "Returns the opposite (complementing) value of the input value"
        value [logic! integer! bitset! typeset! binary! tuple!]
    ])spec"},
    {ActionId::Or, "or~", entry<&or_>, R"spec([
        "Returns the first value ORed with the second"
        value1 [logic! integer! char! bitset! binary! typeset! pair! tuple! vector!]
        value2 [logic! integer! char! bitset! binary! typeset! datatype! pair! tuple! vector!]
    ])spec"},
    {ActionId::Xor, "xor~", entry<&xor_>, R"spec([
        "Returns the first value exclusive ORed with the second"
        value1 [logic! integer! char! bitset! binary! typeset! pair! tuple! vector!]
        value2 [logic! integer! char! bitset! binary! typeset! datatype! pair! tuple! vector!]
    ])spec"},
    {ActionId::Append, "append", entry<&append>, R"spec([
        "Inserts values at the tail of a series and returns the series at its head"
        series [series! port! bitset!]
        value [any-type!]
        /part "Limit the number of values inserted"
            length [number! series!]
        /only "Insert block types as single values (overrides /part)"
        /dup "Duplicate the inserted values"
            count [integer!]
        return: [series! port! bitset!]
    ])spec"},
    {ActionId::At, "at", entry<&at>, R"spec([
        "Returns a series at a given index"
        series [series! port!]
        index [integer! pair!]
        return: [series! port!]
    ])spec"},
    {ActionId::Back, "back", entry<&back>, R"spec([
        "Returns a series at the previous index"
        series [series! port!]
        return: [series! port!]
    ])spec"},
    {ActionId::Change, "change", entry<&change>, R"spec([
        "Changes a value in a series and returns the series after the change"
        series [series! port!] "Series at the point to change"
        value [any-type!] "The new value"
        /part "Limits the amount to change to a given length or position"
            range [number! series!]
        /only "Changes a series as a series"
        /dup "Duplicates the change a specified number of times"
            count [integer!]
        return: [series! port!]
    ])spec"},
    {ActionId::Clear, "clear", entry<&clear>, R"spec([
        "Removes series values from the current index to the tail; returns the new tail"
        series [series! port! bitset! map! none!]
        return: [series! port! bitset! map! none!]
    ])spec"},
    {ActionId::Copy, "copy", entry<&copy>, R"spec([
        "Returns a copy of a non-scalar value"
        value [series! any-object! bitset! map!]
        /part "Limit the length of the result"
            length [number! series! pair!]
        /deep "Copy nested values"
        /types "Copy only the specified types of non-scalar values"
            kind [datatype! typeset!]
        return: [series! any-object! bitset! map!]
    ])spec"},
    {ActionId::Find, "find", entry<&find>, R"spec([
        "Returns the series where a value is found, or none"
        series [series! bitset! typeset! any-object! map! none!]
        value [any-type!]
        /part "Limit the length of the search"
            length [number! series!]
        /only "Treat a series search value as a single value"
        /case "Perform a case-sensitive search"
        /same "Use same? as comparator"
        /any "Use * and ? wildcards in string searches"
        /with "Use custom wildcards in place of * and ?"
            wild [string!]
        /skip "Treat the series as fixed size records"
            size [integer!]
        /last "Find the last occurrence of value, from the tail"
        /reverse "Find the last occurrence of value, from the current index"
        /tail "Return the tail of the match found, rather than the head"
        /match "Match at current index only and return tail of match"
    ])spec"},
    {ActionId::Head, "head", entry<&head>, R"spec([
        "Returns a series at its first index"
        series [series! port!]
        return: [series! port!]
    ])spec"},
    {ActionId::HeadQ, "head?", entry<&head_q>, R"spec([
        "Returns true if a series is at its first index"
        series [series! port!]
        return: [logic!]
    ])spec"},
    {ActionId::IndexQ, "index?", entry<&index_q>, R"spec([
        "Returns the current index of a series, relative to its head"
        series [series! port! any-word!]
        return: [integer!]
    ])spec"},
    {ActionId::Insert, "insert", entry<&insert>, R"spec([
        "Inserts values into a series and returns the series just past the insertion"
        series [series! port! bitset!]
        value [any-type!]
        /part "Limit the number of values inserted"
            length [number! series!]
        /only "Insert block types as single values (overrides /part)"
        /dup "Duplicate the inserted values"
            count [integer!]
        return: [series! port! bitset!]
    ])spec"},
    {ActionId::LengthQ, "length?", entry<&length_q>, R"spec([
        "Returns the number of values in a series, from the current index to the tail"
        series [series! port! bitset! map! tuple! none!]
        return: [integer! none!]
    ])spec"},
    {ActionId::Move, "move", entry<&move>, R"spec([
        "Moves one or more values from a series to another position or series"
        origin [series! port!]
        target [series! port!]
        /part "Limit the number of values moved"
            length [integer!]
    ])spec"},
    {ActionId::Next, "next", entry<&next>, R"spec([
        "Returns a series at the next index"
        series [series! port!]
        return: [series! port!]
    ])spec"},
    {ActionId::Pick, "pick", entry<&pick>, R"spec([
        "Returns the value at a given index in a series"
        series [series! port! bitset! pair! tuple! money! date! time! any-point! event!]
        index [scalar! any-string! any-word! block! logic! time!]
    ])spec"},
    {ActionId::Poke, "poke", entry<&poke>, R"spec([
        "Replaces the value at a given index in a series and returns the new value"
        series [series! port! bitset!]
        index [scalar! any-string! any-word! block! logic!]
        value [any-type!]
    ])spec"},
    {ActionId::Put, "put", entry<&put>, R"spec([
        "Replaces the value following a key, or adds the key and value; returns the value"
        series [series! port! map! object!]
        key [scalar! any-string! any-word! binary!]
        value [any-type!]
        /case "Perform a case-sensitive search"
    ])spec"},
    {ActionId::Remove, "remove", entry<&remove>, R"spec([
        "Returns the series at the same index after removing a value"
        series [series! port! bitset! map! none!]
        /part "Removes a number of values, or values up to the given series index"
            length [number! series! char!]
        /key "Removes a key in a map"
            key-arg [scalar! any-string! any-word! binary! block!]
        return: [series! port! bitset! map! none!]
    ])spec"},
    {ActionId::Reverse, "reverse", entry<&reverse>, R"spec([
        "Reverses the order of values in a series"
        series [series! port! pair! tuple! any-point!]
        /part "Limits to a given length or position"
            length [number! series!]
        /skip "Treat the series as fixed size records"
            size [integer!]
        return: [series! port! pair! tuple! any-point!]
    ])spec"},
    {ActionId::Select, "select", entry<&select>, R"spec([
        "Finds a value in a series and returns the next value, or none"
        series [series! any-object! map! none!]
        value [any-type!]
        /part "Limit the length of the search"
            length [number! series!]
        /only "Treat a series search value as a single value"
        /case "Perform a case-sensitive search"
        /same "Use same? as comparator"
        /any "Use * and ? wildcards in string searches"
        /with "Use custom wildcards in place of * and ?"
            wild [string!]
        /skip "Treat the series as fixed size records"
            size [integer!]
        /last "Find the last occurrence of value, from the tail"
        /reverse "Find the last occurrence of value, from the current index"
    ])spec"},
    {ActionId::Sort, "sort", entry<&sort>, R"spec([
        "Sorts a series (modified); default sort order is ascending"
        series [series! port!]
        /case "Perform a case-sensitive sort"
        /skip "Treat the series as fixed size records"
            size [integer!]
        /compare "Comparator offset, block or function"
            comparator [integer! block! any-function!]
        /part "Sort only part of a series"
            length [number! series!]
        /all "Compare all fields"
        /reverse "Reverse sort order"
        /stable "Stable sorting"
        return: [series! port!]
    ])spec"},
    {ActionId::Skip, "skip", entry<&skip>, R"spec([
        "Returns the series relative to the current index"
        series [series! port!]
        offset [integer! pair!]
        return: [series! port!]
    ])spec"},
    {ActionId::Swap, "swap", entry<&swap>, R"spec([
        "Swaps the values at the current index of two series"
        series1 [series! port!]
        series2 [series! port!]
        return: [series! port!]
    ])spec"},
    {ActionId::Tail, "tail", entry<&tail>, R"spec([
        "Returns a series at the index after its last value"
        series [series! port!]
        return: [series! port!]
    ])spec"},
    {ActionId::TailQ, "tail?", entry<&tail_q>, R"spec([
        "Returns true if a series is past its last value"
        series [series! port!]
        return: [logic!]
    ])spec"},
    {ActionId::Take, "take", entry<&take>, R"spec([
        "Removes and returns one or more values from a series"
        series [series! port! none!]
        /part "Specifies a length or end position"
            length [number! series!]
        /deep "Copy nested values"
        /last "Take it from the tail end"
    ])spec"},
    {ActionId::Trim, "trim", entry<&trim>, R"spec([
        "Removes space from a string or none from a block"
        series [series! port!]
        /head "Removes only from the head"
        /tail "Removes only from the tail"
        /auto "Auto indents lines relative to first line"
        /lines "Removes all line breaks and extra spaces"
        /all "Removes all whitespace"
        /with "Same as /all, but removes the given characters"
            str [char! string! binary! integer!]
        return: [series! port!]
    ])spec"},
    {ActionId::Create, "create", entry<&create>, R"spec([
        "Sends a port a create request"
        port [port! file! url! block!]
    ])spec"},
    {ActionId::Close, "close", entry<&close>, R"spec([
        "Closes a port"
        port [port!]
    ])spec"},
    {ActionId::Delete, "delete", entry<&delete_>, R"spec([
        "Deletes the specified file or empty folder"
        file [port! file! url!]
    ])spec"},
    {ActionId::Modify, "modify", entry<&modify>, R"spec([
        "Changes the attributes of a value; returns the value"
        target [object! series! bitset!]
        field [word!]
        value [any-type!]
        /case "Perform a case-sensitive lookup"
    ])spec"},
    {ActionId::Open, "open", entry<&open>, R"spec([
        "Opens a port; makes a new port from a spec if necessary"
        port [port! file! url! block!]
        /new "Create a new file or port"
        /read "Open for read access"
        /write "Open for write access"
        /seek "Optimize for random access"
        /allow "Specify access rights"
            access [block!]
    ])spec"},
    {ActionId::OpenQ, "open?", entry<&open_q>, R"spec([
        "Returns true if the port is open"
        port [port!]
        return: [logic!]
    ])spec"},
    {ActionId::Query, "query", entry<&query>, R"spec([
        "Returns information about a file or port"
        target [port! file! url!]
    ])spec"},
    {ActionId::Read, "read", entry<&read>, R"spec([
        "Reads from a file, URL or other port"
        source [file! url! port!]
        /part "Partial read of a given number of units"
            length [number!]
        /seek "Read from a specific position"
            index [number!]
        /binary "Preserves the contents exactly"
        /lines "Convert to a block of strings"
        /info "Return the response information with the contents"
        /as "Read with the specified encoding"
            encoding [word!]
    ])spec"},
    {ActionId::Rename, "rename", entry<&rename>, R"spec([
        "Renames a file, URL or port"
        from [port! file! url!]
        to [port! file! url!]
    ])spec"},
    {ActionId::Update, "update", entry<&update>, R"spec([
        "Updates external and internal states of a port"
        port [port!]
    ])spec"},
    {ActionId::Write, "write", entry<&write>, R"spec([
        "Writes to a file, URL or other port"
        destination [file! url! port!]
        data [any-type!]
        /binary "Preserves the contents exactly"
        /lines "Write each value in a block as a separate line"
        /info "Return the response information"
        /append "Write data at the end of the file"
        /part "Partial write of a given number of units"
            length [number!]
        /seek "Write at a specific position"
            index [number!]
        /allow "Specify protection attributes"
            access [block!]
        /as "Write with the specified encoding"
            encoding [word!]
    ])spec"},
};

// Each action number is taken by exactly one row.
constexpr bool each_number_once() {
    // One flag per number. Index 0 is unused, so numbers 1 to kActionCount index the array
    // directly.
    bool taken[kActionCount + 1] = {};
    for (const ActionDef& a : kActions) {
        const int n = static_cast<int>(a.id);
        // A number of 0, a number above the count, or a repeat makes the check fail.
        if (n < 1 || n > kActionCount || taken[n]) return false;
        taken[n] = true;
    }
    // With distinct in-range numbers, exactly kActionCount rows means every number from 1 to
    // kActionCount has a row.
    return std::size(kActions) == kActionCount;
}
// Evaluated at compile time, so a duplicate or missing action number fails the build.
static_assert(each_number_once());

// A linear search over the rows. The fallback to the first row is never reached for a listed
// number, because each number has a row.
constexpr const ActionDef& def(ActionId id) {
    for (const ActionDef& a : kActions)
        if (a.id == id) return a;
    return kActions[0];
}

// The entries by action number minus 1. Every slot is null until init runs, and the reserved slot
// stays null afterwards.
Entry g_table[kActionCount];

}  // namespace

// Call init first; before that, every entry in the table is null.
const Entry* table() { return g_table; }
// This comes from the entry's signature, not from the spec. The reserved number answers 0.
int32_t refinement_count(ActionId action) { return def(action).entry.refinements; }

// Numbers start at 1, so number n goes into index n - 1. The rows may appear in any order.
void init() {
    for (const ActionDef& a : kActions) g_table[static_cast<int>(a.id) - 1] = a.entry.fn;
}

// Only rows with a spec become language words, so path-access, value-compare and the reserved
// number get none. Each definition carries the word, its spec text and the action number.
std::vector<boot_definitions::Definition> definitions() {
    std::vector<boot_definitions::Definition> rows;
    for (const ActionDef& a : kActions)
        if (a.spec) rows.push_back({a.word, a.spec, static_cast<int32_t>(a.id)});
    return rows;
}

}  // namespace nuv::actions

namespace nuv {
// Answers the empty word for the reserved number.
const char* action_word(ActionId a) { return actions::def(a).word; }
}  // namespace nuv
