#include "library/reactivity.h"

#include <algorithm>
#include <cstring>

#include "runtime/collector.h"
#include "runtime/compare.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/routines.h"
#include "runtime/evaluator/trace.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/watch.h"

namespace nuv::reactivity {

namespace {

using T = TypeId;

// The check function bound at start-up (its info node; 0 once the collector found it dead, when
// watched? answers true for every object) and the field of its object its body reads the
// relations from. Held weakly: while the function lives, its body keeps the object alive.
NodeId g_check = 0;
NodeId g_relations_ctx = 0;
int32_t g_relations_index = -1;
// The indexes of the fields check and debug? in that object (a field keeps its index while its
// object lives).
int32_t g_check_index = -1, g_debug_index = -1;
// The field check's own word, bound there: the direct check's frame is named by it, as the
// handler's path call names its frame.
Cell g_check_name{};
// The global word `system`, and the words on the path to check with the field index each was
// last found at (tried first: a field keeps its index while its object lives).
Cell g_system;
Cell g_reactivity{};
int32_t g_reactivity_hint = 0;

void forget_found();

void forget_check() {
    if (g_check && !collector::is_marked(g_check)) g_check = 0;
    forget_found();
}

// The field the word names in the object as a path reads it (object::read_field, the field at
// index *hint tried first), or nullptr when the value is no object or the field is missing or
// unset. No allocation.
const Cell* field_of(const Cell* object, const Cell& word, int32_t* hint) {
    if (!object || !cell::is(object, T::Object)) return nullptr;
    return object::read_field(object, &word, hint);
}

// An unbound word of the name, which read_field looks up by name.
Cell name_word(const char* name) {
    return Cell{static_cast<uint32_t>(T::Word), 0, symbol::make_cstr(name), word::kNoIndex};
}

// A copy of the global's value, or a blank cell (no object) when the word has none.
Cell global_or_blank(const char* name) {
    const Cell* held = context::global_slot(symbol::make_cstr(name));
    return held ? *held : Cell{};
}

// Where system/reactivity was last found: the system object's context and the field's index in
// it (a field keeps its index while its object lives), so that the usual look is two compares.
NodeId g_system_ctx = 0;
int32_t g_system_index = -1;
// The epoch at which system/reactivity was last found to be the object start-up found, when a
// write to the global `system` (its slot watched) or into the system object's fields (its
// context speculated on) moves the epoch: while the epoch holds, so does that finding. 0: none.
uint64_t g_found_epoch = 0;

// Whether the global word `system` still holds an object whose field `reactivity` holds the
// object start-up found. No allocation.
bool reactivity_found() {
    if (g_found_epoch == watch::g_epoch) return true;
    const Cell* system = word::slot(&g_system);
    if (!system || !cell::is(system, T::Object)) return false;
    const NodeId ctx = object::context_of(system);
    const Cell* reactivity = nullptr;
    if (ctx == g_system_ctx) {
        reactivity = object::field_at(context::cell_of(ctx), g_system_index);
    } else {
        reactivity = field_of(system, g_reactivity, &g_reactivity_hint);
        if (reactivity) {
            g_system_ctx = ctx;
            g_system_index = g_reactivity_hint;
        }
    }
    if (!reactivity || !cell::is(reactivity, T::Object) || object::context_of(reactivity) != g_relations_ctx)
        return false;
    if ((context::cell_of(ctx)->header & context::kSpeculated) && g_system.w1 == context::g_global_node &&
        watch::slot_watched(static_cast<int32_t>(g_system.w3)))
        g_found_epoch = watch::g_epoch;
    return true;
}

// Whether system/reactivity/debug? (in the object's fields) is none or false: no trace to print.
bool debug_off(const Cell* fields) {
    const Cell* debug = object::field_at(fields, g_debug_index);
    return debug && (cell::is(debug, T::None) || (cell::is(debug, T::Logic) && !logic::get(debug)));
}

// watched?, the long way: read system/reactivity's fields and search the relations. `relations`
// receives the relations block when the answer rests on it (else it is left as it is).
bool watched_searched(const Cell& reactor, Cell* relations) {
    const Cell* const fields = context::cell_of(g_relations_ctx);
    const Cell* check = object::field_at(fields, g_check_index);
    if (!check || !cell::is(check, T::Function) || function::info_node(check) != g_check) return true;
    if (!debug_off(fields)) return true;
    const Cell held_relations = *context::values_at(g_relations_ctx, g_relations_index);
    if (!cell::is(&held_relations, T::Block)) return true;
    *relations = held_relations;
    // find/same/skip relations reactor 4, its search spelled out: from the head, a record at a time
    const NodeId node = cell::node(&held_relations);
    // (an object is the same as the reactor when it is of its context; another type is asked)
    for (int32_t i = std::max(cell::head(&held_relations), 0), n = block::count(node); i < n; i += 4) {
        const Cell* const held = block::raw_cells(node) + i;
        if (cell::is(held, T::Object) ? held->w1 == reactor.w1
                                      : compare::values_equal(*held, reactor, CompareOp::Same))
            return true;
    }
    return false;
}

// The answers watched? last gave for two objects' contexts, and the epoch they hold at. The
// reactivity object's fields are speculated on (a write into them moves the epoch) and the
// relations block they answered from is watched (so is a write into its cells), so while the
// epoch stays, only the way from `system` to that object is left to look at.
struct Answer {
    NodeId ctx = 0;
    bool watched = false;
};
struct Answers {
    uint64_t epoch = 0;
    NodeId relations = 0;
    uint64_t watch = 0;
    Answer last[2];
    uint32_t next = 0;
};
Answers g_answers;

void forget_answers() {
    if (g_answers.relations) watch::unwatch_series(g_answers.relations, g_answers.watch);
    g_answers = Answers{};
}

// watched? past its kept answers: the answer searched, and kept when the epoch can vouch for it.
[[gnu::noinline]] bool watched_answered(const Cell& reactor) {
    const NodeId ctx = reactor.w1;
    Cell relations{};
    const bool answer = watched_searched(reactor, &relations);
    if (!cell::is(&relations, T::Block) || !(context::cell_of(g_relations_ctx)->header & context::kSpeculated))
        return answer;
    // a moved epoch may stand for a collection, after which the node may be another series'
    const NodeId node = cell::node(&relations);
    if (node != g_answers.relations || g_answers.epoch != watch::g_epoch) {
        forget_answers();
        g_answers.relations = node;
        g_answers.watch = watch::watch_series(node);
        g_answers.epoch = watch::g_epoch;
    }
    g_answers.last[g_answers.next] = Answer{ctx, answer};
    g_answers.next ^= 1;
    return answer;
}

// A collection may hand the nodes of a dead system object or reactor to others: where
// system/reactivity was found and the kept answers are dropped, to be found again.
void forget_found() {
    g_system_ctx = 0;
    g_found_epoch = 0;
    for (Answer& a : g_answers.last) a = Answer{};
}

// watched?: reactor [any-type!]. False only when a change of the reactor has nothing to do:
// system/reactivity/debug? is none or false (no trace to print), system/reactivity/check is
// still the function bound at start-up, the relations it reads are a block, and find/same/skip
// over it by 4 does not find the reactor (check/only would find no relation). True otherwise,
// the caller then tracing and calling check as it always did. system/reactivity must still be
// the object start-up found, whose fields are then read by their indexes; `found` is what
// reactivity_found answers.
bool watched(const Cell& reactor, bool found) {
    if (!g_check || !cell::is(&reactor, T::Object) || !found) return true;
    if (g_answers.epoch == watch::g_epoch && g_answers.relations) {
        for (const Answer& a : g_answers.last)
            if (a.ctx == reactor.w1) return a.watched;
    }
    return watched_answered(reactor);
}

// The context of the object the quiet test last found watched, whose handler it then let run: the
// handler's first step asks watched? of it again, with nothing run in between. A true answer
// only sends the handler the long way, so one left over is harmless.
NodeId g_found_watched = 0;

uint64_t watched_entry(const uint64_t* args) {
    const Cell* reactor = routines::arg_cell(args[0]);
    if (g_found_watched && cell::is(reactor, T::Object) && reactor->w1 == g_found_watched) {
        g_found_watched = 0;
        return 1;
    }
    return watched(*reactor, reactivity_found()) ? 1 : 0;
}

// reactor!'s change handler as the start-up made it: the spec node the handlers of the objects
// made from it share (0 while none is known, or once the collector found it dead), and the
// values its body `if watched? self [...]` calls: the `if` native and the watched? routine.
NodeId g_handler_spec = 0;
Cell g_if{}, g_watched{};
SymId g_self = 0;

// The cells of a body block from its head on.
const Cell* body_cells(const Cell& body) {
    return block::raw_cells(cell::node(&body)) + std::max(cell::head(&body), 0);
}

// The four cells of a handler's body when they read `if watched? self [...]`, else nullptr.
const Cell* handler_body(const Cell* handler) {
    const Cell body = function::body_of(handler);
    if (!cell::is(&body, T::Block)) return nullptr;
    if (block::count(cell::node(&body)) - std::max(cell::head(&body), 0) != 4) return nullptr;
    const Cell* const c = body_cells(body);
    const bool shaped = cell::is(c, T::Word) && cell::is(c + 1, T::Word) && cell::is(c + 2, T::Word) &&
                        cell::is(c + 3, T::Block);
    return shaped ? c : nullptr;
}

// Whether the word's slot holds the same value as `held` (bit for bit).
bool holds(const Cell* word, const Cell& held) {
    const Cell* slot = context::plain_slot(word);
    return slot && std::memcmp(slot, &held, sizeof(Cell)) == 0;
}

// Whether a write into the word's value moves the watch epoch (a global slot, now watched, or a
// value of a context compiled units speculate on).
bool write_moves_epoch(const Cell& word) {
    if (word.w1 == context::g_global_node && word.w1 != 0 && word.w3 != word::kNoIndex) {
        watch::watch_slot(static_cast<int32_t>(word.w3));
        return true;
    }
    return word.w1 != 0 && (context::cell_of(word.w1)->header & context::kSpeculated);
}

// The handlers the quiet test last found with reactor!'s body, `if` and watched? (their info
// node and body cell), and the epoch they were found at. The body's series is watched while it is
// held here and the two words' values sit where a write moves the epoch, so the finding holds
// while the epoch does (a collection moves it, before a node can be reused). So does whether the
// body's `if` block is as made (check_directly), once its block and the two paths in it are
// watched too.
struct Shaped {
    NodeId info = 0;
    Cell body{};
    uint64_t watch = 0;
    uint64_t epoch = 0;
    Cell self{};  // the body's third cell, the word `self`
    int8_t direct = -1;  // whether the `if` block is as made; -1 while not looked at
    NodeId parts[3] = {};  // the `if` block's series and its paths', watched when it is
    uint64_t part_watches[3] = {};
};
Shaped g_shaped[2];
uint32_t g_shaped_next = 0;
uint64_t g_shape_checks = 0;
uint64_t g_direct_checks = 0;

// The entry's series watched no more, and the entry empty.
void release(Shaped& s) {
    if (s.info) watch::unwatch_series(cell::node(&s.body), s.watch);
    for (int k = 0; k < 3; k++)
        if (s.parts[k]) watch::unwatch_series(s.parts[k], s.part_watches[k]);
    s = Shaped{};
}

void forget_shaped() {
    for (Shaped& s : g_shaped) release(s);
}

// The handler's `self` word (its body's third cell) into *self when the body reads
// `if watched? self [...]` with `if` and watched? still the values start-up found, else false; a
// finding the epoch still holds is taken without a look at the body. *kept: the entry that holds
// the finding, or nullptr when none does.
bool shaped_self(const Cell* handler, Cell* self, Shaped** kept) {
    const NodeId info = function::info_node(handler);
    const Cell body = *function::info(handler, function::Info::Body);
    *kept = nullptr;
    for (Shaped& s : g_shaped)
        if (s.info == info && s.epoch == watch::g_epoch && std::memcmp(&s.body, &body, sizeof(Cell)) == 0) {
            *self = s.self;
            *kept = &s;
            return true;
        }
    g_shape_checks++;
    const Cell* const c = handler_body(handler);
    if (!c || !holds(c, g_if) || !holds(c + 1, g_watched)) return false;
    *self = c[2];
    if (!write_moves_epoch(c[0]) || !write_moves_epoch(c[1])) return true;
    Shaped* slot = &g_shaped[g_shaped_next];
    for (Shaped& s : g_shaped) slot = s.info == info ? &s : slot;
    if (slot == &g_shaped[g_shaped_next]) g_shaped_next = (g_shaped_next + 1) % 2;
    release(*slot);
    *slot = Shaped{info, body, watch::watch_series(cell::node(&body)), 0, *self};
    slot->epoch = watch::g_epoch;
    *kept = slot;
    return true;
}

// The names reactor!'s handler reads under its `if watched? self`, by canonical symbol.
struct Names {
    SymId reactivity = 0, debug = 0, check = 0, only = 0;
};
Names g_names;

// Whether the cell is a path of the global word `system` and then the words of `names` (by
// canonical symbol), as many as it has.
bool system_path(const Cell& path, std::initializer_list<SymId> names) {
    if (!cell::is(&path, T::Path)) return false;
    const NodeId node = cell::node(&path);
    const int32_t head = std::max(cell::head(&path), 0);
    if (block::count(node) - head != static_cast<int32_t>(names.size()) + 1) return false;
    const Cell* c = block::raw_cells(node) + head;
    if (!cell::is(c, T::Word) || c->w1 != g_system.w1 || c->w3 != g_system.w3) return false;
    for (const SymId name : names)
        if (!cell::is(++c, T::Word) || (c->w2 != name && symbol::resolve(c->w2) != name)) return false;
    return true;
}

// Whether what reactor!'s handler does for a watched object is its body as made: its `if`
// block reads `if system/reactivity/debug? [...] system/reactivity/check/only self word`, with
// `if` still the native, `system` the global word, `self` the body's own and `word` the
// handler's first argument. Given the body's cells (handler_body).
bool checks_as_made(const Cell* handler, const Cell* body) {
    const Cell& block = body[3];
    if (block::count(cell::node(&block)) - std::max(cell::head(&block), 0) != 6) return false;
    const Cell* const c = body_cells(block);
    const Cell& self = body[2];
    return cell::is(c, T::Word) && holds(c, g_if) &&
           system_path(c[1], {g_names.reactivity, g_names.debug}) && cell::is(c + 2, T::Block) &&
           system_path(c[3], {g_names.reactivity, g_names.check, g_names.only}) && cell::is(c + 4, T::Word) &&
           c[4].w1 == self.w1 && c[4].w2 == self.w2 && c[4].w3 == self.w3 && cell::is(c + 5, T::Word) &&
           c[5].w1 == function::context_of(handler) && c[5].w3 == 0;
}

// Whether the handler's body is as made for check_directly: taken from the entry that keeps its
// shape while the epoch holds, else looked at (and kept there, its parts watched, when it is).
bool direct_shape(const Cell* handler, Shaped* kept) {
    if (kept && kept->direct >= 0) return kept->direct;
    const Cell* const body = handler_body(handler);
    const bool direct = body && checks_as_made(handler, body);
    if (!kept) return direct;
    if (direct) {
        // the block's `if`, its paths and the block itself, where a write moves the epoch
        const Cell* const c = body_cells(body[3]);
        if (!write_moves_epoch(c[0])) return true;
        const NodeId parts[3] = {cell::node(&body[3]), cell::node(&c[1]), cell::node(&c[3])};
        for (int k = 0; k < 3; k++) {
            kept->parts[k] = parts[k];
            kept->part_watches[k] = watch::watch_series(parts[k]);
        }
    }
    kept->direct = direct ? 1 : 0;
    kept->epoch = watch::g_epoch;
    return direct;
}

// The handler's work for a watched object, done here, system/reactivity being the object
// start-up found: system/reactivity/check/only called with the object and the word the handler
// is told, under a frame named by the field `check` as the handler's call names it. False, with
// nothing done, when the handler's body is not as made, debug? asks for a trace or check is not
// the function start-up found.
bool check_directly(const Cell* handler, const Cell* object, const Cell* word, Shaped* kept) {
    if (!direct_shape(handler, kept)) return false;
    const Cell* const fields = context::cell_of(g_relations_ctx);
    if (!debug_off(fields)) return false;
    const Cell check = *object::field_at(fields, g_check_index);
    if (!cell::is(&check, T::Function) || function::info_node(&check) != g_check) return false;
    Cell values[3] = {*object, {}, object::told_word(object, word)};
    logic::set(&values[1], true);
    g_direct_checks++;
    stack::Mark mark;
    interp::call_as(&check, &g_check_name, values, 3);
    mark.restore();
    return true;
}

// The handlers and objects the quiet test last passed on to watched?, with the entry that keeps
// the handler's shape, for a handler whose `self` is bound to the object with no slot of its
// own. While that entry holds (for the same handler, at the epoch, its body as it was), the
// handler's spec, shape and `self` are as they were then: find_handler empties the shape
// entries these point at (their `info` then names no handler) before it takes another spec.
struct Passed {
    NodeId info = 0;
    NodeId ctx = 0;
    Shaped* kept = nullptr;
};
Passed g_passed[2];
uint32_t g_passed_next = 0;

// The entry kept for the handler's shape when the quiet test passed this handler and object
// before and nothing it looked at has changed since, else nullptr.
Shaped* passed_before(const Cell* handler, NodeId ctx) {
    const NodeId info = function::info_node(handler);
    for (const Passed& p : g_passed) {
        if (p.info != info || p.ctx != ctx) continue;
        const Shaped* const s = p.kept;
        const Cell* const body = function::info(handler, function::Info::Body);
        if (s->info == info && s->epoch == watch::g_epoch && std::memcmp(&s->body, body, sizeof(Cell)) == 0)
            return p.kept;
    }
    return nullptr;
}

// The quiet test of object::fire_on_change: a change of a reactor no relation has as its source,
// with no trace to print, calls a handler that would only find watched? false. True when the
// handler is reactor!'s as made (its spec, its body's `if` and watched? still those values and
// `self` the object itself), watched? answers false, no trace runs and the frames the call takes
// fit (else the call is made, and raises what it raises). For a watched object, when the rest
// of the body is as made too, the test makes the call of check the handler would make (and
// answers true) instead of letting the handler run.
bool quiet_change(const Cell* handler, const Cell* object, const Cell* word) {
    if (!g_handler_spec || trace::active()) return false;
    if (frames::g_frames.end - frames::g_frames.top < 16 || stack::g_args.end - stack::g_args.top < 64) return false;
    const NodeId ctx = object::context_of(object);
    Shaped* kept = passed_before(handler, ctx);
    if (!kept) {
        if (function::spec_node(handler) != g_handler_spec) return false;
        Cell self_word;
        if (!shaped_self(handler, &self_word, &kept)) return false;
        if (self_word.w1 != ctx) return false;
        if (self_word.w3 == word::kNoIndex) {
            if (symbol::resolve(self_word.w2) != g_self) return false;
            if (kept) g_passed[g_passed_next++ % 2] = Passed{function::info_node(handler), ctx, kept};
        } else {
            const Cell* self = context::plain_slot(&self_word);
            if (!self || !cell::is(self, T::Object) || object::context_of(self) != ctx) return false;
        }
    }
    const bool found = reactivity_found();
    if (!watched(*object, found)) return true;
    if (found && check_directly(handler, object, word, kept)) return true;
    g_found_watched = ctx;
    return false;
}

void forget_handler() {
    if (g_handler_spec && !collector::is_marked(g_handler_spec)) g_handler_spec = 0;
}

// Takes reactor!'s change handler for the quiet test, once its body is bound to watched?.
void find_handler() {
    g_handler_spec = 0;
    forget_shaped();
    const Cell reactor = global_or_blank("reactor!");
    int32_t hint = 0;
    const Cell* held = field_of(&reactor, name_word("on-change*"), &hint);
    if (!held || !cell::is(held, T::Function)) return;
    const Cell handler = *held;
    const Cell* const c = handler_body(&handler);
    if (!c) return;
    const Cell* if_slot = context::plain_slot(c);
    const Cell* watched_slot = context::plain_slot(c + 1);
    if (!if_slot || !cell::is(if_slot, T::Native) || !watched_slot || !cell::is(watched_slot, T::Routine)) return;
    g_if = *if_slot;
    g_watched = *watched_slot;
    g_self = symbol::resolve(symbol::make_cstr("self"));
    g_names = Names{symbol::resolve(symbol::make_cstr("reactivity")), symbol::resolve(symbol::make_cstr("debug?")),
                    symbol::resolve(symbol::make_cstr("check")), symbol::resolve(symbol::make_cstr("only"))};
    g_handler_spec = function::spec_node(&handler);
    static bool hooked = false;
    if (!hooked) collector::add_purge_hook(forget_handler);
    hooked = true;
    object::set_quiet_change(quiet_change);
}

constexpr routines::Field kRoutines[] = {
    {"watched?", R"("Internal Use Only" reactor [any-type!] return: [logic!])", watched_entry,
     routines::kLogicResult},
};

// The function in the object's field; internal not-done when there is none.
Cell function_field(const Cell* object, const char* name) {
    int32_t hint = 0;
    const Cell* held = field_of(object, name_word(name), &hint);
    if (!held || !cell::is(held, T::Function)) fire(Err::NotDone);
    return *held;
}


}  // namespace

void find_check() {
    g_system = *word::make_global("system");
    g_reactivity = name_word("reactivity");
    // Copies of the objects' cells: interning a field's name may allocate, so no pointer into
    // a context's values is kept across one.
    const Cell* found = field_of(word::slot(&g_system), g_reactivity, &g_reactivity_hint);
    if (!found || !cell::is(found, T::Object)) fire(Err::NotDone);
    const Cell reactivity = *found;
    const int32_t relations = object::find_symbol(&reactivity, symbol::make_cstr("relations"));
    const int32_t check_index = object::find_symbol(&reactivity, symbol::make_cstr("check"));
    const int32_t debug_index = object::find_symbol(&reactivity, symbol::make_cstr("debug?"));
    if (relations < 0 || check_index < 0 || debug_index < 0) fire(Err::NotDone);
    const Cell check = function_field(&reactivity, "check");
    g_check = function::info_node(&check);
    g_relations_ctx = object::context_of(&reactivity);
    g_relations_index = relations;
    g_check_index = check_index;
    g_check_name = *context::word_at(g_relations_ctx, check_index);
    cell::set_header(&g_check_name, T::Word);
    g_debug_index = debug_index;
    g_system_ctx = 0;
    g_found_epoch = 0;
    g_answers = Answers{};
    // a write into the object's fields moves the epoch, on which watched?'s answers rest; so
    // does a write to `system` or into the system object's fields, on which reactivity_found's
    if (const Cell* system = word::slot(&g_system); cell::is(system, T::Object)) {
        context::speculate_on(object::context_of(system));
        if (g_system.w1 == context::g_global_node) watch::watch_slot(static_cast<int32_t>(g_system.w3));
    }
    context::speculate_on(g_relations_ctx);
    static bool hooked = false;
    if (!hooked) collector::add_purge_hook(forget_check);
    hooked = true;
    find_handler();
}

NodeId bound_check() { return g_check; }

uint64_t shape_checks() { return g_shape_checks; }

uint64_t direct_checks() { return g_direct_checks; }

void bind_routines() {
    find_check();
    const Cell reactor = global_or_blank("reactor!");
    const Cell deep = global_or_blank("deep-reactor!");
    const Cell functions[] = {function_field(&reactor, "on-change*"), function_field(&deep, "on-change*"),
                              function_field(&deep, "on-deep-change*")};
    routines::bind_bodies(kRoutines, functions, true);
    find_handler();
}

}  // namespace nuv::reactivity
