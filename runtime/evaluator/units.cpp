// Compiled units. A unit is built from a block's cells as the interpreter would read them at that
// moment: each expression becomes a step (a constant, a word read, a set-word, a call of a global
// callable with its argument steps, if and either with their literal branches inline, a paren
// inline) followed by its operator steps. A step that the unit does not compile (paths, words
// whose value is not known to be plain, calls the interpreter makes specially) is the
// interpreter's own expression at that position.
//
// Every step leaves the stack, the frames, the code positions and the pending exit exactly as
// the interpreter's step does. After each step that may have run code the unit checks that it
// still holds (the epoch, the index reached): if not, the rest of the step's work and of its
// block goes to the interpreter's pieces (operators, argument fetching, the block loop), which
// read the cells as they now stand.
#include "runtime/evaluator/units.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/interp_parts.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/routines.h"
#include "runtime/evaluator/trace.h"
#include "runtime/evaluator/truth.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/watch.h"

namespace nuv::units {

bool g_on = true;
NodeId g_pure_hints[kPureHints];
NodeId g_interpreted_hints[kPureHints];

namespace {

using T = TypeId;
namespace P = interp::parts;

Settings g_settings{};
Counters g_counters{};

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// ---- Units ----

enum class Kind : uint8_t {
    Const,    // the value pushed as it stands
    LitWord,  // pushed as a word!
    GetWord,  // the word's value pushed, unset allowed
    Word,     // the word's value read each time: pushed when plain, else the interpreter's expression
    Generic,  // the interpreter's expression
    Paren,    // a sequence run for its value
    SetWord,  // the value step, then the word set
    Call,     // a global callable called with its argument steps
    Branch,   // if or either with their branches
};

// Where a pure step reads an operand, chosen when the unit is built.
enum class Src : uint8_t {
    Const,   // the cell itself
    Local,   // a word of the unit's local context: its slot in the running call's values
    Global,  // a word of the global context: its slot in the global values
    Word,    // any other bound word, read where that needs no lookup
    Field,   // a path `word/word`: the field of the object the word refers to
};

struct Operand {
    Src src;
    int32_t index;  // Local, Global: the word's slot
    Cell cell;      // Const: the value; else the word (Field: the path's first)
    Cell field{};   // Field: the path's second word
    mutable int32_t hint = 0;  // Field: the slot it was found at last
};

// What a pure step computes, chosen when the unit is built.
enum class Form : uint8_t {
    Value,  // its operand's value
    One,    // one operator over its operand and a second one
    Chain,  // several operators, strictly left to right (PureOp)
};

// The commonest pure steps, run by code of their own when their values are integers: a local
// alone, and a local and an integer constant under one operator (a count, a step, a test).
enum class Shape : uint8_t {
    Any,       // the general reading of the form
    Local,     // Value: a local
    LocalInt,  // One: a local, then an integer constant; the operator computes integers
};

struct Step {
    mutable Kind kind;  // a pure step that missed becomes Generic
    bool prefix;       // no operators after the value
    bool check_after;  // a bound word at `end`: the interpreter applies it if it now refers to an op
    NodeId node;       // the series the step reads
    int32_t at;        // the value's index
    int32_t value_end; // the index after the value
    int32_t end;       // the index after the value and its operators
    Cell cell;         // Const: the value; the word kinds: the word
    int32_t child;     // SetWord: the value step; Paren: the sequence; Call, Branch: the call
    int32_t ops_from;  // operator steps, in `infixes`
    int32_t ops_count;
    // Only reads and computes: a constant or a word, then operators computed in place over
    // constants and words. Such a step runs with no frame when every value is of a type its
    // operators compute, which is when the interpreter makes no call either. Cleared the first
    // time that fails: the step is then the interpreter's expression.
    mutable bool pure = false;
    Form form = Form::Value;  // a pure step's: its first operand, then
    Shape shape = Shape::Any;
    Operand left{};
    interp::parts::Fast fast = interp::parts::Fast::None;  // One: the operator
    uint64_t left_types = 0;  // the number types it computes on each side
    uint64_t right_types = 0;
    Operand right{};          // One: its second operand
    int32_t pure_from = 0;    // Chain: the operators, in `pure_ops`
    Cell after{};             // check_after: the word at `end`
    bool field = false;       // a path `word/word` (Generic): pure when read as a field
};

// An operator of a pure step, with what it computes in place and its right operand.
struct PureOp {
    interp::parts::Fast fast;
    uint64_t left;     // the number types computed on each side
    uint64_t right_types;
    Operand right;
};

// An argument step of a call, with what its spec entry takes.
struct Step;
struct Arg {
    int32_t step;
    uint64_t takes;  // bit t: type id t (ids below 64) is taken
    bool checked;    // a constant the argument takes: no check when it runs
    // Resolved once the unit is built: the step, and whether it is a local integer under +, -
    // or * with an integer constant, whose integer result the argument takes.
    const Step* s = nullptr;
    bool int_step = false;
    bool global_step = false;  // a word of the global context, read alone
};

struct Unit;
struct Call {
    Cell callee;
    Cell name;  // the word that named it in the code
    T type;     // Function, Native, Action or Routine (an op: what it wraps)
    interp::parts::Fast fast;
    uint8_t flags;
    natives::Entry native_entry;
    actions::Entry action_entry;
    mutable NodeId compiled;  // the compiled spec, once the callee has one (0 before)
    bool waits_spec;          // with the compiled spec, the call would be computed in place
    uint32_t frame_header;    // the header of the frame the call pushes (0: the name does not fit one)
    uint32_t frame_flag;      // its interpreter flag: none in boot code
    std::vector<Cell> spec;   // what it holds: the spec word and typeset of each entry
    int32_t total;       // its entries, in cells
    int32_t refinements; // refinement entries
    int32_t args_from;   // leading arguments, in `args`
    int32_t arg_count;
    Cell body;           // a function's body
    NodeId ctx;          // a function's context
    NodeId words;        // its word block
    int32_t branches[2]; // Branch: the sequences of literal branch blocks, or -1
    uint64_t fast_left;  // operators computed in place: the number types each side takes
    uint64_t fast_right;
    bool quick_exit;     // return with a pure argument, or exit
    bool pure_branch;    // Branch: a pure condition, then literal blocks the native takes
    bool literal_branches = false;  // Branch: literal blocks the native takes after the condition
    Cell blocks[2];      // pure_branch: those blocks
    const Step* condition = nullptr;  // Branch: its condition (resolved once the unit is built)
    bool logic_condition = false;     // that is one comparison, whose logic! is made in place
    // A function's: its body's unit as last found holding, while no unit has been dropped
    // since (body_gen is g_dropped then).
    mutable Unit* body_unit = nullptr;
    mutable uint64_t body_gen = 0;
    bool pure_args;      // every argument is pure (constants included)
    bool plain = false;  // its spec has its leading arguments only
};

struct Infix {
    int32_t at;   // the operator word's index
    int32_t end;  // the index after its right operand
    int32_t call; // the operator's call (one argument step: the right operand)
};

struct Sequence {
    NodeId node;
    int32_t head;
    int32_t end;                 // the block's tail index
    std::vector<int32_t> steps;  // the expressions in order; empty: the block is empty from head
    int32_t lone_pure = -1;      // the one step of a block that is a single pure expression
    mutable bool all_pure = false;  // every step is pure, or a set-word of a pure value (until one misses)
    int32_t lone_exit = -1;      // the one step of a block that is `return` of a pure value, or `exit`
};

struct Watched {
    NodeId node;
    uint64_t stamp;
    std::vector<Cell> snapshot;  // verify mode
};

struct Speculation {
    int32_t index;  // global slot, or the slot of the speculated context `library`
    Cell value;
    NodeId library = 0;
};

// ---- Flat code ----

// The steps of a unit laid out in the order they run, so that function calls, branches and
// parens run in one loop with no C++ call of their own. A step the flat code does not lay out is
// the tree runner's (Tree), and any op that may run code is followed by the check that the unit
// still holds; where it does not, the open constructs are finished by the interpreter's pieces.
// Every op that may reach an observation point first writes the index of the expression it
// belongs to (`at`) into the current code cell, which is its sequence's own.
enum class Op : uint8_t {
    Pure,        // a: step of a sequence, pure: computed in place, else the tree runner's
    SetPure,     // a: set-word step of a pure value: written in place, else the tree runner's
    Tree,        // a: step run by the tree runner
    Call,        // a: call step of a function with pure arguments: its body runs inline
    Native,      // a: call step of a native or action whose arguments are pure: called under its frame
    NativeOpen,  // a: call step of a native or action: its frame pushed, its arguments to come,
    NativeArg,   //   each followed by this (b: its place), which checks it, then
    NativeEnd,   //   this, which calls it and pops the frame
    Value,       // a: constant or word step with operators after it; c: the ops up to the one after
                 // them: its value pushed, else (a word not read in place) the step by the tree runner
    SetOpen,     // a: set-word step whose value is made by flat code; c: its frame's header:
                 // the frame pushed, the word's cell above it, the value to come above that
    SetClose,    // a: the set-word step: the word set to the value, the frame popped
    AfterCall,   // a: the call step: the check after the body
    Branch,      // a: branch step with a pure condition; b: the else branch's first op; c: the end
    BranchOpen,  // a: branch step whose condition is made by the ops that follow: its frame pushed
    BranchTest,  // a: that step; b, c: as Branch's: the condition tested, the chosen branch opened
    BranchEnd,   // a: the branch step; c: the op after the branches: the chosen branch is done
    BranchReturn,  // a BranchEnd whose next op is Return: the branch is done, then the block
    ParenOpen,   // a: sequence (a paren's); b: the paren step
    ParenClose,  // c: the index after the paren: the paren's sequence is done
    ParenCall,   // a: the call step of a paren holding that call alone; b: the paren step; followed
                 // by the call's Call, AfterCall and the paren's ParenClose: a leaf call runs with
                 // no paren opened, else the paren opens and the call goes on as its Call op
    Next,        // between two expressions of the sequence on top
    Return,      // the unit's block is done: its body ends, or the run
    InPlace,     // a: step; b: operator: computed in place, else called
    InfixOpen,   // a: step; b: operator: its frame pushed before its right operand, a call
    InfixCall,   // a: step; b: operator; c: the ops up to the one after its InfixEnd. Its right
                 // operand is the call of the next op (Call, or ParenCall of a paren holding it
                 // alone): when that runs as a leaf the operator is computed with no frame, else
                 // the op is InfixOpen and the call goes on
    InfixEnd,    // a: step; b: operator: checked and called once its right operand is there
    InfixTree,   // a: step; b: operator: the tree runner's
    CheckAfter,  // a: step: the word after it may now be an operator
};

struct Step;
struct Call;
struct Infix;
struct Sequence;
struct FlatOp {
    Op op;
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t at;  // the index of the expression the op belongs to, in its sequence
    // What a, b name, resolved once the unit is built (its tables never change after).
    const Step* s = nullptr;
    const Call* call = nullptr;
    const Infix* in = nullptr;
    const Sequence* seq = nullptr;
};

struct Unit {
    NodeId node;
    int32_t head;
    std::vector<Step> steps;
    std::vector<Infix> infixes;
    std::vector<Call> calls;
    std::vector<Arg> args;
    std::vector<PureOp> pure_ops;
    std::vector<Sequence> sequences;  // [0]: the block itself
    std::vector<Watched> series;
    std::vector<Speculation> speculations;
    std::vector<NodeId> callees;  // the information nodes of the speculated values
    NodeId local_ctx = 0;  // the function context whose words pure steps read as Local
    uint64_t epoch = 0;
    int32_t waiting = 0;  // calls that wait for their callee's compiled spec (waits_spec)
    bool rebuild = false; // one of them has it now: the block's next run builds a new unit
    uint32_t boot = 0;   // 1 when the block is boot code (its parens and branches are too)
    int32_t active = 0;  // runs in progress
    bool dead = false;   // no longer holds: every run in progress hands back
    bool forsaken = false;  // dead because only the interpreter's expressions were left
    bool buried = false; // dropped from the table while running: freed when the last run ends
    std::vector<FlatOp> code;  // the flat code of sequence 0 and what it runs inline
    bool leaf = false;  // a function body that may end with no observation point (leaf_form)
    // What a leaf run of the body reads, resolved once the unit is built (its tables never
    // change after): the one pure expression, or the exit, that is the body; else the first
    // branch's call and condition and, for each branch, the pure expression that ends the
    // body (when the branch is its only step) or the exit.
    struct LeafPlan {
        const Step* value = nullptr;
        const Call* exit = nullptr;
        const Call* branch = nullptr;
        const Step* condition = nullptr;
        uint64_t takes = 0;  // what the condition takes
        bool alone = false;  // the branch is the body's only step
        const Step* chosen_value[2] = {};
        const Call* chosen_exit[2] = {};
    } plan;
    const FlatOp* flat = nullptr;  // its first op, or nullptr when the tree runner runs the unit
};

// ---- The table ----

struct Entry {
    uint32_t runs = 0;
    uint32_t failures = 0;  // units that went stale; past kMaxFailures the block stays interpreted
    Unit* unit = nullptr;
};
constexpr uint32_t kMaxFailures = 4;

std::unordered_map<NodeId, Entry> g_table;
std::vector<Unit*> g_buried;
void free_all();
// The units left when the process ends without ending the runtime go with the table.
struct FreeAtExit {
    ~FreeAtExit() { free_all(); }
} g_free_at_exit;

// A direct-mapped cache in front of the table.
constexpr uint32_t kCacheSlots = 1024;
struct CacheSlot {
    NodeId node;
    Entry* entry;
};
CacheSlot g_cache[kCacheSlots];

void clear_cache() { std::memset(g_cache, 0, sizeof g_cache); }

// Moves each time a unit is dropped: a unit pointer kept with the count it was kept at is alive
// while the count stands.
uint64_t g_dropped = 1;

// Takes a unit out of use: freed now, or by its last run when runs are in progress, which hand
// back when it is `dead` (else they go on with it).
void drop(Unit* u, bool dead = true) {
    if (!u) return;
    g_dropped++;
    g_counters.dropped++;
    u->dead = dead;
    // A series no other unit covers is no longer watched: its writes move the epoch no more. A
    // run still going on with the unit finds its stamps changed and hands back.
    for (const Watched& w : u->series) watch::unwatch_series(w.node);
    if (g_pure_hints[u->node % kPureHints] == u->node) g_pure_hints[u->node % kPureHints] = 0;
    if (u->active > 0) {
        u->buried = true;
        g_buried.push_back(u);
    } else {
        delete u;
    }
}

[[gnu::noinline]] void free_buried(Unit* u) {
    g_buried.erase(std::find(g_buried.begin(), g_buried.end(), u));
    delete u;
}

inline void end_run(Unit* u) {
    if (--u->active == 0 && u->buried) [[unlikely]] free_buried(u);
}

// After marking: a unit whose block, covered series or speculated callees are about to be
// freed goes (their ids may be reused).
void purge() {
    clear_cache();
    for (auto it = g_table.begin(); it != g_table.end();) {
        if (!collector::is_marked(it->first)) {
            if (g_interpreted_hints[it->first % kPureHints] == it->first) g_interpreted_hints[it->first % kPureHints] = 0;
            drop(it->second.unit);
            it = g_table.erase(it);
            continue;
        }
        Unit* u = it->second.unit;
        if (u) {
            bool alive = true;
            for (const Watched& w : u->series) alive = alive && collector::is_marked(w.node);
            for (NodeId n : u->callees) alive = alive && collector::is_marked(n);
            if (!alive) {
                drop(u);
                it->second.unit = nullptr;
            }
        }
        ++it;
    }
}

// ---- Building ----

constexpr uint64_t kNumbers = (uint64_t{1} << static_cast<uint32_t>(T::Integer)) |
                              (uint64_t{1} << static_cast<uint32_t>(T::Float));

bool callable_or_op(T t) { return native::is_callable(t) || t == T::Op; }

class Builder {
  public:
    explicit Builder(Unit& u) : u_(u) {}

    int32_t sequence(NodeId node, int32_t head) {
        cover(node);
        const auto s = static_cast<int32_t>(u_.sequences.size());
        const int32_t count = block::count(node);
        u_.sequences.push_back(Sequence{node, head, count, {}});
        std::vector<int32_t> steps;
        for (int32_t i = std::clamp(head, 0, count); i < count;) {
            const int32_t step = expression(node, i, false);
            steps.push_back(step);
            i = u_.steps[step].end;
        }
        if (steps.size() == 1 && u_.steps[steps[0]].pure) u_.sequences[s].lone_pure = steps[0];
        bool all_pure = !steps.empty();
        for (int32_t k : steps) {
            const Step& st = u_.steps[k];
            all_pure = all_pure && (st.pure || (st.kind == Kind::SetWord && u_.steps[st.child].pure &&
                                                st.ops_count == 0));
        }
        u_.sequences[s].all_pure = all_pure;
        if (steps.size() == 1 && u_.steps[steps[0]].kind == Kind::Call &&
            u_.calls[u_.steps[steps[0]].child].quick_exit)
            u_.sequences[s].lone_exit = steps[0];
        u_.sequences[s].steps = std::move(steps);
        return s;
    }

  private:
    Unit& u_;

    void cover(NodeId node) {
        for (const Watched& w : u_.series)
            if (w.node == node) return;
        watch::watch_series(node);
        Watched w{node, watch::stamp(node), {}};
        u_.series.push_back(w);
    }

    // The value of a global word, or of a word bound to a speculated context (the library
    // object, a routine's holder), when it is a callable or an op (a global slot is then
    // watched; every write into a speculated context moves the epoch).
    const Cell* speculate(const Cell& word) {
        if (word.w1 == 0) return nullptr;
        const bool global = word.w1 == context::g_global_node;
        if (!global && !(context::cell_of(word.w1)->header & context::kSpeculated)) return nullptr;
        const NodeId library = global ? 0 : word.w1;
        const Cell* slot = context::plain_slot(&word);
        if (!slot || !callable_or_op(cell::type_of(slot))) return nullptr;
        const auto index = static_cast<int32_t>(word.w3);
        bool known = false;
        for (const Speculation& s : u_.speculations) known = known || (s.index == index && s.library == library);
        if (!known) {
            u_.speculations.push_back(Speculation{index, *slot, library});
            u_.callees.push_back(slot->w3);
            if (library == 0) watch::watch_slot(index);
            if (library != 0) u_.callees.push_back(library);  // the unit goes before the context
        }
        return slot;
    }

    // The call would be computed in place once its callee has a compiled spec: the unit is
    // built again when it has one (revalidate).
    void wait_spec(int32_t ci) {
        if (u_.calls[ci].waits_spec) return;
        u_.calls[ci].waits_spec = true;
        u_.waiting++;
    }

    int32_t add_step(Step s) {
        u_.steps.push_back(s);
        return static_cast<int32_t>(u_.steps.size()) - 1;
    }

    // The call record of a callee and its leading argument count, or -1 when the unit does not
    // call it (the step is then the interpreter's). No allocation (the spec is read, not compiled).
    int32_t call_of(const Cell& callee, const Cell& name) {
        const T type = cell::is(&callee, T::Op) ? native::op_source(&callee) : cell::type_of(&callee);
        if (type != T::Function && type != T::Native && type != T::Action && type != T::Routine) return -1;
        Call c{};
        c.callee = callee;
        c.name = name;
        c.type = type;
        // The spec is read as the callee's compiled spec holds it, without making that: the
        // interpreter makes it at the first call, and so does the unit (the memory figures match).
        c.compiled = interp::compiled_spec_made(&callee);
        if (c.compiled) {
            const int32_t n = block::count(c.compiled);
            c.spec.assign(block::raw_cells(c.compiled), block::raw_cells(c.compiled) + n);
        } else {
            for (const native::SpecEntry& e : native::spec_entries(callee.w2, 0, true)) {
                Cell types = *none::shared();
                if (!cell::is(&e.word, T::Refinement)) {
                    if (e.typed) {
                        typeset::from_block(&e.types, &types);
                    } else {
                        typeset::set_all(&types);
                    }
                }
                c.spec.push_back(e.word);
                c.spec.push_back(types);
            }
        }
        c.total = static_cast<int32_t>(c.spec.size());
        const uint32_t kind = type == T::Function ? frames::kInterpFunction : frames::kInterpNative;
        c.frame_flag = u_.boot ? 0 : frames::kInterpFlag;
        c.frame_header = frames::header_for(&name, (kind & ~frames::kInterpFlag) | c.frame_flag);
        c.branches[0] = c.branches[1] = -1;
        const auto index = native::index_of(&callee);
        if (type == T::Native) {
            if (index < 0 || index > natives::kTableSlots) return -1;
            c.flags = P::native_flags(index);
            c.fast = P::native_fast(index);
            c.native_entry = natives::entry(index);
        } else if (type == T::Action) {
            if (index < 1 || index > kActionCount) return -1;
            c.fast = P::action_fast(index);
            c.action_entry = actions::table()[index - 1];
        } else if (type == T::Function) {
            c.ctx = function::context_of(&callee);
            c.words = context::words_node(c.ctx);
            c.body = function::body_of(&callee);
            if (!cell::is(&c.body, T::Block)) return -1;
        }
        int32_t e = 0;
        for (; e < c.total && !cell::is(&c.spec[e], T::Refinement); e += 2) {}
        c.arg_count = e / 2;
        for (; e < c.total; e += 2) c.refinements += cell::is(&c.spec[e], T::Refinement);
        if (c.refinements > 64) return -1;
        // A routine reads every slot of its spec: the unit calls one of arguments alone.
        if (type == T::Routine && c.total != 2 * c.arg_count) return -1;
        u_.calls.push_back(c);
        return static_cast<int32_t>(u_.calls.size()) - 1;
    }

    // The argument steps of call `ci` from cell i; answers the index after them, or -1 when an
    // argument is fetched in a way the unit leaves to the interpreter (then the end is a guess).
    int32_t arguments(int32_t ci, NodeId node, int32_t i, bool infix, bool* generic) {
        const int32_t count = block::count(node);
        std::vector<Arg> args;  // nested calls add theirs meanwhile: these go in after
        const int32_t first = infix ? 1 : 0;
        const int32_t n = u_.calls[ci].arg_count;
        for (int32_t k = first; k < n; k++) {
            if (i >= count) {
                *generic = true;  // the interpreter raises no-arg (or takes an unset)
                break;
            }
            const Cell spec_word = u_.calls[ci].spec[2 * k];
            const Cell types = u_.calls[ci].spec[2 * k + 1];
            uint64_t takes = 0;
            for (uint32_t t = 0; t < 64; t++)
                if (typeset::has(&types, static_cast<T>(t))) takes |= uint64_t{1} << t;
            int32_t step = -1;
            switch (cell::type_of(&spec_word)) {
            case T::Word: step = expression(node, i, infix); break;
            case T::GetWord:
                step = add_step(Step{Kind::Const, true, false, node, i, i + 1, i + 1, block::at(node, i), -1, 0, 0});
                break;
            default:
                *generic = true;  // a literal argument: one cell
                step = add_step(Step{Kind::Generic, true, false, node, i, i + 1, i + 1, block::at(node, i), -1, 0, 0});
                break;
            }
            const Step& st = u_.steps[step];
            const auto ct = static_cast<uint32_t>(cell::type_of(&st.cell));
            const bool checked = st.kind == Kind::Const && st.ops_count == 0 && ct < 64 && ((takes >> ct) & 1);
            args.push_back(Arg{step, takes, checked});
            i = st.end;
        }
        u_.calls[ci].args_from = static_cast<int32_t>(u_.args.size());
        u_.calls[ci].arg_count = static_cast<int32_t>(args.size());
        u_.calls[ci].pure_args = !*generic;
        for (const Arg& a : args) u_.calls[ci].pure_args = u_.calls[ci].pure_args && u_.steps[a.step].pure;
        u_.args.insert(u_.args.end(), args.begin(), args.end());
        return i;
    }

    // One expression from cell i as a step; its `end` is where the next one starts (for a step
    // the interpreter takes, a guess checked when it runs).
    int32_t expression(NodeId node, int32_t i, bool prefix) {
        const int32_t count = block::count(node);
        const Cell v = block::at(node, i);
        Step s{Kind::Generic, prefix, false, node, i, i + 1, i + 1, v, -1, 0, 0};
        switch (cell::type_of(&v)) {
        case T::Word: {
            const Cell* slot = speculate(v);
            if (!slot) {
                s.kind = Kind::Word;
                break;
            }
            const Cell callee = *slot;
            if (cell::is(&callee, T::Op)) break;
            const int32_t ci = call_of(callee, v);
            if (ci < 0) break;
            bool generic = false;
            s.value_end = arguments(ci, node, i + 1, false, &generic);
            const Call& c = u_.calls[ci];
            const bool branch = (c.flags & P::kBranch) && c.arg_count == ((c.flags & P::kTwoWay) ? 3 : 2);
            // return of a pure value, or exit, is recorded in place once the callee has its
            // compiled spec (the interpreter's first call makes it).
            bool exits = false;
            if (c.flags & P::kExitWithValue) exits = c.arg_count == 1 && u_.steps[u_.args[c.args_from].step].pure;
            if (c.flags & P::kExitNoValue) exits = c.arg_count == 0;
            if (exits && !c.compiled) wait_spec(ci);
            u_.calls[ci].quick_exit = exits && c.compiled;
            s.kind = generic ? Kind::Generic : branch ? Kind::Branch : Kind::Call;
            s.child = ci;
            if (s.kind == Kind::Branch) {
                branches(ci);
                Call& b = u_.calls[ci];
                b.literal_branches = true;
                for (int32_t k = 1; k < b.arg_count; k++) {
                    b.literal_branches = b.literal_branches && u_.args[b.args_from + k].checked && b.branches[k - 1] >= 0;
                    b.blocks[k - 1] = u_.steps[u_.args[b.args_from + k].step].cell;
                }
                b.pure_branch = b.literal_branches && u_.steps[u_.args[b.args_from].step].pure;
            }
            break;
        }
        case T::Paren:
            s.kind = Kind::Paren;
            s.child = sequence(cell::node(&v), cell::head(&v));
            break;
        case T::SetWord:
            if (i + 1 >= count) break;  // the interpreter raises need-value
            s.child = expression(node, i + 1, false);
            s.value_end = u_.steps[s.child].end;
            // A set-word of the interpreter's expression is the interpreter's as a whole (a field
            // read is the interpreter's only once it misses).
            if (u_.steps[s.child].kind != Kind::Generic || u_.steps[s.child].pure) s.kind = Kind::SetWord;
            s.left = operand(v, false);
            break;
        case T::SetPath:
            if (i + 1 < count) s.value_end = u_.steps[expression(node, i + 1, false)].end;
            break;
        case T::Path: s.field = field_path(v); break;
        case T::GetWord: s.kind = Kind::GetWord; break;
        case T::LitWord: s.kind = Kind::LitWord; break;
        case T::Native:
        case T::Action:
        case T::Function:
        case T::Routine:
        case T::Op:
        case T::LitPath:
        case T::GetPath:
        case T::Issue: break;
        default: s.kind = Kind::Const; break;
        }
        s.end = s.value_end;
        if (!prefix) operators(s, count);
        // The operators are computed in place only once their callees have compiled specs, as
        // the interpreter computes them only after their first call.
        bool pure = s.kind == Kind::Const || s.kind == Kind::Word || s.field;
        bool specs = true;
        for (int32_t k = 0; pure && k < s.ops_count; k++) {
            const Call& c = u_.calls[u_.infixes[s.ops_from + k].call];
            const Step& right = u_.steps[u_.args[c.args_from].step];
            pure = c.fast != P::Fast::None && (right.kind == Kind::Const || right.kind == Kind::Word || right.field);
            specs = specs && c.compiled != 0;
        }
        if (pure && !specs) {
            for (int32_t k = 0; k < s.ops_count; k++) {
                const int32_t ci = u_.infixes[s.ops_from + k].call;
                if (!u_.calls[ci].compiled) wait_spec(ci);
            }
        }
        s.pure = pure && specs;
        if (s.pure) form(s);
        return add_step(s);
    }

    // Where a pure step reads a value (or a set-word writes it): a word of the first function
    // context met is Local.
    Operand operand(const Step& st) {
        if (st.field) return field_operand(st.cell);
        return operand(st.cell, st.kind == Kind::Const);
    }

    // A path of two words, the first bound, reads an object's field where both are plain; its
    // block is covered, so a change to it makes the unit stale.
    bool field_path(const Cell& path) {
        const NodeId node = cell::node(&path);
        const int32_t head = cell::head(&path);
        if (head < 0 || block::count(node) != head + 2) return false;
        const Cell* cells = block::raw_cells(node) + head;
        if (!cell::is(cells, T::Word) || !cell::is(cells + 1, T::Word) || cells->w1 == 0) return false;
        cover(node);
        return true;
    }
    Operand field_operand(const Cell& path) {
        const Cell* cells = block::raw_cells(cell::node(&path)) + cell::head(&path);
        Operand o{Src::Field, 0, cells[0]};
        o.field = cells[1];
        return o;
    }
    Operand operand(const Cell& v, bool constant) {
        Operand o{Src::Const, 0, v};
        if (constant) return o;
        const NodeId ctx = v.w1;
        o.index = static_cast<int32_t>(v.w3);
        o.src = Src::Word;
        if (ctx == context::g_global_node) {
            o.src = Src::Global;
        } else if (ctx != 0 && o.index >= 0 && context::kind(ctx) == context::Kind::Function &&
                   context::values_on_stack(ctx)) {
            if (u_.local_ctx == 0) u_.local_ctx = ctx;
            if (u_.local_ctx == ctx) o.src = Src::Local;
        }
        return o;
    }

    // A pure step's form: its value alone, one operator, or a chain of them.
    void form(Step& s) {
        s.left = operand(s);
        s.form = s.ops_count == 0 ? Form::Value : s.ops_count == 1 ? Form::One : Form::Chain;
        s.pure_from = static_cast<int32_t>(u_.pure_ops.size());
        for (int32_t k = 0; k < s.ops_count; k++) {
            const Call& c = u_.calls[u_.infixes[s.ops_from + k].call];
            const Operand right = operand(u_.steps[u_.args[c.args_from].step]);
            if (s.form == Form::One) {
                s.fast = c.fast;
                s.left_types = c.fast_left;
                s.right_types = c.fast_right;
                s.right = right;
            } else {
                u_.pure_ops.push_back(PureOp{c.fast, c.fast_left, c.fast_right, right});
            }
        }
        constexpr uint64_t kInteger = uint64_t{1} << static_cast<uint32_t>(T::Integer);
        if (s.check_after || s.left.src != Src::Local) return;
        if (s.form == Form::Value) s.shape = Shape::Local;
        if (s.form == Form::One && s.right.src == Src::Const && cell::is(&s.right.cell, T::Integer) &&
            (s.left_types & kInteger) && (s.right_types & kInteger))
            s.shape = Shape::LocalInt;
    }

    // The operators after the step's value, strictly left to right. An operator the unit does not
    // call inline makes the whole expression the interpreter's.
    void operators(Step& s, int32_t count) {
        std::vector<Infix> ops;  // nested expressions add theirs meanwhile: these go in after
        int32_t j = s.end;
        while (j < count) {
            const Cell w = block::at(s.node, j);
            if (!cell::is(&w, T::Word) || w.w1 == 0) break;
            const Cell* slot = speculate(w);
            if (!slot || !cell::is(slot, T::Op)) {
                s.check_after = true;
                s.after = w;
                break;
            }
            const Cell op = *slot;
            const int32_t ci = j + 1 < count ? call_of(op, w) : -1;
            const Call* c = ci >= 0 ? &u_.calls[ci] : nullptr;
            // An operator made from a function gets its refinements and locals as a call does.
            bool simple = c && c->arg_count == 2 && (c->type == T::Function || c->refinements == 0);
            if (simple) {
                for (int32_t k = 0; k < 2; k++)
                    simple = simple && cell::is(&c->spec[2 * k], T::Word);
            }
            if (!simple) {
                s.kind = Kind::Generic;  // the interpreter's invoke; the end is a guess
                j = j + 1 < count ? u_.steps[expression(s.node, j + 1, true)].end : j + 1;
                continue;
            }
            bool generic = false;
            const int32_t end = arguments(ci, s.node, j + 1, true, &generic);
            Call& cc = u_.calls[ci];
            if (cc.fast != P::Fast::None) {
                const Cell t0 = cc.spec[1];
                const Cell t1 = cc.spec[3];
                for (uint32_t t = 0; t < 64; t++) {
                    if (typeset::has(&t0, static_cast<T>(t))) cc.fast_left |= uint64_t{1} << t;
                    if (typeset::has(&t1, static_cast<T>(t))) cc.fast_right |= uint64_t{1} << t;
                }
                cc.fast_left &= kNumbers;
                cc.fast_right &= kNumbers;
            }
            ops.push_back(Infix{j, end, ci});
            j = end;
        }
        s.end = j;
        s.ops_from = static_cast<int32_t>(u_.infixes.size());
        s.ops_count = static_cast<int32_t>(ops.size());
        u_.infixes.insert(u_.infixes.end(), ops.begin(), ops.end());
    }

    // if and either: a literal block argument runs inline.
    void branches(int32_t ci) {
        for (int32_t k = 1; k < u_.calls[ci].arg_count; k++) {
            const Step& a = u_.steps[u_.args[u_.calls[ci].args_from + k].step];
            if (a.kind != Kind::Const || !cell::is(&a.cell, T::Block)) continue;
            const Cell b = a.cell;
            const int32_t seq = sequence(cell::node(&b), cell::head(&b));
            u_.calls[ci].branches[k - 1] = seq;
        }
    }
};

// Lays a unit's steps out as flat code: sequence 0 with its calls, branches and parens inline.
class FlatBuilder {
  public:
    explicit FlatBuilder(Unit& u) : u_(u) {}

    void build() {
        if (u_.sequences[0].steps.empty()) return;  // the tree runner runs an empty block
        steps_of(0);
        emit(Op::Return);
        // Flat code pays off where it runs a call, a branch or a paren inline; elsewhere the
        // tree runner's entry is the cheaper one.
        bool inline_work = false;
        for (const FlatOp& op : u_.code)
            inline_work = inline_work || op.op == Op::Call || op.op == Op::Native || op.op == Op::Branch ||
                          op.op == Op::BranchOpen || op.op == Op::ParenOpen ||
                          op.op == Op::ParenCall;
        if (!inline_work) {
            u_.code.clear();
            return;
        }
        for (FlatOp& op : u_.code) resolve(op);
        for (FlatOp& op : u_.code)
            if (op.op == Op::BranchEnd && u_.code[op.c].op == Op::Return) op.op = Op::BranchReturn;
        u_.flat = u_.code.data();
    }

  private:
    Unit& u_;
    int32_t at_ = 0;  // the expression being laid out

    void resolve(FlatOp& op) const {
        switch (op.op) {
        case Op::ParenOpen: op.seq = &u_.sequences[op.a]; return;
        case Op::ParenCall:
            op.s = &u_.steps[op.a];
            op.call = &u_.calls[op.s->child];
            op.seq = &u_.sequences[u_.steps[op.b].child];
            return;
        case Op::ParenClose:
        case Op::Next:
        case Op::Return: return;
        default: break;
        }
        op.s = &u_.steps[op.a];
        switch (op.op) {
        case Op::Value:
        case Op::SetOpen:
        case Op::SetClose: return;  // op.s is all they read
        case Op::Call:
        case Op::Native:
        case Op::NativeOpen:
        case Op::NativeArg:
        case Op::NativeEnd:
        case Op::BranchOpen:
        case Op::BranchTest:
        case Op::Branch: op.call = &u_.calls[op.s->child]; return;
        case Op::InPlace:
        case Op::InfixOpen:
        case Op::InfixCall:
        case Op::InfixEnd:
        case Op::InfixTree:
            op.in = &u_.infixes[op.s->ops_from + op.b];
            op.call = &u_.calls[op.in->call];
            return;
        default: return;
        }
    }

    int32_t here() const { return static_cast<int32_t>(u_.code.size()); }
    int32_t emit(Op op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
        u_.code.push_back(FlatOp{op, a, b, c, at_});
        return here() - 1;
    }

    // The steps of a sequence, a Next between each two.
    void steps_of(int32_t si) {
        const std::vector<int32_t> steps = u_.sequences[si].steps;
        for (size_t k = 0; k < steps.size(); k++) {
            if (k > 0) emit(Op::Next);
            at_ = u_.steps[steps[k]].at;
            step(steps[k]);
        }
    }

    // A call whose body the flat code runs inline: a function whose arguments are pure.
    bool inline_call(const Step& s) const {
        if (s.kind != Kind::Call) return false;
        const Call& c = u_.calls[s.child];
        return c.type == T::Function && c.pure_args && !c.quick_exit && c.frame_header;
    }

    // A call of a native, action or routine, made under its frame.
    bool native_call(const Step& s) const {
        if (s.kind != Kind::Call) return false;
        const Call& c = u_.calls[s.child];
        return c.type != T::Function && !c.quick_exit && c.frame_header;
    }

    // The call step of a paren sequence that is one inline call and nothing after it, else -1.
    int32_t lone_call(int32_t si) const {
        const std::vector<int32_t>& steps = u_.sequences[si].steps;
        if (steps.size() != 1) return -1;
        const Step& s = u_.steps[steps[0]];
        return !s.pure && inline_call(s) && s.ops_count == 0 && !s.check_after ? steps[0] : -1;
    }

    void step(int32_t k) {
        const Step& s = u_.steps[k];
        if (s.pure) {
            emit(Op::Pure, k);
            return;
        }
        if (s.kind == Kind::SetWord && s.ops_count == 0 && u_.steps[s.child].pure) {
            emit(Op::SetPure, k);
            return;
        }
        if (s.kind == Kind::SetWord && s.ops_count == 0 && !s.check_after) {
            // The value's own code between the set-word's frame and its setting, unless that
            // is the tree runner's: then the whole set-word is.
            const uint32_t header = frames::header_for(&s.cell, frames::kNative);
            if (header) {
                const int32_t open = emit(Op::SetOpen, k, 0, static_cast<int32_t>(header));
                step(s.child);
                if (here() == open + 2 && u_.code[open + 1].op == Op::Tree) {
                    u_.code.resize(open);
                    emit(Op::Tree, k);
                    return;
                }
                emit(Op::SetClose, k);
                return;
            }
        }
        if (inline_call(s)) {
            emit(Op::Call, k);
            emit(Op::AfterCall, k);
        } else if (native_call(s)) {
            const Call& c = u_.calls[s.child];
            if (c.pure_args) {
                emit(Op::Native, k);
            } else {
                // Each argument's own code, then its check, as the arguments are fetched.
                emit(Op::NativeOpen, k);
                for (int32_t j = 0; j < c.arg_count; j++) {
                    step(u_.args[c.args_from + j].step);
                    emit(Op::NativeArg, k, j);
                }
                emit(Op::NativeEnd, k);
            }
        } else if (s.kind == Kind::Branch && u_.calls[s.child].literal_branches && u_.calls[s.child].frame_header) {
            branch(k);
        } else if ((s.kind == Kind::Const || s.kind == Kind::Word) && s.ops_count > 0 && !s.prefix) {
            const int32_t at = emit(Op::Value, k);
            operators(k);
            u_.code[at].c = here() - at;
            return;
        } else if (s.kind == Kind::Paren) {
            if (const int32_t call = lone_call(s.child); call >= 0) {
                emit(Op::ParenCall, call, k);
            } else {
                emit(Op::ParenOpen, s.child, k);
            }
            // The paren's expressions have positions of their own; what follows it belongs
            // to the expression it stands in.
            const int32_t at = at_;
            steps_of(s.child);
            at_ = at;
            emit(Op::ParenClose, 0, 0, s.at + 1);
        } else {
            emit(Op::Tree, k);
            return;
        }
        operators(k);
    }

    // The branch op opens the chosen branch's sequence; each branch ends at the same op.
    // A condition that is not pure is made by its own ops under the frame, then tested.
    void branch(int32_t k) {
        const Call& c = u_.calls[u_.steps[k].child];
        const int32_t expression = at_;
        int32_t at = 0;
        if (c.pure_branch) {
            at = emit(Op::Branch, k);
        } else {
            emit(Op::BranchOpen, k);
            step(u_.args[c.args_from].step);
            at_ = expression;
            at = emit(Op::BranchTest, k);
        }
        std::vector<int32_t> ends;
        for (int32_t b = 0; b + 1 < c.arg_count; b++) {
            if (b == 1) u_.code[at].b = here();
            steps_of(c.branches[b]);
            at_ = expression;
            ends.push_back(emit(Op::BranchEnd, k));
        }
        u_.code[at].c = here();
        for (const int32_t e : ends) u_.code[e].c = here();
    }

    void operators(int32_t k) {
        const Step& s = u_.steps[k];
        for (int32_t o = 0; o < s.ops_count; o++) {
            const Call& c = u_.calls[u_.infixes[s.ops_from + o].call];
            const int32_t right = u_.args[c.args_from].step;
            const Kind kind = u_.steps[right].kind;
            if (kind == Kind::Const || kind == Kind::Word) {
                emit(Op::InPlace, k, o);
            } else if (c.type == T::Function) {
                emit(Op::InfixTree, k, o);  // the tree runner runs its body
            } else if (inline_call(u_.steps[right]) && c.frame_header) {
                const int32_t open = emit(Op::InfixCall, k, o);
                emit(Op::Call, right);
                emit(Op::AfterCall, right);
                emit(Op::InfixEnd, k, o);
                u_.code[open].c = here() - open;
            } else if (native_call(u_.steps[right]) && c.frame_header) {
                emit(Op::InfixOpen, k, o);
                step(right);
                emit(Op::InfixEnd, k, o);
            } else if (kind == Kind::Paren && c.frame_header) {
                // The paren runs inline under the operator's frame; the expression's position
                // stays the code position of what follows it.
                const bool lone = lone_call(u_.steps[right].child) >= 0;
                const int32_t open = emit(lone ? Op::InfixCall : Op::InfixOpen, k, o);
                const int32_t at = at_;
                step(right);
                at_ = at;
                emit(Op::InfixEnd, k, o);
                u_.code[open].c = here() - open;
            } else {
                emit(Op::InfixTree, k, o);
            }
        }
        if (s.check_after) emit(Op::CheckAfter, k);
    }
};

// The epoch a unit takes once checked: in the stress modes one that never matches, so that every
// check takes the slow path (which fails it, or verifies the unit).
uint64_t checked_epoch() { return g_settings.deopt_stress || g_settings.verify ? 0 : watch::g_epoch; }

void snapshot(Unit& u) {
    for (Watched& w : u.series) {
        const int32_t n = block::count(w.node);
        w.snapshot.assign(block::raw_cells(w.node), block::raw_cells(w.node) + n);
    }
}

// Whether a body of the unit may run as a leaf (see leaf::body), with its plan: one pure
// expression, `return` of one (or `exit`), or if/either with a pure condition whose branches the
// flat code runs inline, one of which is such a leaf, first.
bool leaf_form(Unit& u) {
    Unit::LeafPlan& p = u.plan;
    const Sequence& body = u.sequences[0];
    // An exit pushes return's frame, which needs a header (a name too long for one raises).
    const auto exit_of = [&](int32_t step) {
        const Call& c = u.calls[u.steps[step].child];
        return c.frame_header ? &c : nullptr;
    };
    if (body.lone_pure >= 0) p.value = &u.steps[body.lone_pure];
    if (body.lone_exit >= 0) p.exit = exit_of(body.lone_exit);
    if (p.value || p.exit) return true;
    if (body.steps.empty()) return false;
    const Step& first = u.steps[body.steps[0]];
    if (first.kind != Kind::Branch) return false;
    const Call& c = u.calls[first.child];
    if (!c.pure_branch || !c.frame_header) return false;
    p.branch = &c;
    p.condition = &u.steps[u.args[c.args_from].step];
    p.takes = u.args[c.args_from].takes;
    p.alone = body.steps.size() == 1;
    bool any = p.alone && !(c.flags & P::kTwoWay);  // if's false condition ends the body with none
    for (int32_t k = 0; k + 1 < c.arg_count; k++) {
        const Sequence& branch = u.sequences[c.branches[k]];
        if (branch.lone_pure >= 0 && p.alone) p.chosen_value[k] = &u.steps[branch.lone_pure];
        if (branch.lone_exit >= 0) p.chosen_exit[k] = exit_of(branch.lone_exit);
        any = any || p.chosen_value[k] || p.chosen_exit[k];
    }
    return any;
}

// Each argument's step resolved (the unit's tables never change once it is built).
void resolve_args(Unit& u) {
    constexpr uint64_t kInteger = uint64_t{1} << static_cast<uint32_t>(T::Integer);
    for (Arg& a : u.args) {
        a.s = &u.steps[a.step];
        a.int_step = a.s->pure && a.s->shape == Shape::LocalInt && (a.takes & kInteger) &&
                     (a.s->fast == P::Fast::Add || a.s->fast == P::Fast::Subtract || a.s->fast == P::Fast::Multiply);
        a.global_step = a.s->pure && a.s->form == Form::Value && a.s->left.src == Src::Global && !a.s->check_after;
    }
    for (Call& c : u.calls) {
        c.plain = c.total == 2 * c.arg_count;
        if (!c.pure_branch) continue;
        c.condition = u.args[c.args_from].s;
        c.logic_condition = c.condition->form == Form::One && c.condition->fast >= P::Fast::Equal;  // a comparison
    }
}

Unit* build(NodeId node, int32_t head) {
    auto u = std::make_unique<Unit>();
    u->node = node;
    u->head = head;
    u->boot = boot_code::is_marked(node) ? 1 : 0;
    Builder(*u).sequence(node, head);
    resolve_args(*u);
    u->leaf = leaf_form(*u);
    if (g_settings.flat) FlatBuilder(*u).build();
    u->epoch = checked_epoch();
    if (u->sequences[0].all_pure) g_pure_hints[node % kPureHints] = node;
    if (g_settings.verify) snapshot(*u);
    g_counters.built++;
    return u.release();
}

// ---- Checks ----


// The speculated slot's value now, or nullptr past its context's values.
const Cell* speculated_value(const Speculation& s) {
    const NodeId node = s.library != 0 ? context::cell_of(s.library)->w2 : context::g_global_values;
    memory::SeriesBuf* values = memory::buf(node);
    if (s.index < 0 || static_cast<size_t>(s.index) >= values->used() / sizeof(Cell)) return nullptr;
    return reinterpret_cast<const Cell*>(values->offset_ptr()) + s.index;
}

[[noreturn]] void verify_failed(const char* what, NodeId node) {
    std::fprintf(stderr, "compiled code: %s changed without a barrier (node %u)\n", what, node);
    std::abort();
}

void verify(const Unit& u) {
    for (const Watched& w : u.series) {
        const auto n = static_cast<size_t>(block::count(w.node));
        if (n != w.snapshot.size() ||
            (n > 0 && std::memcmp(block::raw_cells(w.node), w.snapshot.data(), n * sizeof(Cell)) != 0))
            verify_failed("a covered series", w.node);
    }
    for (const Speculation& s : u.speculations) {
        const Cell* slot = speculated_value(s);
        if (!slot || std::memcmp(slot, &s.value, sizeof(Cell)) != 0)
            verify_failed("a speculated global", static_cast<NodeId>(s.index));
    }
}

// Whether a call that waits for its callee's compiled spec has it now (compiling a spec moves
// the epoch). The callees are those of the speculated slots, checked alive before.
bool specs_made(Unit& u) {
    bool made = false;
    for (const Call& c : u.calls) {
        if (!c.waits_spec) continue;
        if (!c.compiled) c.compiled = interp::compiled_spec_made(&c.callee);
        made = made || c.compiled != 0;
    }
    return made;
}

// Whether the unit still holds after the epoch moved; takes the new epoch when it does.
[[gnu::noinline]] bool revalidate(Unit& u) {
    if (u.dead) return false;
    if (trace::active()) return false;  // traced runs are the interpreter's
    for (const Watched& w : u.series) {
        if (watch::stamp(w.node) != w.stamp) {
            u.dead = true;
            return false;
        }
    }
    for (const Speculation& s : u.speculations) {
        const Cell* slot = speculated_value(s);
        if (!slot || std::memcmp(slot, &s.value, sizeof(Cell)) != 0) {
            u.dead = true;
            return false;
        }
    }
    if (u.waiting > 0 && !u.rebuild) u.rebuild = specs_made(u);
    // A unit to be built again keeps an epoch that never matches, so that its block's next run
    // asks for the new one; the runs in progress go on with it.
    u.epoch = u.rebuild ? 0 : checked_epoch();
    g_counters.revalidated++;
    return true;
}

// ---- Pure steps ----

// A pure step computes with no call, no frame and no code position: nothing can observe it.
// Each answers false, having done nothing observable, when a value needs the full path; a step
// that misses once is the interpreter's expression from then on. `locals`: the values of the
// unit's local context in the running call when the caller knows them, else nullptr.
namespace pure {

// The global context's value slot, or nullptr past its values.
[[gnu::always_inline]] inline const Cell* global_slot(int32_t index) {
    memory::SeriesBuf* values = memory::buf(context::g_global_values);
    if (static_cast<size_t>(index) >= values->used() / sizeof(Cell)) return nullptr;
    return reinterpret_cast<const Cell*>(values->offset_ptr()) + index;
}

// A field operand's value cell, as the interpreter's quick way reads `object/word`, or nullptr.
inline const Cell* field(const Operand& o) {
    const Cell* object = context::plain_slot(&o.cell);
    if (!object || !cell::is(object, T::Object)) return nullptr;
    return object::read_field(object, &o.field, &o.hint);
}

// The operand's value cell, or nullptr when reading it needs a lookup.
[[gnu::always_inline]] inline const Cell* read(const Operand& o, const Cell* locals) {
    if (o.src == Src::Const) return &o.cell;
    if (o.src == Src::Local && locals) return locals + o.index;
    if (o.src == Src::Global) return global_slot(o.index);
    if (o.src == Src::Field) [[unlikely]] return field(o);
    return context::plain_slot(&o.cell);
}

// a op b into `out` (a copied there first) when both are numbers of types the operator computes
// and the result needs no call.
[[gnu::always_inline]] inline bool operate(P::Fast fast, uint64_t left_types, uint64_t right_types, const Cell* a,
                                           const Cell* b, Cell* out) {
    const auto lt = static_cast<uint32_t>(cell::type_of(a));
    if (lt >= 64 || !((left_types >> lt) & 1) || !b) return false;
    const auto rt = static_cast<uint32_t>(cell::type_of(b));
    if (rt >= 64 || !((right_types >> rt) & 1)) return false;
    *out = *a;
    return P::compute(fast, out, b);
}

// The word after an expression does not refer to an operator now (read with no lookup).
inline bool no_operator(const Cell& word) {
    const Cell* slot = context::plain_slot(&word);
    return slot && !cell::is(slot, T::Op);
}

// A unit whose block is left with nothing but the interpreter's expressions costs more than
// the interpreter's own walk: the block stays interpreted from its next run on.
inline void forsake_if_generic(Unit& u) {
    if (u.flat) return;
    for (const int32_t k : u.sequences[0].steps)
        if (u.steps[k].kind != Kind::Generic) return;
    u.forsaken = true;
    u.dead = true;
    u.epoch = 0;
}

[[gnu::noinline]] inline bool missed(Unit& u, const Step& s) {
    s.pure = false;
    s.kind = Kind::Generic;
    g_counters.pure_misses++;
    forsake_if_generic(u);
    return false;
}

// The step's value into `out`, as the interpreter computes it when it makes no call.
// A LocalInt step over an integer local `a`: its result into `out` as compute gives it; false
// when the general reading must decide (an overflow).
// The comparison `fast` of two integers.
[[gnu::always_inline]] inline bool compare_ints(P::Fast fast, int32_t i, int32_t j) {
    switch (fast) {
    case P::Fast::Equal: return i == j;
    case P::Fast::NotEqual: return i != j;
    case P::Fast::Lesser: return i < j;
    case P::Fast::Greater: return i > j;
    case P::Fast::LesserOrEqual: return i <= j;
    default: return i >= j;
    }
}

[[gnu::always_inline]] inline bool local_int(const Step& s, const Cell* a, Cell* out) {
    const int32_t i = cell::get_int(a);
    const int32_t j = cell::get_int(&s.right.cell);
    int32_t v = 0;
    switch (s.fast) {
    case P::Fast::Add:
        if (__builtin_add_overflow(i, j, &v)) return false;
        *out = *a;
        cell::set_int(out, v);
        return true;
    case P::Fast::Subtract:
        if (__builtin_sub_overflow(i, j, &v)) return false;
        *out = *a;
        cell::set_int(out, v);
        return true;
    case P::Fast::Multiply:
        if (__builtin_mul_overflow(i, j, &v)) return false;
        *out = *a;
        cell::set_int(out, v);
        return true;
    case P::Fast::None: return false;
    default: break;
    }
    cell::put(out, static_cast<uint32_t>(T::Logic), compare_ints(s.fast, i, j) ? 1 : 0, a->w2, a->w3);
    return true;
}

[[gnu::always_inline]] inline bool value(Unit& u, const Step& s, Cell* out, const Cell* locals) {
    if (!s.pure) return false;
    if (s.shape != Shape::Any && locals) {
        const Cell* const a = locals + s.left.index;
        if (s.shape == Shape::Local) {
            if (P::is_plain(cell::type_of(a))) [[likely]] {
                *out = *a;
                return true;
            }
        } else if (cell::is(a, T::Integer) && local_int(s, a, out)) [[likely]] {
            return true;
        }
    }
    const Cell* left = read(s.left, locals);
    if (!left) return missed(u, s);
    switch (s.form) {
    case Form::Value:
        if (s.left.src != Src::Const && !P::is_plain(cell::type_of(left))) return missed(u, s);
        *out = *left;
        break;
    case Form::One:
        if (!operate(s.fast, s.left_types, s.right_types, left, read(s.right, locals), out)) return missed(u, s);
        break;
    case Form::Chain: {
        const PureOp* op = u.pure_ops.data() + s.pure_from;
        for (const PureOp* const end = op + s.ops_count; op != end; op++, left = out)
            if (!operate(op->fast, op->left, op->right_types, left, read(op->right, locals), out)) return missed(u, s);
        break;
    }
    }
    return (!s.check_after || no_operator(s.after)) || missed(u, s);
}

// The comparison a fast operator computes into *code; false for the arithmetic ones.
inline bool comparison(P::Fast fast, CompareOp* code) {
    switch (fast) {
    case P::Fast::Equal: *code = CompareOp::Equal; return true;
    case P::Fast::NotEqual: *code = CompareOp::NotEqual; return true;
    case P::Fast::Lesser: *code = CompareOp::Lesser; return true;
    case P::Fast::Greater: *code = CompareOp::Greater; return true;
    case P::Fast::LesserOrEqual: *code = CompareOp::LesserOrEqual; return true;
    case P::Fast::GreaterOrEqual: *code = CompareOp::GreaterOrEqual; return true;
    default: return false;
    }
}

inline bool is_comparison(P::Fast fast) { return fast >= P::Fast::Equal; }
static_assert(P::Fast::GreaterOrEqual > P::Fast::Equal && P::Fast::Multiply < P::Fast::Equal,
              "the comparisons come last");

// The truth of a condition step (the truth if, unless and either test; a pure value is never
// unset) of a type `takes` has, with no logic! made when it is one comparison (else its value
// is left in `scratch`, a free cell).
[[gnu::always_inline]] inline bool truth(Unit& u, const Step& s, const Cell* locals, uint64_t takes, Cell* scratch,
                                         bool* on) {
    constexpr uint64_t kLogic = uint64_t{1} << static_cast<uint32_t>(T::Logic);
    if (s.shape == Shape::LocalInt && locals && s.pure && (takes & kLogic)) {
        const Cell* const a = locals + s.left.index;
        if (cell::is(a, T::Integer) && is_comparison(s.fast)) [[likely]] {
            *on = compare_ints(s.fast, cell::get_int(a), cell::get_int(&s.right.cell));
            return true;
        }
    }
    CompareOp code = CompareOp::Equal;
    if (s.form == Form::One && s.pure && !s.check_after && comparison(s.fast, &code)) {
        const Cell* a = read(s.left, locals);
        const Cell* b = read(s.right, locals);
        if (a && b && ((takes >> static_cast<uint32_t>(T::Logic)) & 1)) {
            const auto lt = static_cast<uint32_t>(cell::type_of(a));
            const auto rt = static_cast<uint32_t>(cell::type_of(b));
            if (lt < 64 && ((s.left_types >> lt) & 1) && rt < 64 && ((s.right_types >> rt) & 1) &&
                fast::compare_numbers<true>(code, a, b, on))
                return true;
        }
    }
    if (!value(u, s, scratch, locals)) return false;
    const auto id = static_cast<uint32_t>(cell::type_of(scratch));
    if (id >= 64 || !((takes >> id) & 1)) return false;
    *on = truth::holds(scratch);
    return true;
}

// The slot a set-word step writes, reported to the watch, or nullptr when the write needs the
// full path.
[[gnu::always_inline]] inline Cell* write_slot(const Step& s, Cell* locals) {
    if (s.left.src == Src::Local && locals) return locals + s.left.index;
    if (s.left.src == Src::Global) {
        Cell* const slot = const_cast<Cell*>(global_slot(s.left.index));
        if (slot) watch::slot_written(s.left.index);
        return slot;
    }
    return context::plain_write_slot(&s.cell);
}

// The values of a function context in its running call, or nullptr (none, or not running).
inline Cell* values_of(NodeId ctx) {
    if (!ctx) return nullptr;
    const Cell* c = context::cell_of(ctx);
    return c->w2 && (c->header & context::kValuesOnStack) ? stack::g_args.bottom + (c->w2 - 1) : nullptr;
}

// A set-word's pure value into `out` and written to its word.
[[gnu::always_inline]] inline bool set_word(Unit& u, const Step& s, Cell* out, Cell* locals) {
    if (s.check_after && !no_operator(s.after)) return false;
    if (!value(u, u.steps[s.child], out, locals)) return false;
    Cell* const slot = write_slot(s, locals);
    if (!slot) return false;
    *slot = *out;
    return true;
}

// The value of `return` (a pure value of a type it takes) or `exit` (unset) into `out`; false
// when the call must be made.
[[gnu::always_inline]] inline bool exit_value(Unit& u, const Call& c, Cell* out, const Cell* locals) {
    if (!(c.flags & P::kExitWithValue)) {
        *out = *unset::shared();
        return true;
    }
    const Arg& a = u.args[c.args_from];
    if (!value(u, u.steps[a.step], out, locals)) return false;
    const auto id = static_cast<uint32_t>(cell::type_of(out));
    return id < 64 && ((a.takes >> id) & 1);
}

// The leading arguments of a call whose arguments are all pure, pushed and checked; false (the
// stack as it was) when one needs the full path, which raises expect-arg where one is not taken.
// Without the room check: the caller knows the cells fit.
[[gnu::always_inline]] inline bool arguments_in_room(Unit& u, const Call& c, const Cell* locals) {
    Cell* out = stack::g_args.top;
    const Arg* a = u.args.data() + c.args_from;
    for (const Arg* const end = a + c.arg_count; a != end; a++, out++) {
        if (a->int_step && locals) {
            const Cell* const local = locals + a->s->left.index;
            if (cell::is(local, T::Integer) && local_int(*a->s, local, out)) [[likely]] continue;
        } else if (a->global_step) {
            const Cell* const g = global_slot(a->s->left.index);
            if (g && P::is_plain(cell::type_of(g))) [[likely]] {
                *out = *g;
                const auto id = static_cast<uint32_t>(cell::type_of(out));
                if (id >= 64 || !((a->takes >> id) & 1)) return false;
                continue;
            }
        }
        if (!value(u, *a->s, out, locals)) return false;
        const auto id = static_cast<uint32_t>(cell::type_of(out));
        if (!a->checked && (id >= 64 || !((a->takes >> id) & 1))) return false;
    }
    stack::g_args.top = out;
    return true;
}
[[gnu::always_inline]] inline bool arguments(Unit& u, const Call& c, const Cell* locals) {
    if (stack::g_args.top + c.arg_count + 1 >= stack::g_args.end) return false;
    return arguments_in_room(u, c, locals);
}

}  // namespace pure

// ---- Running ----

struct Active {
    Unit* u;
    explicit Active(Unit* unit) : u(unit) { u->active++; }
    ~Active() { end_run(u); }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
};

[[gnu::noinline]] Entry& entry_missed(NodeId node) {
    Entry& e = g_table[node];
    g_cache[node % kCacheSlots] = CacheSlot{node, &e};
    return e;
}

inline Entry& entry_of(NodeId node) {
    const CacheSlot& slot = g_cache[node % kCacheSlots];
    if (slot.node == node && slot.entry) [[likely]] return *slot.entry;
    return entry_missed(node);
}

// ---- Leaf calls ----

// A call of a function whose body, for the values it gets, reaches no observation point between
// its frame's push and pop (a leaf: the body computes in place, or picks a branch that does, or
// returns such a value) writes no frame, no code position and no body record: nothing can read
// them. It still needs the room the interpreter's pushes take: where the frames or the argument
// stack are short, the call is made in full and raises stack-overflow where the interpreter
// does. A leaf that cannot finish in place (a value of another type, a branch that calls out)
// has written nothing the full call does not write again: the call is then made in full, its
// frame whole from the start.
namespace leaf {

// The frames a leaf's call pushes at most (the function's, if's or either's, return's) and the
// argument cells above the function's own.
constexpr ptrdiff_t kFrames = 3;
constexpr int32_t kCells = 8;

// The unit of a function body when it holds: its epoch matches and it covers the block from
// its head.
inline Unit* held_unit(const Cell& block) {
    Unit* const u = entry_of(cell::node(&block)).unit;
    if (u && u->epoch == watch::g_epoch && u->head == cell::head(&block)) [[likely]] return u;
    return nullptr;
}
[[gnu::noinline]] inline Unit* find_body_unit(const Call& c) {
    Unit* const u = held_unit(c.body);
    if (u) {
        c.body_unit = u;
        c.body_gen = g_dropped;
    }
    return u;
}
// The same for function call `c`'s body, kept in the call while it stays alive.
[[gnu::always_inline]] inline Unit* held_unit(const Call& c) {
    Unit* const u = c.body_unit;
    if (c.body_gen == g_dropped && u->epoch == watch::g_epoch) [[likely]] return u;
    return find_body_unit(c);
}

// The cells a function's frame holds above its arguments base: one per word of its context.
inline int32_t frame_cells(const Call& c) {
    return static_cast<int32_t>(memory::buf(c.words)->used() / sizeof(Cell));
}

// The arguments and the locals of the call may be pushed before its frame: the frame's push
// would not overflow and the cells fit (else the full call pushes them under its frame).
inline bool fits(const Call& c) {
    return frames::g_frames.top != frames::g_frames.end &&
           stack::g_args.top + frame_cells(c) + 1 < stack::g_args.end;
}

// The cells a function's frame holds after its leading arguments: each refinement false
// with its arguments none, then /local false and the locals none.
inline void push_locals(const Call& c) {
    for (int32_t k = 2 * c.arg_count; k < c.total; k += 2)
        stack::push(cell::is(&c.spec[k], T::Refinement) ? logic::shared(false) : none::shared());
    const int32_t entries = c.total / 2;
    const int32_t words = frame_cells(c);
    for (int32_t k = entries; k < words; k++) stack::push(k == entries ? logic::shared(false) : none::shared());
}

// The leading arguments of function call `c`, all pure, and its locals pushed above its callee
// cell as its frame will hold them, before the frame: false, with only the callee cell pushed,
// where the frame's push would overflow, the cells do not fit or an argument needs the full
// path.
[[gnu::always_inline]] inline bool push_cells(Unit& u, const Call& c, const Cell* locals) {
    if (frames::g_frames.top == frames::g_frames.end) return false;
    const int32_t words = frame_cells(c);
    if (stack::g_args.top + words + 1 >= stack::g_args.end) return false;
    if (!pure::arguments_in_room(u, c, locals)) return false;
    if (!c.plain || words != c.arg_count) [[unlikely]] push_locals(c);
    return true;
}

// The body of `u` run as a leaf over its call's values `locals` (the context is the unit's
// local one): its result in `out`. False, having written only `out`, when the call must be
// made in full; `*decided` is then the truth of the body's first condition when it was
// computed (0 or 1; else it stays -1): the body's branch op may take it as it stands.
[[gnu::always_inline]] inline bool body(Unit& u, const Cell* locals, Cell* out, int32_t* decided) {
    const Unit::LeafPlan& p = u.plan;
    if (p.value) return pure::value(u, *p.value, out, locals);
    if (p.exit) return pure::exit_value(u, *p.exit, out, locals);
    const Call& c = *p.branch;
    bool on = false;
    if (!c.compiled || !pure::truth(u, *p.condition, locals, p.takes, out, &on)) return false;
    *decided = on ? 1 : 0;
    if (!on && !(c.flags & P::kTwoWay)) {
        *out = *none::shared();
        return p.alone;
    }
    const int32_t k = on ? 0 : 1;
    if (p.chosen_value[k]) return pure::value(u, *p.chosen_value[k], out, locals);
    return p.chosen_exit[k] && pure::exit_value(u, *p.chosen_exit[k], out, locals);
}

// The call of function `c` whose arguments and locals are pushed above the callee cell at
// `mark`, its body's unit `callee` holding, made as a leaf when that may run as one: its
// result at `mark`, the top after it. False, with the stack as it was, when the call must be
// made in full (`*decided`: see body).
[[gnu::always_inline]] inline bool call(Unit& callee, const Call& c, Cell* mark, int32_t* decided) {
    if (!callee.leaf || callee.local_ctx != c.ctx || frames::g_frames.end - frames::g_frames.top < kFrames ||
        stack::g_args.top + kCells >= stack::g_args.end)
        return false;
    Cell* const out = stack::g_args.top;
    if (!body(callee, mark + 1, out, decided)) return false;
    *mark = *out;
    stack::g_args.top = mark + 1;
    g_counters.frameless++;
    return true;
}

}  // namespace leaf

class Flat;
// Runs the unit's block from its flat code, as Runner::sequence runs sequence 0.
void run_flat(Unit* u, bool sub, const collector::FreshScope& fresh);

class Runner {
    friend class Flat;

  public:
    explicit Runner(Unit& u)
        : u_(u), steps_(u.steps.data()) {}

    // The check after anything that may have run code: the unit still holds and the code reached
    // the index it expects. A unit checked by the stress modes keeps an epoch that never matches.
    [[gnu::always_inline]] bool live(int32_t i, int32_t want) const {
        if (i != want) [[unlikely]] return false;
        if (u_.epoch != watch::g_epoch) [[unlikely]] return slow_check();
        return true;
    }

    // One expression of a sequence of `node`, its value pushed; answers the index after it. A
    // pure step observes nothing: the code position is written only where it may be read.
    [[gnu::always_inline]] int32_t top_step(NodeId node, const Step& s) {
        if (s.pure && room(1) && pure(s, stack::g_args.top)) {
            stack::g_args.top++;
            return s.end;
        }
        if (s.kind == Kind::SetWord && s.ops_count == 0 && set_word_pure(s)) return s.end;
        P::set_code(node, s.at);
        return full(s);
    }

    // The block loop over sequence `si` (see run).
    void sequence(int32_t si, bool sub, const collector::FreshScope& fresh) {
        const Sequence& seq = u_.sequences[si];
        const NodeId node = seq.node;
        Cell* const mark = stack::g_args.top;
        const int32_t* step = seq.steps.data();
        const int32_t* const last = step + seq.steps.size() - 1;
        int32_t i = 0;
        for (;; step++) {
            i = top_step(node, steps_[*step]);
            if (!sub) stack::set_result(mark);
            if (P::exit_pending()) [[unlikely]] return;
            if (!live(i, step == last ? seq.end : steps_[step[1]].at)) [[unlikely]] break;
            if (step == last) return;
            next(sub, mark, fresh);
        }
        // Where the unit no longer holds, the block's tail is read as it now stands.
        if (i < block::count(node)) hand_back(node, i, sub, mark, fresh);
    }

    // Sequence 0 with each value handed to `take` and dropped (see each_value).
    int32_t each(bool (*take)(Cell*, void*), void* data) {
        const Sequence& seq = u_.sequences[0];
        const NodeId node = seq.node;
        Cell* const mark = stack::g_args.top;
        int32_t i = seq.head;
        const int32_t* const end = seq.steps.data() + seq.steps.size();
        for (const int32_t* step = seq.steps.data(); step != end; step++) {
            i = top_step(node, steps_[*step]);
            const bool more = take(stack::top(), data);
            stack::g_args.top = mark;
            if (!more || P::exit_pending()) [[unlikely]] return i;
            if (!live(i, step + 1 == end ? seq.end : steps_[step[1]].at)) [[unlikely]] return i;
        }
        return i;
    }

    // The rest of the block from cell i as the interpreter runs it.
    [[gnu::noinline]] static void hand_back(NodeId node, int32_t i, bool sub, Cell* mark,
                                            const collector::FreshScope& fresh) {
        g_counters.handed_back++;
        next(sub, mark, fresh);
        P::expressions(node, i, sub, fresh);
    }

  private:
    Unit& u_;
    const Step* steps_;

    // The frame of call `c`, from its header made at build time (a name that fits none raises).
    static void push_frame(const Call& c) {
        if (c.frame_header == 0) [[unlikely]] {
            frames::push(&c.name, c.frame_flag);
        } else if (c.type == T::Function) {
            frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
        } else {
            frames::push_made(c.frame_header, c.name.w1);
        }
    }
    const Call* calls() const { return u_.calls.data(); }
    const Arg* args() const { return u_.args.data(); }
    const Infix* infixes() const { return u_.infixes.data(); }
    const PureOp* pure_ops() const { return u_.pure_ops.data(); }

    [[gnu::noinline]] bool slow_check() const {
        if (g_settings.deopt_stress) return false;
        if (!revalidate(u_)) return false;
        if (g_settings.verify) verify(u_);
        return true;
    }

    static void next(bool sub, Cell* mark, const collector::FreshScope& fresh) {
        if (sub) {
            stack::g_args.top = mark;
        } else {
            stack::reset();
        }
        fresh.release();
    }

    [[gnu::always_inline]] bool pure(const Step& s, Cell* out) const { return pure_value(u_, s, out); }

    // Room for `n` more cells on the argument stack: a step that skips its code position may push
    // only when its push cannot raise stack-overflow.
    static bool room(int32_t n) { return stack::g_args.top + n < stack::g_args.end; }

  public:
    // A pure step's value into `out`: see pure::value.
    [[gnu::always_inline]] static bool pure_value(Unit& u, const Step& s, Cell* out, const Cell* locals = nullptr) {
        return pure::value(u, s, out, locals);
    }

    // The operator's result computed over `left`, as the interpreter computes it with no call:
    // the right operand a constant or a word read with no lookup, both values numbers of types
    // the operator computes; false, with nothing written, otherwise.
    [[gnu::always_inline]] static bool in_place(P::Fast fast, uint64_t left_types, uint64_t right_types,
                                                Cell* left, bool right_const, const Cell& right) {
        const auto lt = static_cast<uint32_t>(cell::type_of(left));
        if (lt >= 64 || !((left_types >> lt) & 1)) return false;
        const Cell* r = right_const ? &right : context::plain_slot(&right);
        if (!r) return false;
        const auto rt = static_cast<uint32_t>(cell::type_of(r));
        return rt < 64 && ((right_types >> rt) & 1) && P::compute(fast, left, r);
    }

    static bool no_operator(const Cell& word) { return pure::no_operator(word); }

  private:

    // One expression: its value pushed; answers the index after it.
    [[gnu::always_inline]] int32_t expression(const Step& s) {
        if (s.pure) {
            Cell* const out = stack::reserve();
            if (pure(s, out)) [[likely]] return s.end;
            stack::g_args.top = out;
        }
        return full(s);
    }

    [[gnu::noinline]] int32_t full(const Step& s) {
        g_counters.full_steps++;
        Cell* const mark = stack::g_args.top;
        int32_t i = s.value_end;
        const Kind kind = s.kind;  // a set-word whose value missed becomes Generic as it runs
        switch (kind) {
        case Kind::Const: stack::push(&s.cell); break;
        case Kind::LitWord: cell::set_type(stack::push(&s.cell), T::Word); break;
        case Kind::GetWord: word::push_value(&s.cell); break;
        case Kind::Word: {
            const Cell* slot = word::slot(&s.cell);
            if (!P::is_plain(cell::type_of(slot))) [[unlikely]] return P::expression(s.node, s.at, s.prefix);
            stack::push(slot);
            break;
        }
        case Kind::Generic: return P::expression(s.node, s.at, s.prefix);
        case Kind::Paren:
            paren(s);
            i = s.at + 1;
            break;
        case Kind::SetWord: i = set_word(s); break;
        case Kind::Call: i = call(s, calls()[s.child]); break;
        case Kind::Branch: i = branch(s, calls()[s.child]); break;
        }
        if (s.prefix) return i;
        if (kind >= Kind::Paren) {
            if (P::exit_pending()) [[unlikely]] return i;
            if (!live(i, s.value_end)) [[unlikely]] return P::operators(s.node, i, mark);
        }
        if (s.ops_count == 0 && !s.check_after) return i;
        return operators(s, i, mark);
    }

    [[gnu::noinline]] int32_t operators(const Step& s, int32_t i, Cell* mark) {
        for (int32_t k = 0; k < s.ops_count; k++) {
            const Infix& op = infixes()[s.ops_from + k];
            stack::g_args.top = mark + 1;
            i = infix(s.node, op, calls()[op.call], mark);
            if (P::exit_pending()) [[unlikely]] return i;
            if (!live(i, op.end)) [[unlikely]] return P::operators(s.node, i, mark);
        }
        if (s.check_after) {
            const Cell word = block::raw_cells(s.node)[i];
            if (cell::is(word::slot(&word), T::Op)) return P::operators(s.node, i, mark);
        }
        return i;
    }

    [[gnu::noinline]] void paren(const Step& s) {
        P::check_machine_stack();
        const Sequence& seq = u_.sequences[s.child];
        P::CodeScope scope(seq.node, seq.head, u_.boot);
        collector::FreshScope fresh;
        if (seq.steps.empty()) {
            stack::push(unset::shared());
            return;
        }
        sequence(s.child, true, fresh);
    }

    // A set-word of a pure value needs no frame: nothing can observe it, and the frame and the
    // two cells the interpreter would push are known to fit. The value is pushed; false, with
    // nothing done, when the full path must run.
    [[gnu::always_inline]] bool set_word_pure(const Step& s) {
        const Step& value = steps_[s.child];
        if (!value.pure || frames::g_frames.top == frames::g_frames.end || !room(2)) return false;
        Cell* const out = stack::g_args.top;
        if (!set_word_value(u_, s, out)) return false;
        stack::g_args.top = out + 1;
        return true;
    }

  public:
    // A set-word's pure value into `out` and written to its word: see pure::set_word.
    [[gnu::always_inline]] static bool set_word_value(Unit& u, const Step& s, Cell* out, Cell* locals = nullptr) {
        return pure::set_word(u, s, out, locals);
    }

  private:

    [[gnu::noinline]] int32_t set_word(const Step& s) {
        const Step& value = steps_[s.child];
        if (set_word_pure(s)) [[likely]] return value.end;
        if (value.kind == Kind::Generic) {  // its pure value missed: the whole is the interpreter's
            s.kind = Kind::Generic;
            pure::forsake_if_generic(u_);
            return P::expression(s.node, s.at, s.prefix);
        }
        frames::push_native(&s.cell);
        Cell* target = stack::push(&s.cell);
        int32_t i = expression(value);
        if (!P::exit_pending()) [[likely]] P::set_word(target);
        *stack::arg(0) = *(target + 1);
        frames::pop_keep_result();
        return i;
    }

    // The leading arguments from cell i under the callee's frame; answers the next index. Once
    // the unit no longer holds, the interpreter fetches the rest. A pending exit ends it early.
    // `*all_compiled`: every argument came from the unit's steps.
    // Pure arguments pushed and checked; false (the stack as it was) when one needs the full path.
    [[gnu::always_inline]] bool pure_arguments(const Call& c) { return pure::arguments(u_, c, nullptr); }

    int32_t arguments(const Call& c, NodeId node, int32_t i, int32_t entry0, bool* all_compiled = nullptr) {
        bool compiled = true;
        const Arg* a = args() + c.args_from;
        for (int32_t k = 0; k < c.arg_count; k++, a++) {
            const int32_t entry = entry0 + 2 * k;
            if (compiled) [[likely]] {
                const Step& s = steps_[a->step];
                if (s.pure) {
                    Cell* const out = stack::reserve();
                    if (pure(s, out)) [[likely]] {
                        i = s.end;
                        if (a->checked) continue;
                    } else {
                        stack::g_args.top = out;
                        i = full(s);
                        if (P::exit_pending()) [[unlikely]] return i;
                        compiled = live(i, s.end);
                    }
                } else {
                    i = full(s);
                    if (P::exit_pending()) [[unlikely]] return i;
                    compiled = live(i, s.end);
                }
                const T got = stack::top_type();
                const auto id = static_cast<uint32_t>(got);
                const bool taken = id < 64 ? ((a->takes >> id) & 1)
                                           : typeset::has(&c.spec[entry + 1], got);
                if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, entry, &c.name, got);
            } else {
                i = P::fetch_one(node, i, c.compiled, entry, &c.name, entry0 != 0);
                if (P::exit_pending()) [[unlikely]] return i;
            }
        }
        if (all_compiled) *all_compiled = compiled;
        return i;
    }

    // return or exit with a pure argument (or none), recorded as the pending exit the
    // interpreter records, with no frame: nothing observes the frame between its push and pop.
    // False, with nothing done, when the exit must go the interpreter's way (it throws).
    bool quick_exit(const Call& c) {
        if (frames::g_frames.top == frames::g_frames.end || !room(2))
            return false;  // the interpreter's pushes would overflow: it raises
        const uint32_t target = P::pending_exit_target(frames::depth());
        if (target == 0 || !exit_value(u_, c)) return false;
        *P::g_exit_value = *stack::top();
        P::g_exit_target = target;
        return true;
    }

    // The callee's compiled spec, made now when it has none: the interpreter makes it when it
    // first calls the callee, at the same point. May allocate.
    static void ensure_spec(const Call& c) {
        if (!c.compiled) [[unlikely]] c.compiled = interp::compiled_spec(&c.callee);
    }

    [[gnu::noinline]] int32_t call(const Step& s, const Call& c) {
        if (c.quick_exit && quick_exit(c)) return s.value_end;
        P::check_machine_stack();
        Cell* const mark = stack::push(&c.callee);
        ensure_spec(c);
        if (c.type != T::Function) {
            push_frame(c);
            return native_call(s, c, mark, nullptr);
        }
        if (c.pure_args && c.frame_header && leaf::fits(c) && pure_arguments(c)) {
            push_locals(c);
            Unit* const callee = leaf::held_unit(c);
            int32_t decided = -1;
            if (callee && leaf::call(*callee, c, mark, &decided)) return s.value_end;
            stack::g_args.top = mark + 1;
        }
        push_frame(c);
        const bool fetched = c.pure_args && pure_arguments(c);
        return function_call(s, c, mark, fetched);
    }

  public:
    // The call over its callee cell at `mark` is done: its frame popped and its result at
    // `mark`, the top.
    [[gnu::always_inline]] static void close_call(Cell* mark) {
        frames::pop_keep_result();
        *mark = *(mark + 1);
        stack::g_args.top = mark + 1;
    }

    // A native's, action's or routine's call from the point where its frame is pushed over the
    // callee at `mark`: its arguments (pure ones read with the running call's `locals` when the
    // caller knows them, else nullptr), the call, the frame popped and the result at `mark`.
    // Answers the index after the arguments.
    [[gnu::always_inline]] int32_t native_call(const Step& s, const Call& c, Cell* mark, const Cell* locals) {
        int32_t i = s.value_end;
        if (c.pure_args && pure::arguments(u_, c, locals)) {
            native(c);
        } else {
            i = arguments(c, s.node, s.at + 1, 0);
            if (!P::exit_pending()) [[likely]] native(c);
        }
        close_call(mark);
        return i;
    }

    // A function call from the point where its frame is pushed over the callee at `mark`, its
    // leading arguments pushed already when `fetched`: the rest of the arguments, the body, the
    // frame popped and the result left at `mark`. Answers the index after the arguments.
    [[gnu::always_inline]] int32_t function_call(const Step& s, const Call& c, Cell* mark, bool fetched) {
        const int32_t i = fetched ? s.value_end : arguments(c, s.node, s.at + 1, 0);
        if (!P::exit_pending()) [[likely]] {
            push_locals(c);
            P::run_body_with(c.ctx, [&]() __attribute__((always_inline)) { body(c.body); }, [] {});
        }
        close_call(mark);
        return i;
    }

    static void push_locals(const Call& c) { leaf::push_locals(c); }

    // A function's body, its value pushed, as the interpreter runs one: its own unit (this one,
    // for a recursive call) when it has one that holds, else the block loop.
    [[gnu::always_inline]] void body(const Cell& block) {
        const NodeId node = cell::node(&block);
        const int32_t head = cell::head(&block);
        Unit* const u = entry_of(node).unit;
        // A unit that holds covers the block as it stands: no need to read its length.
        if (u && u->epoch == watch::g_epoch && u->head == head) [[likely]] {
            const int32_t lone = u->sequences[0].lone_pure;
            if (lone >= 0 && room(1) && pure_value(*u, u->steps[lone], stack::g_args.top)) {
                stack::g_args.top++;
                return;
            }
            // A body that is `return` of a pure value (or `exit`) ends with that value, as the
            // exit recorded at the body's own frame would end it.
            if (u->sequences[0].lone_exit >= 0 && room(2) && frames::g_frames.top != frames::g_frames.end &&
                exit_value(*u, u->calls[u->steps[u->sequences[0].lone_exit].child]))
                return;
            P::CodeScope scope(node, head, u->boot);
            collector::FreshScope fresh;
            g_counters.runs++;
            if (u->flat) {
                run_flat(u, true, fresh);
                return;
            }
            Active active(u);
            if (u == &u_) {
                sequence(0, true, fresh);
            } else {
                Runner(*u).sequence(0, true, fresh);
            }
            return;
        }
        P::CodeScope scope(node, head);
        collector::FreshScope fresh;
        const int32_t count = block::count(node);
        const int32_t i = std::clamp(head, 0, count);
        if (i >= count) {
            stack::push(unset::shared());
            return;
        }
        if (!units::run(node, i, true, fresh)) P::expressions(node, i, true, fresh);
    }

    // The value of `return` (a pure value of a type it takes) or `exit` (unset) pushed; false,
    // with nothing done, when the call must be made.
    static bool exit_value(Unit& u, const Call& c, const Cell* locals = nullptr) {
        if (!pure::exit_value(u, c, stack::g_args.top, locals)) return false;
        stack::g_args.top++;
        return true;
    }

    static void native(const Call& c) {
        if (c.fast != P::Fast::None && P::compute(c.fast, stack::arg(0), stack::arg(1))) {
            stack::keep_one();
            return;
        }
        int32_t refinements[64];
        for (int32_t k = 0; k < c.refinements; k++) refinements[k] = -1;
        // An action, or a native with no part in exits or branches, ignores a pending exit.
        if (c.type == T::Action) {
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            c.action_entry(refinements);
        } else if (c.type == T::Routine) [[unlikely]] {
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            routines::call(&c.callee, &c.name);
        } else if (c.flags == 0) {
            P::DepthScope opaque(&P::g_opaque_depth, frames::depth());
            c.native_entry(false, refinements);
        } else {
            P::call_native(c.type, c.flags, c.native_entry, c.action_entry, refinements);
        }
    }

    // An operator after the value at `mark`, its right operand from op.at + 1.
    int32_t infix(NodeId node, const Infix& op, const Call& c, Cell* mark) {
        const Step& right = steps_[args()[c.args_from].step];
        // A number operand read as it stands needs no call when the result is computed here.
        if (c.fast != P::Fast::None && c.compiled && (right.kind == Kind::Const || right.kind == Kind::Word)) {
            if (in_place(c.fast, c.fast_left, c.fast_right, mark, right.kind == Kind::Const, right.cell))
                return op.end;
        }
        return infix_call(node, op, c, mark);
    }

    [[gnu::noinline]] int32_t infix_call(NodeId node, const Infix& op, const Call& c, Cell* mark) {
        ensure_spec(c);
        P::check_machine_stack();
        stack::g_args.top = mark;
        push_frame(c);
        stack::g_args.top = mark + 1;
        int32_t i = arguments(c, node, op.at + 1, 2);
        if (P::exit_pending()) [[unlikely]] {
        } else if (c.type == T::Function) {
            push_locals(c);
            P::run_body_with(c.ctx, [&]() __attribute__((always_inline)) { body(c.body); }, [] {});
        } else {
            native(c);
        }
        frames::pop_keep_result();
        return i;
    }

    // The truth of if's or either's condition as the native tests it (either raises no-return
    // for unset!).
    static bool condition_holds(const Call& c, const Cell* condition) {
        return (c.flags & P::kTwoWay) ? truth::holds_strict(condition) : truth::holds(condition);
    }

    // if and either with a pure condition and literal blocks: the arguments computed before the
    // frame is pushed under them (nothing observes the order), and when the chosen branch is pure
    // too, no frame at all. False, with nothing done, when the arguments need the full path.
    bool pure_branch(const Call& c) {
        if (frames::g_frames.top == frames::g_frames.end) return false;
        Cell* const mark = stack::g_args.top;
        if (!pure_arguments(c)) return false;
        const bool two_way = c.flags & P::kTwoWay;
        const bool on = condition_holds(c, mark);
        if (!on && !two_way) {
            *mark = *none::shared();
            stack::g_args.top = mark + 1;
            return true;
        }
        const int32_t seq = c.branches[on ? 0 : 1];
        const int32_t lone = u_.sequences[seq].lone_pure;
        if (lone >= 0 && pure(steps_[lone], mark)) {
            stack::g_args.top = mark + 1;
            return true;
        }
        P::check_machine_stack();
        stack::g_args.top = mark;
        push_frame(c);
        stack::g_args.top = mark + c.arg_count;
        run_branch(seq);
        frames::pop_keep_result();
        return true;
    }

    [[gnu::noinline]] int32_t branch(const Step& s, const Call& c) {
        ensure_spec(c);
        if (c.pure_branch && pure_branch(c)) return s.value_end;
        P::check_machine_stack();
        push_frame(c);
        bool compiled = false;
        const int32_t i = arguments(c, s.node, s.at + 1, 0, &compiled);
        if (!P::exit_pending()) [[likely]] {
            const bool two_way = c.flags & P::kTwoWay;
            const bool on = condition_holds(c, stack::arg(0));
            if (!on && !two_way) {
                stack::set_result(none::shared());
            } else {
                const int32_t k = on ? 0 : 1;
                if (c.branches[k] >= 0 && compiled) {
                    run_branch(c.branches[k]);
                } else {
                    const Cell chosen = *stack::arg(k + 1);
                    P::run_in_frame(&chosen);
                }
            }
        }
        frames::pop_keep_result();
        return i;
    }

    // A literal branch run in the top frame, as the interpreter runs a block there.
    void run_branch(int32_t si) {
        P::check_machine_stack();
        const Sequence& seq = u_.sequences[si];
        if (seq.lone_pure >= 0 && room(1)) {
            Cell* const out = stack::reset();
            if (pure(steps_[seq.lone_pure], out)) {
                stack::g_args.top = out + 1;
                return;
            }
        }
        P::CodeScope scope(seq.node, seq.head, u_.boot);
        collector::FreshScope fresh;
        stack::reset();
        if (seq.steps.empty()) {
            stack::push(unset::shared());
            return;
        }
        sequence(si, false, fresh);
    }
};

// ---- Running flat code ----

// A construct open in flat code, with what finishing it needs when the code hands back or an
// error unwinds through it. Records of every flat run in progress share one stack; a run's own
// lie above the top it found, its own record first.
enum class Open : uint8_t {
    Run,     // the run's block (sequence 0): its code position and fresh nodes are its caller's
    Paren,   // a paren's sequence, its values pushed
    Branch,  // the chosen branch of if or either under its frame, each value the call's only one
    Infix,   // an operator's frame, its right operand being fetched
    Set,     // a set-word's frame, its value being made at `mark`, above the word's cell
    Cond,    // if's or either's frame, its condition being made at `mark` (item: the branch step)
    Native,  // a native's or action's frame over its callee cell (`callee`), its arguments being
             // fetched (item: the call step), the next one at `mark`
    Body,    // a function body (its sequence 0) under the function's frame
};

struct OpenRec {
    Open kind;
    bool sub;      // Run: its values pushed, else each made the only cell of the current call
    int32_t item;  // Run, Paren, Branch, Body: the sequence; Infix: the operator's step
    int32_t extra; // Paren: its step; Branch: the branch step; Infix: the operator; Body: the call
                   // step, in the caller's unit
    Cell* mark;    // where the sequence's values go; Infix: the left value
    size_t fresh;  // the fresh-node count when it opened (not Infix)
    int32_t code_level;  // the code stack's level before it opened (not Infix)
    // Run:
    const collector::FreshScope* scope;  // the caller's fresh scope
    // Native:
    Cell* callee_cell;
    // Body:
    Unit* caller;
    Unit* callee;
    const FlatOp* ret;
    uint32_t depth;             // the function frame's depth
    uint32_t saved_body_depth;  // the innermost body's depth before this one
    Cell* locals;               // the caller's locals register
};

std::vector<OpenRec> g_open;
OpenRec* g_open_end = nullptr;  // g_open's end: records are pushed with no size read
size_t g_open_top = 0;

[[gnu::noinline]] void grow_open() {
    g_open.resize(std::max<size_t>(256, 2 * g_open.size()));
    g_open_end = g_open.data() + g_open.size();
}
inline OpenRec& push_open() {
    if (g_open.data() + g_open_top == g_open_end) [[unlikely]] grow_open();
    return g_open[g_open_top++];
}
inline OpenRec& top_open() { return g_open[g_open_top - 1]; }

inline int32_t code_level() { return static_cast<int32_t>(P::g_code - P::g_codes.base); }

// A record of a sequence opened now: its values go from `mark`, the fresh nodes made from now on
// and the code cells pushed from now on are its own.
inline OpenRec& open_sequence(Open kind, bool sub, int32_t item, int32_t extra, Cell* mark) {
    OpenRec& q = push_open();
    q.kind = kind;
    q.sub = sub;
    q.item = item;
    q.extra = extra;
    q.mark = mark;
    q.fresh = memory::fresh_count();
    q.code_level = code_level();
    return q;
}
inline void set_code_level(int32_t level) { P::g_code = P::g_codes.base + level; }
using P::push_code;
// The index of the expression running in the current code cell's block.
inline void set_index(int32_t at) { P::g_code->w1 = static_cast<uint32_t>(at); }

// The check after anything that may have run code: the unit still holds.
[[gnu::noinline]] bool holds_slow(Unit& u) {
    if (g_settings.deopt_stress) return false;
    if (!revalidate(u)) return false;
    if (g_settings.verify) verify(u);
    return true;
}
[[gnu::always_inline]] inline bool holds(Unit& u) { return u.epoch == watch::g_epoch || holds_slow(u); }

// The state of a flat run between its ops: the unit running, its op, the index reached in the
// block it reads, and the values of the unit's local context in the running call (nullptr
// when none is known).
struct Regs {
    Unit* u;
    const FlatOp* pc;
    int32_t i;
    Cell* locals;
};

class Flat {
  public:
    // Runs the unit's block from its flat code as Runner::sequence runs it from sequence 0.
    static void run(Unit* entry, bool sub, const collector::FreshScope& fresh) {
        const size_t base = g_open_top;
        open_sequence(Open::Run, sub, 0, 0, stack::g_args.top).scope = &fresh;
        Active active(entry);
        Regs r{entry, entry->flat, 0, pure::values_of(entry->local_ctx)};
        for (;;) {
            try {
                if (loop(r)) return;
            } catch (const Unwind& unwind) {
                if (take(unwind, base, r)) continue;
                cleanup(base);
                throw;
            } catch (...) {
                cleanup(base);
                throw;
            }
        }
    }

  private:
    // The paren of the ParenCall op at `pc` opened around its call, whose callee cell is at
    // `mark` (`fresh` the fresh-node count before it), as its ParenOpen would have: answers the
    // Call op after it.
    static const FlatOp* open_paren(const Unit* u, const FlatOp* pc, Cell* mark, size_t fresh) {
        const FlatOp& op = *pc;
        const Sequence& seq = *op.seq;
        open_sequence(Open::Paren, true, u->steps[op.b].child, op.b, mark).fresh = fresh;
        push_code(seq.node, seq.head, u->boot);
        set_index(pc[1].at);
        return pc + 1;
    }

    // The values of the callee's local context once its call has entered it at `first` (its
    // arguments[0]).
    static Cell* callee_locals(const Unit* callee, const Call& c, Cell* first) {
        return callee->local_ctx == c.ctx ? first : pure::values_of(callee->local_ctx);
    }

    // Answers true when the run's block is done. The registers live here; every way into
    // take() or hand_back() rebuilds them from the records.
    static bool loop(Regs& io) {
        Regs r = io;
        // Each op ends with its own jump to the next one's code: a jump site per op predicts
        // better than one shared switch.
        static void* const kOps[] = {&&op_Pure, &&op_SetPure, &&op_Tree, &&op_Call, &&op_Native, &&op_NativeOpen, &&op_NativeArg, &&op_NativeEnd, &&op_Value, &&op_SetOpen, &&op_SetClose, &&op_AfterCall, &&op_Branch, &&op_BranchOpen, &&op_BranchTest, &&op_BranchEnd, &&op_BranchReturn, &&op_ParenOpen, &&op_ParenClose, &&op_ParenCall, &&op_Next, &&op_Return, &&op_InPlace, &&op_InfixOpen, &&op_InfixCall, &&op_InfixEnd, &&op_InfixTree, &&op_CheckAfter};
#define NEXT_OP() goto* kOps[static_cast<uint8_t>(r.pc->op)]
// After anything that may have run code: on to the next op, or the body handed back.
#define CHECK_OR_HAND_BACK(want, value_only)                                    \
    if (P::exit_pending() || r.i != (want) || !holds(*r.u)) [[unlikely]] {      \
        if (Regs t = r; hand_back(t, value_only)) return true; else r = t;      \
        NEXT_OP();                                                             \
    }
        bool branch_on = false;  // the branch op's condition, once decided
        bool in_paren = false;   // the call op is a ParenCall's
        // A call whose leaf try failed, on its way to the full call: its callee cell (its
        // arguments and locals pushed above it), the fresh-node count before it, its body's
        // unit (nullptr when none holds) and the truth its try computed (see leaf::body).
        Cell* call_mark = nullptr;
        size_t call_fresh = 0;
        Unit* call_unit = nullptr;
        int32_t decided = -1;
        NEXT_OP();
        {
            op_Pure: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                if (Runner::room(1) && pure::value(*r.u, s, stack::g_args.top, r.locals)) [[likely]] {
                    stack::g_args.top++;
                    r.pc++;
                    NEXT_OP();
                }
                goto op_Tree;  // the step by the tree runner
            }
            op_SetPure: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                // The set-word's frame and its two cells must fit, as the interpreter pushes them.
                if (frames::g_frames.top != frames::g_frames.end && Runner::room(2) &&
                    pure::set_word(*r.u, s, stack::g_args.top, r.locals)) [[likely]] {
                    stack::g_args.top++;
                    // A word the unit calls may have been set: the code after it must hold.
                    if (r.u->epoch != watch::g_epoch) [[unlikely]] {
                        r.i = s.end;
                        CHECK_OR_HAND_BACK(s.end, false);
                    }
                    r.pc++;
                    NEXT_OP();
                }
                goto op_Tree;  // the step by the tree runner
            }
            op_Tree: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                set_index(op.at);
                r.i = Runner(*r.u).full(s);
                CHECK_OR_HAND_BACK(s.end, false);
                r.pc++;
                NEXT_OP();
            }
            op_ParenCall:
                in_paren = true;
                goto call_op;
            op_Call:
                in_paren = false;
                set_index(r.pc->at);
            call_op: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Call& c = *op.call;
                const size_t fresh = memory::fresh_count();
                Cell* const mark = stack::push(&c.callee);
                Runner::ensure_spec(c);
                Runner runner(*r.u);
                // The arguments and locals are pushed before the frame (nothing observes the
                // order), so that a leaf call needs none.
                if (!leaf::push_cells(*r.u, c, r.locals)) [[unlikely]] {
                    if (in_paren) r.pc = open_paren(r.u, r.pc, mark, fresh);
                    frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
                    r.i = runner.function_call(s, c, mark, false);
                    r.pc++;
                    NEXT_OP();
                }
                r.i = s.value_end;
                call_unit = leaf::held_unit(c);
                decided = -1;
                // A leaf runs no code: the check after the call (and a paren's record) is not
                // needed.
                if (call_unit && leaf::call(*call_unit, c, mark, &decided)) {
                    if (in_paren) {
                        r.i = r.u->steps[op.b].at + 1;
                        r.pc += 4;
                    } else {
                        r.pc += 2;
                    }
                    NEXT_OP();
                }
                call_mark = mark;
                call_fresh = fresh;
                goto call_full;
            }
            // The call at r.pc from its frame's push on: its arguments and locals are pushed
            // above its callee cell (call_mark), and its leaf try failed.
            call_full: {
                const FlatOp& op = *r.pc;
                const Call& c = *op.call;
                Cell* const mark = call_mark;
                Unit* const callee = call_unit;
                if (in_paren) r.pc = open_paren(r.u, r.pc, mark, call_fresh);
                {
                    Cell* const top = stack::g_args.top;
                    stack::g_args.top = mark + 1;
                    frames::push_made(c.frame_header, c.name.w1, c.ctx, context::cell_of(c.ctx)->w2);
                    stack::g_args.top = top;
                }
                if (!callee || !callee->flat) [[unlikely]] {
                    Runner runner(*r.u);
                    P::run_body_with(c.ctx, [&] { runner.body(c.body); }, [] {});
                    frames::pop_keep_result();
                    *mark = *(mark + 1);
                    stack::g_args.top = mark + 1;
                    r.pc++;
                    NEXT_OP();
                }
                Cell* const first = mark + 1;
                frames::set_body_flag(frames::top(), true);
                context::enter_call(c.ctx, first);
                const uint32_t depth = frames::depth();
                Cell* const locals = callee_locals(callee, c, first);
                // A body that is one pure expression, or return of one (or exit): its value is
                // the result, as the body's own run gives it.
                const Sequence& body = callee->sequences[0];
                const bool quick =
                    (body.lone_pure >= 0 && Runner::room(1) &&
                     pure::value(*callee, callee->steps[body.lone_pure], stack::g_args.top, locals) &&
                     (stack::g_args.top++, true)) ||
                    (body.lone_exit >= 0 && Runner::room(2) && frames::g_frames.top != frames::g_frames.end &&
                     Runner::exit_value(*callee, callee->calls[callee->steps[body.lone_exit].child], locals));
                if (quick) {
                    *first = *stack::top();
                    frames::pop_keep_result();
                    *mark = *first;
                    stack::g_args.top = first;
                    r.pc++;
                    NEXT_OP();
                }
                OpenRec& b = open_sequence(Open::Body, true, 0, op.a, stack::g_args.top);
                b.caller = r.u;
                b.callee = callee;
                b.ret = r.pc + 1;
                b.depth = depth;
                b.saved_body_depth = P::g_body_depth;
                b.locals = r.locals;
                P::g_body_depth = depth;
                push_code(callee->node, callee->head, callee->boot);
                g_counters.runs++;
                g_counters.inline_bodies++;
                callee->active++;
                r.u = callee;
                r.pc = callee->flat;
                r.locals = locals;
                // The leaf's try decided the body's first branch: its op takes that truth.
                if (decided >= 0 && r.pc->op == Op::Branch) {
                    branch_on = decided != 0;
                    goto branch_decided;
                }
                NEXT_OP();
            }
            op_Native:
                r.i = native_step(*r.u, *r.pc, r.locals);
                CHECK_OR_HAND_BACK(r.pc->s->value_end, true);
                r.pc++;
                NEXT_OP();
            op_NativeOpen:
                native_open(*r.pc);
                r.pc++;
                NEXT_OP();
            op_NativeArg:
                check_argument(*r.u, *r.pc->call, r.pc->b);
                top_open().mark++;
                r.pc++;
                NEXT_OP();
            op_NativeEnd:
                call_native(*r.pc->call, g_open[--g_open_top].callee_cell);
                r.i = r.pc->s->value_end;
                CHECK_OR_HAND_BACK(r.i, true);
                r.pc++;
                NEXT_OP();
            op_Value: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Cell* const value = s.kind == Kind::Const ? &s.cell : context::plain_slot(&s.cell);
                if (value && (s.kind == Kind::Const || P::is_plain(cell::type_of(value))) && Runner::room(1)) [[likely]] {
                    *stack::g_args.top++ = *value;
                    r.pc++;
                    NEXT_OP();
                }
                // The whole step, operators included, by the tree runner.
                set_index(op.at);
                r.i = Runner(*r.u).full(s);
                CHECK_OR_HAND_BACK(s.end, false);
                r.pc += op.c;
                NEXT_OP();
            }
            op_SetOpen:
                set_open(*r.pc);
                r.pc++;
                NEXT_OP();
            op_SetClose:
                set_word_done(g_open[--g_open_top].mark - 1);
                r.i = r.pc->s->end;
                CHECK_OR_HAND_BACK(r.i, false);
                r.pc++;
                NEXT_OP();
            op_AfterCall: {
                const Step& s = *r.pc->s;
                CHECK_OR_HAND_BACK(s.value_end, true);
                r.pc++;
                NEXT_OP();
            }
            op_Branch: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Call& c = *op.call;
                Runner::ensure_spec(c);
                // The condition decides at once: its arguments are made only when the chosen
                // branch runs under the frame.
                if (frames::g_frames.top == frames::g_frames.end || !Runner::room(c.arg_count) ||
                    !condition(*r.u, c, r.locals, stack::g_args.top, &branch_on)) [[unlikely]] {
                    set_index(op.at);
                    r.i = Runner(*r.u).branch(s, c);
                    CHECK_OR_HAND_BACK(s.value_end, true);
                    r.pc = r.u->flat + op.c;
                    NEXT_OP();
                }
            }
            // The branch op with its condition's truth in branch_on (and room for its frame and
            // arguments).
            branch_decided: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Call& c = *op.call;
                set_index(op.at);
                Cell* const mark = stack::g_args.top;
                const bool on = branch_on;
                r.i = s.value_end;
                const bool two_way = c.flags & P::kTwoWay;
                if (!on && !two_way) {
                    *mark = *none::shared();
                    stack::g_args.top = mark + 1;
                    r.pc = r.u->flat + op.c;
                    NEXT_OP();
                }
                const int32_t si = c.branches[on ? 0 : 1];
                const Sequence& seq = r.u->sequences[si];
                if (seq.lone_pure >= 0 && pure::value(*r.u, r.u->steps[seq.lone_pure], mark, r.locals)) {
                    stack::g_args.top = mark + 1;
                    r.pc = r.u->flat + op.c;
                    NEXT_OP();
                }
                branch_arguments(c, r.locals, mark, on);
                stack::g_args.top = mark;
                frames::push_made(c.frame_header, c.name.w1);
                open_sequence(Open::Branch, false, si, op.a, mark);
                push_code(seq.node, seq.head, r.u->boot);
                // The block runs in the frame, whose arguments it drops first.
                if (seq.steps.empty()) stack::push(unset::shared());
                r.pc = on ? r.pc + 1 : r.u->flat + op.b;
                NEXT_OP();
            }
            op_BranchOpen:
                branch_open(*r.pc);
                r.pc++;
                NEXT_OP();
            op_BranchTest: {
                const FlatOp& op = *r.pc;
                r.i = op.s->value_end;
                switch (branch_test(*r.u, op)) {
                case Chosen::None: r.pc = r.u->flat + op.c; break;
                case Chosen::First: r.pc++; break;
                case Chosen::Second: r.pc = r.u->flat + op.b; break;
                }
                NEXT_OP();
            }
            op_BranchEnd: {
                const FlatOp& op = *r.pc;
                const OpenRec& b = top_open();
                stack::set_result(b.mark);
                --P::g_code;
                memory::drop_fresh(b.fresh);
                g_open_top--;
                frames::pop_keep_result();
                r.i = op.s->value_end;
                r.pc = r.u->flat + op.c;
                NEXT_OP();
            }
            op_BranchReturn: {
                const OpenRec& b = top_open();
                stack::set_result(b.mark);
                g_open_top--;
                frames::pop_keep_result();
                const OpenRec& q = top_open();
                if (q.kind == Open::Body) [[likely]] {
                    end_body(r);
                    NEXT_OP();
                }
                --P::g_code;
                memory::drop_fresh(b.fresh);
                if (!q.sub) stack::set_result(q.mark);
                g_open_top--;
                return true;
            }
            op_ParenOpen: {
                const FlatOp& op = *r.pc;
                const Sequence& seq = *op.seq;
                open_sequence(Open::Paren, true, op.a, op.b, stack::g_args.top);
                push_code(seq.node, seq.head, r.u->boot);
                if (seq.steps.empty()) stack::push(unset::shared());
                r.pc++;
                NEXT_OP();
            }
            op_ParenClose: {
                const OpenRec& q = top_open();
                --P::g_code;
                memory::drop_fresh(q.fresh);
                r.i = r.pc->c;  // the index after the paren
                g_open_top--;
                r.pc++;
                NEXT_OP();
            }
            op_Next: {
                next(top_open());
                r.pc++;
                NEXT_OP();
            }
            op_Return: {
                const OpenRec& q = top_open();
                if (q.kind == Open::Run) {
                    if (!q.sub) stack::set_result(q.mark);
                    g_open_top--;
                    return true;
                }
                end_body(r);
                NEXT_OP();
            }
            op_InPlace: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Infix& in = *op.in;
                const Call& c = *op.call;
                Cell* const mark = top_open().mark;
                stack::g_args.top = mark + 1;
                const Step& right = r.u->steps[r.u->args[c.args_from].step];
                if (c.fast != P::Fast::None && c.compiled &&
                    Runner::in_place(c.fast, c.fast_left, c.fast_right, mark, right.kind == Kind::Const, right.cell))
                    [[likely]] {
                    r.i = in.end;
                    r.pc++;
                    NEXT_OP();
                }
                set_index(op.at);
                r.i = Runner(*r.u).infix_call(s.node, in, c, mark);
                CHECK_OR_HAND_BACK(in.end, true);
                r.pc++;
                NEXT_OP();
            }
            op_InfixOpen: {
                const FlatOp& op = *r.pc;
                Cell* const mark = top_open().mark;
                set_index(op.at);
                Runner::ensure_spec(*op.call);
                stack::g_args.top = mark + 1;
                open_infix(op, mark);
                r.pc++;
                NEXT_OP();
            }
            op_InfixCall: {
                const FlatOp& op = *r.pc;
                const Call& oc = *op.call;
                const FlatOp& next = r.pc[1];
                const Call& c = *next.call;
                Cell* const left = top_open().mark;
                set_index(op.at);
                Runner::ensure_spec(oc);
                stack::g_args.top = left + 1;
                // The leaf try below defers the operator's frame: one more frame must fit.
                if (frames::g_frames.end - frames::g_frames.top <= leaf::kFrames) [[unlikely]] goto op_InfixOpen;
                in_paren = next.op == Op::ParenCall;
                call_fresh = memory::fresh_count();
                call_mark = stack::push(&c.callee);
                Runner::ensure_spec(c);
                if (!leaf::push_cells(*r.u, c, r.locals)) [[unlikely]] {
                    stack::g_args.top = left + 1;
                    goto op_InfixOpen;
                }
                call_unit = leaf::held_unit(c);
                decided = -1;
                if (call_unit && leaf::call(*call_unit, c, call_mark, &decided)) {
                    // Nothing ran: the operator computes in place as its call would, or is
                    // called under its frame as InfixEnd calls it.
                    r.i = op.in->end;
                    if (pure::operate(oc.fast, oc.fast_left, oc.fast_right, left, call_mark, left)) [[likely]] {
                        stack::g_args.top = left + 1;
                        r.pc += op.c;
                        NEXT_OP();
                    }
                    Cell* const top = stack::g_args.top;
                    stack::g_args.top = left;
                    frames::push_made(oc.frame_header, oc.name.w1);
                    stack::g_args.top = top;
                    finish_infix(*r.u, *op.in);
                    CHECK_OR_HAND_BACK(r.i, true);
                    r.pc += op.c;
                    NEXT_OP();
                }
                // Not a leaf: the operator's frame goes under the call's, as InfixOpen pushes it.
                {
                    Cell* const top = stack::g_args.top;
                    stack::g_args.top = left + 1;
                    open_infix(op, left);
                    stack::g_args.top = top;
                }
                r.pc++;
                r.i = next.s->value_end;
                goto call_full;
            }
            op_InfixEnd: {
                const FlatOp& op = *r.pc;
                const Infix& in = *op.in;
                finish_infix(*r.u, in);
                g_open_top--;
                r.i = in.end;
                CHECK_OR_HAND_BACK(r.i, true);
                r.pc++;
                NEXT_OP();
            }
            op_InfixTree: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Infix& in = *op.in;
                Cell* const mark = top_open().mark;
                set_index(op.at);
                stack::g_args.top = mark + 1;
                r.i = Runner(*r.u).infix(s.node, in, *op.call, mark);
                CHECK_OR_HAND_BACK(in.end, true);
                r.pc++;
                NEXT_OP();
            }
            op_CheckAfter: {
                const FlatOp& op = *r.pc;
                const Step& s = *op.s;
                const Cell word = block::raw_cells(s.node)[s.end];
                r.i = s.end;
                if (cell::is(word::slot(&word), T::Op)) {
                    set_index(op.at);
                    r.i = P::operators(s.node, s.end, top_open().mark);
                    CHECK_OR_HAND_BACK(s.end, false);
                }
                r.pc++;
                NEXT_OP();
            }
        }
#undef CHECK_OR_HAND_BACK
#undef NEXT_OP
    }

    // The operator of an InfixOpen or InfixCall op over its left value at `mark` (the top
    // `mark` + 1): its frame pushed with that value as its first argument, and its record.
    [[gnu::always_inline]] static void open_infix(const FlatOp& op, Cell* mark) {
        stack::g_args.top = mark;
        frames::push_made(op.call->frame_header, op.call->name.w1);
        stack::g_args.top = mark + 1;
        OpenRec& q = push_open();
        q.kind = Open::Infix;
        q.item = op.a;
        q.extra = op.b;
        q.mark = mark;
    }

    // The leading arguments of a call whose arguments are all pure, pushed and checked; false
    // (the stack as it was) when one needs the full path.
    [[gnu::always_inline]] static bool pure_arguments(Unit& u, const Call& c, const Cell* locals) {
        return pure::arguments(u, c, locals);
    }

    // The truth of the condition of if or either whose arguments are pure (the condition, then
    // literal blocks the native takes), decided with no cell made when it is a comparison;
    // `scratch` is a free cell. False when the condition needs the full path.
    [[gnu::always_inline]] static bool condition(Unit& u, const Call& c, const Cell* locals, Cell* scratch, bool* on) {
        const Arg& a = u.args[c.args_from];
        return c.pure_branch && pure::truth(u, u.steps[a.step], locals, a.takes, scratch, on);
    }

    // The arguments of if or either as the interpreter leaves them under its frame: the
    // condition's value, then the blocks.
    static void branch_arguments(const Call& c, const Cell* locals, Cell* mark, bool on) {
        if (c.logic_condition) {
            // The comparison's logic! is written over its left operand, as the interpreter's.
            *mark = *pure::read(c.condition->left, locals);
            mark->header = static_cast<uint32_t>(T::Logic);
            mark->w1 = on ? 1 : 0;
        }
        mark[1] = c.blocks[0];
        if (c.arg_count == 3) mark[2] = c.blocks[1];
    }

    // Between two expressions of the sequence of record q, as the block loop does.
    static void next(const OpenRec& q) {
        if (q.sub) {
            stack::g_args.top = q.mark;
        } else {
            stack::set_result(q.mark);
            stack::reset();
        }
        if (q.kind == Open::Run) {
            q.scope->release();
        } else {
            memory::drop_fresh(q.fresh);
        }
    }

    // The Native op: the call made under its frame, its result over the callee cell pushed
    // first. Answers the index after its arguments.
    [[gnu::noinline]] static int32_t native_step(Unit& u, const FlatOp& op, const Cell* locals) {
        return Runner(u).native_call(*op.s, *op.call, push_native(op), locals);
    }

    // The callee cell of a Native or NativeOpen op's call pushed, the callee's spec made and the
    // frame pushed over it; answers the callee cell.
    static Cell* push_native(const FlatOp& op) {
        const Call& c = *op.call;
        set_index(op.at);
        P::check_machine_stack();
        Cell* const mark = stack::push(&c.callee);
        Runner::ensure_spec(c);
        frames::push_made(c.frame_header, c.name.w1);
        return mark;
    }

    // The NativeOpen op: the callee cell pushed, the frame over it and the record whose
    // arguments come next.
    [[gnu::noinline]] static void native_open(const FlatOp& op) {
        Cell* const mark = push_native(op);
        OpenRec& q = push_open();
        q.kind = Open::Native;
        q.item = op.a;
        q.callee_cell = mark;
        q.mark = mark + 1;
    }

    // The SetOpen op: the set-word's frame, the word's cell above it and the record whose
    // value comes next.
    [[gnu::noinline]] static void set_open(const FlatOp& op) {
        set_index(op.at);
        frames::push_made(static_cast<uint32_t>(op.c), op.s->cell.w1);
        OpenRec& q = push_open();
        q.kind = Open::Set;
        q.item = op.a;
        q.mark = stack::push(&op.s->cell) + 1;
    }

    // The BranchOpen op: the record of the condition to come and the frame over it.
    [[gnu::noinline]] static void branch_open(const FlatOp& op) {
        set_index(op.at);
        P::check_machine_stack();
        Runner::ensure_spec(*op.call);
        OpenRec& q = push_open();
        q.kind = Open::Cond;
        q.item = op.a;
        q.mark = stack::g_args.top;
        frames::push_made(op.call->frame_header, op.call->name.w1);
    }

    // The BranchTest op: the condition made at its record's mark (the frame's arguments[0])
    // checked, the literal blocks after it as their arguments, its truth as the native tests it
    // (either raises no-return for unset!). if's false condition leaves none and pops the frame;
    // else the chosen branch's sequence is open in the frame, whose arguments it drops.
    enum class Chosen : uint8_t { None, First, Second };
    [[gnu::noinline]] static Chosen branch_test(Unit& u, const FlatOp& op) {
        const Call& c = *op.call;
        Cell* const mark = g_open[--g_open_top].mark;
        check_argument(u, c, 0);
        mark[1] = c.blocks[0];
        if (c.arg_count == 3) mark[2] = c.blocks[1];
        stack::g_args.top = mark + c.arg_count;
        const bool two_way = c.flags & P::kTwoWay;
        const bool on = Runner::condition_holds(c, mark);
        if (!on && !two_way) {
            stack::set_result(none::shared());
            frames::pop_keep_result();
            return Chosen::None;
        }
        const int32_t si = c.branches[on ? 0 : 1];
        const Sequence& seq = u.sequences[si];
        stack::g_args.top = mark;
        open_sequence(Open::Branch, false, si, op.a, mark);
        push_code(seq.node, seq.head, u.boot);
        if (seq.steps.empty()) stack::push(unset::shared());
        return on ? Chosen::First : Chosen::Second;
    }

    // Argument `k` of call `c`, the top value, checked against its spec entry: script
    // expect-arg where it does not take it.
    [[gnu::noinline]] static void check_argument(const Unit& u, const Call& c, int32_t k) {
        const Arg& a = u.args[c.args_from + k];
        if (a.checked) return;
        const T got = stack::top_type();
        const auto id = static_cast<uint32_t>(got);
        const bool taken = id < 64 ? ((a.takes >> id) & 1) : typeset::has(&c.spec[2 * k + 1], got);
        if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, 2 * k, &c.name, got);
    }

    // A native or action whose arguments are fetched under its frame, over its callee cell at
    // `mark`: called (unless an exit is pending), its frame popped, its result at `mark`.
    [[gnu::noinline]] static void call_native(const Call& c, Cell* mark) {
        if (!P::exit_pending()) [[likely]] Runner::native(c);
        Runner::close_call(mark);
    }

    // A set-word's value is there above its cell `target`: the word set (unless an exit is
    // pending), the value in the cell, the set-word's frame popped.
    [[gnu::noinline]] static void set_word_done(Cell* target) {
        if (!P::exit_pending()) [[likely]] P::set_word(target);
        *stack::arg(0) = *(target + 1);
        frames::pop_keep_result();
    }

    // An operator's right operand is there: checked against its spec and the operator called
    // under its frame, which is popped.
    static void finish_infix(const Unit& u, const Infix& in) {
        const Call& c = u.calls[in.call];
        if (!P::exit_pending()) [[likely]] {
            const T got = stack::top_type();
            const auto id = static_cast<uint32_t>(got);
            const Arg& a = u.args[c.args_from];
            const bool taken = id < 64 ? ((a.takes >> id) & 1) : typeset::has(&c.spec[3], got);
            if (!taken) [[unlikely]] P::fire_arg_type(c.compiled, 2, &c.name, got);
            Runner::native(c);
        }
        frames::pop_keep_result();
    }

    // The body on top has run (its value last pushed): its result, its frame popped, and the
    // caller's unit and op after the call.
    [[gnu::always_inline]] static void end_body(Regs& r) {
        const OpenRec& b = g_open[--g_open_top];  // nothing below pushes a record
        *stack::arg(0) = *stack::top();
        if (P::g_exit_target == b.depth) [[unlikely]] {
            P::g_exit_target = 0;
            *stack::arg(0) = *P::g_exit_value;
            stack::keep_one();
        }
        leave_body(b, r);
    }

    // The body of record b (already off the record stack) has its result in its frame: the
    // frame goes, the result takes the call's place (the callee cell under the frame's
    // arguments), and the caller goes on after the call.
    [[gnu::always_inline]] static void leave_body(const OpenRec& b, Regs& r) {
        P::g_body_depth = b.saved_body_depth;
        set_code_level(b.code_level);
        memory::drop_fresh(b.fresh);
        end_run(b.callee);
        Cell* const callee = stack::g_args.base - 1;
        frames::pop_keep_result();
        *callee = *(callee + 1);
        stack::g_args.top = callee + 1;
        r.u = b.caller;
        r.pc = b.ret;
        r.i = r.u->steps[b.extra].value_end;
        r.locals = b.locals;
    }

    // The unit no longer holds, or an exit is pending, at index i: the open constructs of the
    // current body (or of the run's block) are finished by the interpreter's pieces, innermost
    // first (`value_only`: the innermost expression has its value; its operators may follow).
    // Answers true when the run's block is done; else the body has ended and the registers are
    // the caller's, at its check after the call.
    [[gnu::noinline]] static bool hand_back(Regs& r, bool value_only) {
        for (;;) {
            const OpenRec o = top_open();  // a copy: the interpreter's pieces may grow the stack
            if (o.kind == Open::Infix) {
                const Step& s = r.u->steps[o.item];
                finish_infix(*r.u, r.u->infixes[s.ops_from + o.extra]);
                g_open_top--;
                value_only = true;
                continue;
            }
            if (o.kind == Open::Cond) {
                // The condition finished, the blocks fetched and the chosen one run in the frame,
                // as the interpreter runs if and either.
                const Step& s = r.u->steps[o.item];
                const Call& c = r.u->calls[s.child];
                if (value_only && !P::exit_pending()) r.i = P::operators(s.node, r.i, o.mark);
                if (!P::exit_pending()) check_argument(*r.u, c, 0);
                for (int32_t k = 1; k < c.arg_count && !P::exit_pending(); k++)
                    r.i = P::fetch_one(s.node, r.i, c.compiled, 2 * k, &c.name, false);
                g_open_top--;
                if (!P::exit_pending()) {
                    const bool two_way = c.flags & P::kTwoWay;
                    const bool on = Runner::condition_holds(c, stack::arg(0));
                    if (!on && !two_way) {
                        stack::set_result(none::shared());
                    } else {
                        const Cell chosen = *stack::arg(on ? 1 : 2);
                        P::run_in_frame(&chosen);
                    }
                }
                frames::pop_keep_result();
                value_only = true;
                continue;
            }
            if (o.kind == Open::Native) {
                // The argument being made finished and checked, the rest fetched as the
                // interpreter fetches them, and the call made.
                const Step& s = r.u->steps[o.item];
                const Call& c = r.u->calls[s.child];
                auto have = static_cast<int32_t>(o.mark - (o.callee_cell + 1));  // made and checked
                if (stack::g_args.top > o.mark && !P::exit_pending()) {  // the one at mark is made
                    if (value_only) r.i = P::operators(s.node, r.i, o.mark);
                    if (!P::exit_pending()) check_argument(*r.u, c, have);
                    have++;
                }
                for (int32_t k = have; k < c.arg_count && !P::exit_pending(); k++)
                    r.i = P::fetch_one(s.node, r.i, c.compiled, 2 * k, &c.name, false);
                call_native(c, o.callee_cell);
                g_open_top--;
                value_only = true;
                continue;
            }
            if (o.kind == Open::Set) {
                // The value's operators, then the word set, as the interpreter's set-word ends.
                const Step& s = r.u->steps[o.item];
                if (value_only && !P::exit_pending()) r.i = P::operators(s.node, r.i, o.mark);
                set_word_done(o.mark - 1);
                g_open_top--;
                value_only = true;
                continue;
            }
            // The rest of the sequence, as the block loop runs it.
            const Sequence& seq = r.u->sequences[o.item];
            if (value_only && !P::exit_pending()) r.i = P::operators(seq.node, r.i, o.mark);
            if (!o.sub) stack::set_result(o.mark);
            if (!P::exit_pending() && r.i < block::count(seq.node)) {
                g_counters.handed_back++;
                const collector::FreshScope own(o.fresh);
                const collector::FreshScope& scope = o.kind == Open::Run ? *o.scope : own;
                next(o);
                P::expressions(seq.node, r.i, o.sub, scope);
            }
            switch (o.kind) {
            case Open::Run:
                g_open_top--;
                return true;
            case Open::Body:
                end_body(r);
                return false;
            case Open::Paren:
                --P::g_code;
                memory::drop_fresh(o.fresh);
                g_open_top--;
                r.i = r.u->steps[o.extra].at + 1;
                break;
            case Open::Branch:
                --P::g_code;
                memory::drop_fresh(o.fresh);
                g_open_top--;
                frames::pop_keep_result();
                r.i = r.u->steps[o.extra].value_end;
                break;
            case Open::Infix:
            case Open::Set:
            case Open::Cond:
            case Open::Native: break;
            }
            value_only = true;
        }
    }

    // An exit thrown at a body of this run ends that body as the body's own run would take it:
    // the records above it are closed and the caller goes on after the call.
    static bool take(const Unwind& unwind, size_t base, Regs& r) {
        if (unwind.kind != UnwindKind::Return && unwind.kind != UnwindKind::Exit) return false;
        size_t t = g_open_top;
        while (t > base && !(g_open[t - 1].kind == Open::Body && g_open[t - 1].depth == unwind.target)) t--;
        if (t == base) return false;
        const OpenRec b = g_open[t - 1];
        for (size_t k = g_open_top; k > t; k--)
            if (g_open[k - 1].kind == Open::Body) end_run(g_open[k - 1].callee);
        g_open_top = t - 1;
        leave_body(b, r);
        return true;
    }

    // An unwinding leaves the run: every record it opened is closed.
    static void cleanup(size_t base) {
        for (size_t k = g_open_top; k > base; k--) {
            const OpenRec& o = g_open[k - 1];
            if (o.kind == Open::Body) {
                P::g_body_depth = o.saved_body_depth;
                end_run(o.callee);
            }
        }
        set_code_level(g_open[base].code_level);
        g_open_top = base;
    }
};

void run_flat(Unit* u, bool sub, const collector::FreshScope& fresh) { Flat::run(u, sub, fresh); }

}  // namespace

Settings& settings() { return g_settings; }
const Counters& counters() { return g_counters; }

void init() {
    static bool read = false;  // the environment is read once per process
    if (!read) {
        read = true;
        if (const char* mode = std::getenv("NUV_EVAL")) {
            if (std::strcmp(mode, "interp") == 0) g_settings.mode = Mode::Interp;
            if (std::strcmp(mode, "eager") == 0) g_settings.mode = Mode::Eager;
        }
        g_settings.deopt_stress = env_on("NUV_DEOPT_STRESS");
        g_settings.verify = env_on("NUV_CODE_VERIFY");
        collector::add_purge_hook(purge);
    }
    release();
    g_on = g_settings.mode != Mode::Interp;
}

void release() { free_all(); }

namespace {

void free_all() {
    for (auto& [node, e] : g_table) drop(e.unit);
    g_table.clear();
    for (Unit* u : g_buried) delete u;  // no run is in progress once the runtime ends
    g_buried.clear();
    clear_cache();
    std::memset(g_pure_hints, 0, sizeof g_pure_hints);
    std::memset(g_interpreted_hints, 0, sizeof g_interpreted_hints);
}

}  // namespace

namespace {

// The block's unit when it may run now: made when the block's runs call for it, re-validated
// when the epoch moved; nullptr when the interpreter runs the block.
[[gnu::noinline]] Unit* unit_slow(NodeId node, int32_t head) {
    if (trace::active()) return nullptr;
    Entry& e = entry_of(node);
    Unit* u = e.unit;
    if (!u) {
        if (e.failures >= kMaxFailures) return nullptr;
        if (++e.runs < (g_settings.mode == Mode::Eager ? 1u : 2u)) return nullptr;
        u = build(node, head);  // allocates no series: the entry still stands
        e.unit = u;
    }
    if (u->head != head) return nullptr;
    if (u->epoch != watch::g_epoch || u->dead) {
        if (!revalidate(*u)) {
            Entry& again = entry_of(node);
            again.failures = u->forsaken ? kMaxFailures : again.failures + 1;
            again.unit = nullptr;
            drop(u);
            return nullptr;
        }
    }
    if (u->rebuild) {
        drop(u, false);
        u = build(node, head);
        entry_of(node).unit = u;
        g_counters.rebuilt++;
    }
    if (g_settings.verify) verify(*u);
    return u;
}

}  // namespace

int32_t run_pure(NodeId node, int32_t head, bool framed) {
    Unit* const u = entry_of(node).unit;
    if (!u || u->epoch != watch::g_epoch || u->head != head || !u->sequences[0].all_pure) return head;
    // The frames the interpreter pushes (the run's own, a set-word's) must fit, or it raises.
    if (frames::g_frames.end - frames::g_frames.top < (framed ? 2 : 1)) return head;
    Cell* const out = stack::g_args.top;
    if (out + 3 >= stack::g_args.end) return head;
    Cell* const locals = pure::values_of(u->local_ctx);
    for (const int32_t k : u->sequences[0].steps) {
        const Step& s = u->steps[k];
        const bool done = s.kind == Kind::SetWord ? pure::set_word(*u, s, out, locals) : pure::value(*u, s, out, locals);
        if (!done) {
            stack::g_args.top = out;
            const Step& value = s.kind == Kind::SetWord ? u->steps[s.child] : s;
            if (!value.pure) {  // it missed: the block is run as usual from now on
                u->sequences[0].all_pure = false;
                g_pure_hints[node % kPureHints] = 0;
            }
            return s.at;
        }
    }
    g_counters.runs++;
    stack::g_args.top = out + 1;
    return -1;
}

namespace {

// The unit's run, as run() answers it.
[[gnu::noinline]] void run_unit(Unit* u, bool sub, const collector::FreshScope& fresh) {
    g_counters.runs++;
    // A block that is one pure expression: its value where the block loop leaves it (the top,
    // which is the call's arguments[0] when the value is to be the only cell), and no more.
    const int32_t lone = u->sequences[0].lone_pure;
    if (lone >= 0 && stack::g_args.top + 1 < stack::g_args.end &&
        Runner::pure_value(*u, u->steps[lone], stack::g_args.top)) {
        stack::g_args.top++;
        return;
    }
    if (u->flat) {
        run_flat(u, sub, fresh);
        return;
    }
    Active active(u);
    Runner(*u).sequence(0, sub, fresh);
}

// The block's unit that holds from `head`, built or checked again when it must be, or nullptr
// when the block is to be interpreted. A unit whose epoch matches was checked since the last
// change (and no trace run opened).
[[gnu::always_inline]] inline Unit* unit_to_run(NodeId node, int32_t head) {
    const Entry& e = entry_of(node);
    Unit* const u = e.unit;
    if (u && u->epoch == watch::g_epoch && u->head == head) [[likely]] return u;
    if (!u && e.failures >= kMaxFailures) {  // the block stays interpreted
        g_interpreted_hints[node % kPureHints] = node;
        return nullptr;
    }
    return unit_slow(node, head);
}

}  // namespace

int32_t each_value(NodeId node, int32_t head, bool (*take)(Cell* value, void* data), void* data) {
    Unit* const u = unit_to_run(node, head);
    if (!u || u->sequences[0].steps.empty()) return head;
    g_counters.runs++;
    Active active(u);
    return Runner(*u).each(take, data);
}

bool run(NodeId node, int32_t head, bool sub, const collector::FreshScope& fresh) {
    Unit* const u = unit_to_run(node, head);
    if (!u) return false;
    run_unit(u, sub, fresh);
    return true;
}

}  // namespace nuv::units
