// Compiled units. A unit is built from a block's cells as the interpreter would read them at that
// moment: each expression becomes a step (a constant, a word read, a set-word, a call of a global
// callable with its argument steps, if, either and unless with their literal branches inline, a paren
// inline) followed by its operator steps. A step that the unit does not compile (paths, words
// whose value is not known to be plain, calls the interpreter makes specially) is the
// interpreter's own expression at that position.
//
// Every step leaves the stack, the frames, the code positions and the pending exit exactly as
// the interpreter's step does. After each step that may have run code the unit checks that it
// still holds (the epoch, the index reached): if not, the rest of the step's work and of its
// block goes to the interpreter's pieces (operators, argument fetching, the block loop), which
// read the cells as they now stand.
//
// What follows is shared by the units' files (units*.cpp) and by no other.
#pragma once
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
#include "runtime/evaluator/units.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/watch.h"
#include "runtime/words.h"

namespace nuv::units {

using T = TypeId;
namespace P = interp::parts;

extern Settings g_settings;
extern Counters g_counters;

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
    Branch,   // if, either or unless with their branches
    Path,     // a path read in place (a field or an element): pushed when plain, else the
              // interpreter's expression
    Refined,  // a path call of a global callable with refinements named by literal words
    Case,     // case over a literal block: its conditions and branches as the unit's steps
};

// Where a pure step reads an operand, chosen when the unit is built.
enum class Src : uint8_t {
    Const,   // the cell itself
    Local,   // a word of the unit's local context: its slot in the running call's values
    Global,  // a word of the global context: its slot in the global values
    Word,    // any other bound word, read where that needs no lookup
    Field,   // a path `word/word`: the field of the object the word refers to
    Element, // a path `word/index` or `pick word index`: the element of the block, vector or
             // string the word refers to, at an integer (in `field`: a constant, or a word);
             // with `deeper` indexes, read on down the blocks picked (`m/:i/:j`, `pick pick m i j`)
    Self,    // `self` bound to an object's context: the object
    Paren,   // a paren holding one pure step: that step's value (`step`, of `unit`)
    Builtin, // a call whose value is computed in place (`builtin`, `call`, of `unit`)
};

// The calls a pure step computes in place, when their arguments are pure steps: what the
// callee gives for them, or a miss where it would do more (raise, allocate, call out).
enum class Builtin : uint8_t {
    None,
    TypeTest,   // a type predicate (none?, integer?, ...): `index` is the type
    ToInteger,  // to integer! of a char or an integer
    Any,        // any or all over a literal block of pure steps (`seq`)
    All,
};

struct Step;
struct Unit;
struct Call;
struct Sequence;
// An index an Element operand reads after its first one: an integer, or a word holding one,
// with the word's slot when it is Local (else -1).
struct ElementIndex {
    Cell at;
    int32_t local;
};
// The type ids below 64 a type predicate's global type word held as a typeset, kept while the
// epoch they were read at holds: the word's slot is watched once read, so a write into it moves
// the epoch (0: not read).
struct KeptTypes {
    uint64_t epoch = 0;
    uint64_t mask = 0;
};

// The members after the first three are laid out by alignment (cells, pointers, integers, bytes)
// so that none pads: a unit holds two operands a step and one a pure operator.
struct Operand {
    Src src;
    int32_t index;  // Local, Global: the word's slot
    Cell cell;      // Const: the value; else the word (Field: the path's first)
    Cell field{};   // Field: the path's second word
    // Element: a vector's or a string's element, made as it is read; Word of a speculated
    // context: its value, read at the epoch `types.epoch` (see pure::read_other)
    mutable Cell scratch{};
    // Field of a path `word/word/word`: the third word (else none), read in the object the
    // second one holds (its slot found last: `inner_hint`).
    Cell inner{};
    // Element: the indexes after the first (`field`), each read in the element the one before
    // it picked, which must be a block (`m/:i/:j`, `pick pick m i j`): `deeper` of them, from
    // `deeper_from` in the unit's `indexes` (`deeper_at` once the unit is built).
    const ElementIndex* deeper_at = nullptr;
    // Paren: the step (`index` until the unit is built) and its unit, resolved once it is;
    // `one` where that step is one operator over a constant, a local or a global each side.
    const Step* step = nullptr;
    Unit* unit = nullptr;
    // Builtin: what the call computes, its call record (`call_index` until the unit is built)
    // and, for any and all, the sequence of their block (`index`: a type predicate's type).
    const Call* call = nullptr;
    const Sequence* seq = nullptr;
    mutable KeptTypes types{};  // Builtin: a type predicate's typeset (see pure::type_test); Word: see scratch
    mutable int32_t hint = 0;  // Field: the slot it was found at last
    int32_t index_local = -1;  // Element: the index word's slot when it is Local (`index`: the
                               // series word's, else -1)
    int32_t deeper_from = 0;
    mutable int32_t inner_hint = 0;
    int32_t call_index = -1;
    Builtin builtin = Builtin::None;
    int8_t deeper = 0;
    bool one = false;  // Paren: see `step`
    static constexpr int32_t kMaxDeeper = 7;  // (a path of up to nine cells)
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

// The steps a run of a block of pure steps computes from globals where they lie (see
// units_rounds.h), a set-word of such a value included.
enum class GlobalForm : uint8_t {
    None,
    Int,   // global_int: a global integer and an integer constant
    Pair,  // global_pair: two globals
};

struct Step {
    mutable Kind kind;  // a pure step that missed becomes Generic
    bool prefix;       // no operators after the value
    bool check_after;  // a bound word at `end`: the interpreter applies it if it now refers to an op
    // The shape a leaf reads the step with (see `shape`): also where the word after it is one the
    // unit speculates on (after_speculated), which cannot come to hold an operator while a leaf
    // of the held unit runs (it writes only its call's cells).
    Shape held_shape = Shape::Any;
    NodeId node;       // the series the step reads
    int32_t at;        // the value's index
    int32_t value_end; // the index after the value
    int32_t end;       // the index after the value and its operators
    Cell cell;         // Const: the value; the word kinds: the word
    int32_t child;     // SetWord: the value step; Paren: the sequence; Call, Branch: the call
    int32_t ops_from;  // operator steps, in `infixes`
    int32_t ops_count;
    // The members from here on are laid out by alignment so that none pads (the leading ones
    // keep their order: steps are made from them positionally); the rarely set flags take a bit
    // each.
    // Only reads and computes: a constant or a word, then operators computed in place over
    // constants and words. Such a step runs with no frame when every value is of a type its
    // operators compute, which is when the interpreter makes no call either. Cleared the first
    // time that fails: the step is then the interpreter's expression.
    mutable bool pure = false;
    Form form = Form::Value;  // a pure step's: its first operand, then
    Shape shape = Shape::Any;
    interp::parts::Fast fast = interp::parts::Fast::None;  // One: the operator
    Cell after{};             // check_after: the word at `end`
    Operand left{};
    Operand right{};          // One: its second operand
    uint64_t left_types = 0;  // the number types it computes on each side
    uint64_t right_types = 0;
    int32_t pure_from = 0;    // Chain: the operators, in `pure_ops`
    int32_t written = -1;     // set_element: the step of the value written
    // A set-path `word/index:` or `word/word:` (Generic) of a pure value (`child`): written in
    // place when the element or field may be (see access::write), else the interpreter's.
    mutable bool set_element = false;
    // A call computed in place as a pure step (its operand is Builtin; a miss makes the call
    // the interpreter's).
    bool builtin = false;
    // Resolved once the unit is built: the form of its value step (the step itself, or a
    // set-word's value, `child`) when that is computed from globals where they lie, and whether
    // the step is a set-word of it.
    GlobalForm global_form = GlobalForm::None;
    bool global_set = false;
    // A `poke` call of a series word (or an element read as `left` reads it) at an index, of a
    // pure value (`written`): written in place as a set-path is (set_element), else the call.
    bool poke : 1 = false;
    bool field : 1 = false;  // a path `word/word` or `word/word/word` (Generic): pure when read as a field
    // A `pick` call of a series word and an index (a constant or a word): pure when read as an
    // element (its operand is Element; a miss makes the call the interpreter's).
    bool pick : 1 = false;
    // A set-path `word/index:` whose value is a step of the unit (`child`), written in place
    // where it may be, else by the interpreter's path write (Generic).
    bool element_target : 1 = false;
    // One: a global, then an integer constant, the operator computing integers (the global
    // counterpart of Shape::LocalInt), read by the runs of blocks of pure steps.
    bool global_int : 1 = false;
    // A set-path `word/word:` whose value is a step of the unit (`child`; element_target is set
    // too): the field written by the unit where the word holds an object that has it, else by
    // the interpreter's path write.
    bool field_target : 1 = false;
    // One: two globals under one operator (a sum, a test), read by the runs of blocks of pure
    // steps where both hold numbers the operator computes.
    bool global_pair : 1 = false;
    // check_after: the unit speculates on that word (a callable, no operator), so that while
    // the unit holds the word takes nothing.
    bool after_speculated : 1 = false;
};

// An operator of a pure step, with what it computes in place and its right operand.
struct PureOp {
    interp::parts::Fast fast;
    uint64_t left;     // the number types computed on each side
    uint64_t right_types;
    Operand right;
};

// How an argument is fetched by the short path of a call's arguments (see pure::quick_argument),
// chosen once the unit is built; General: by the general reading of its step.
enum class ArgKind : uint8_t {
    General,
    Const,     // a constant the argument takes, pushed as it stands (`checked`)
    LocalAdd,  // an integer local and an integer constant under + or -, whose result it takes
    LocalSub,
    Local,     // a local read alone (pure, Shape::Local)
    Global,    // a word of the global context read alone (`global_step`)
};

// An argument step of a call, with what its spec entry takes.
struct Step;
struct Arg {
    int32_t step;
    // Resolved once the unit is built (see kind): LocalAdd, LocalSub, Local: the local's slot.
    int32_t local = 0;
    uint64_t takes;  // bit t: type id t (ids below 64) is taken
    // A constant the argument takes, with no word after it that may come to hold an operator
    // (which would take the constant as its left operand): no check when it runs.
    bool checked;
    bool literal;  // a constant the argument takes, whatever follows it
    // Resolved once the unit is built: whether the step is a local integer under +, - or *
    // with an integer constant, whose integer result the argument takes; whether it is a word
    // of the global context, read alone; how the short path fetches it.
    bool int_step = false;
    bool global_step = false;
    ArgKind kind = ArgKind::General;
    int32_t constant = 0;  // LocalAdd, LocalSub: the integer constant
    // A word after the argument that may come to hold an operator (its step's check_after, a
    // constant's unless speculated): with no operator in it now, the short path may take the
    // argument. kNoWordAfter: none; kWordAfter: the word's plain slot is read; else the slot
    // of a word of the unit's own function among the call's locals.
    static constexpr int32_t kNoWordAfter = -1;
    static constexpr int32_t kWordAfter = -2;
    int32_t after = kNoWordAfter;
    const Step* s = nullptr;  // the step, resolved once the unit is built
};
static_assert(sizeof(Arg) == 40, "an argument record stays five words");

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
    // A function's frame cells, one per word of its context, counted when the unit is built:
    // the word block is covered, so a word added to the context makes the unit stale.
    int32_t frame_words = 0;
    int32_t branches[2]; // Branch: the sequences of literal branch blocks, or -1
    uint64_t fast_left;  // operators computed in place: the number types each side takes
    uint64_t fast_right;
    bool quick_exit;     // return with a pure argument, or exit
    bool pure_branch;    // Branch: a pure condition, then literal blocks the native takes
    bool literal_branches = false;  // Branch: literal blocks the native takes after the condition
    // Branch with literal blocks, or a loop over literal blocks: its last block is followed by a
    // word, which takes that block as its left operand if it comes to hold an operator (the
    // Ahead op looks at it before the call is made in place).
    bool block_ahead = false;
    Cell blocks[2];      // pure_branch: those blocks
    const Step* condition = nullptr;  // Branch: its condition (resolved once the unit is built)
    // A function's: its body's unit as last found holding, while no unit has been dropped
    // since (body_gen is g_dropped then).
    mutable Unit* body_unit = nullptr;
    mutable uint64_t body_gen = 0;
    // A function's frame cells after its leading arguments, as a call without refinements has
    // them (see leaf::push_locals): made at its first call, made again when its context grew.
    mutable std::vector<Cell> frame_rest;
    int32_t rest_cells = 0;  // how many cells frame_rest holds, counted when the unit is built
    bool pure_args;      // every argument is pure (constants included)
    bool plain = false;  // its spec has its leading arguments only
    bool bare = false;   // plain, with no other word in its context: its frame holds its arguments alone
    // loop, repeat, foreach, forever, until or while over literal blocks, whose rounds flat code runs: the
    // native's index (0: none), the sequences of its blocks (while: the condition, then the
    // body), the header of its loop frame, and for each block the header of the frame its run
    // pushes and whether it is boot code.
    int32_t loop_native = 0;
    int32_t loop_seqs[2] = {-1, -1};
    uint32_t loop_header = 0;
    uint32_t round_headers[2] = {};
    uint32_t round_boot[2] = {};
    // case, any, all over a literal block: the sequence of that block, or -1.
    int32_t block_seq = -1;
    // repeat or foreach as a loop whose rounds flat code runs: its word (words) set before each
    // round, as the native sets them.
    bool round_words = false;
    // A loop whose rounds flat code runs: its blocks are all pure, or while's are steps and
    // branches its fused rounds may compute (see rounds::fuses), so that its rounds are tried
    // in place first.
    bool pure_rounds = false;
    // any or all over a literal block (`block_seq`) whose steps flat code runs under the
    // native's frame: the header of the frame the native's run of the block pushes (0: none).
    uint32_t any_header = 0;
    // try or try/all over a literal block (`block_seq`) whose steps flat code runs under the
    // frames the native pushes: the header of its catching frame, and of the frame the run of
    // the block pushes, whose code cell is boot code when `try_boot` (0: not run so). Over the
    // block a word holds (no `block_seq`): the catching frame's header alone.
    uint32_t try_header = 0;
    uint32_t try_body_header = 0;
    uint32_t try_boot = 0;
    // A type predicate (a routine of one argument): the type it tests (Unset: none) and the
    // word its spec types the argument with, so that its value, however made, is tested in
    // place (see Runner::type_test).
    T tested = T::Unset;
    Cell type_word{};
    mutable KeptTypes types{};
    // One or two leading arguments, none General: fetched by pure::quick_argument, with no
    // loop over them (see ArgKind); kQuickLocalArgs: some read the running call's locals, and
    // are fetched so only where those are known.
    // (ordered so that one comparison with the locals' presence chooses)
    static constexpr uint8_t kQuickLocalArgs = 1;
    static constexpr uint8_t kQuickArgs = 2;
    uint8_t quick_args = 0;
    const Arg* arg_at = nullptr;  // its first argument, resolved once the unit is built
};

// A path call whose head word holds a native, action or function and whose other elements are
// words naming its refinements, each once: the refinements found in its spec when the unit is
// built. Its call record holds the leading arguments; the refinements' follow in path order.
struct Refinement {
    int32_t element;   // its element in the path
    int32_t entry;     // its entry in the spec
    int32_t ordinal;   // its place among the spec's refinements
    int32_t args_from; // its arguments, in `args` (their entries follow `entry`)
    int32_t arg_count;
    // Where it lies, counted from the call's first argument: a native's first argument of it
    // (however its arguments are made), the slot of it of a function's call made in place
    // (Refined::in_place), turned on.
    int32_t at = 0;
};
// A path call through objects' fields (`object/member/refinement`): the callee is the member
// found when the unit was built, called while the path still reaches it from the object the
// same context holds; else the interpreter makes the call and the unit is built again.
struct Member {
    static constexpr int32_t kMaxDepth = 4;  // the fields walked to reach the member
    int32_t element = -1;  // the member's element in the path (-1: the callee is the speculated
                           // head word's)
    NodeId ctx = 0;        // the context of the object holding it (0: the member is the head word)
    mutable int32_t hints[kMaxDepth] = {};  // the slot each field was found at last
};
struct Refined {
    int32_t call;     // the callee's call record
    Cell path;        // held on the stack under the call, as the interpreter holds it
    int32_t from;     // the first of `refinements`, in the unit's
    int32_t count;
    Member member;
    // Every argument, the leading ones and the refinements', is a constant its spec takes, a
    // pure step, or a lit-word or get-word alone (a word after it tested when they are made):
    // all are made in place when they hold.
    bool in_place = false;
    // A call made in place: its arguments, the leading ones first, in `fetches` from
    // fetch_from; the cells a native's arguments take.
    int32_t fetch_from = 0;
    int32_t fetch_count = 0;
    int32_t pushed = 0;
    // find/same/skip made in place: the record size's cell, counted from the first argument,
    // read by the action's own entry (-1: the call goes through the table's entry).
    int32_t find_skip = -1;
    // A function's call made in place: the cells of its frame after the leading arguments as
    // this call has them, its refinements' slots on and every other cell as a plain call's
    // (their arguments are written over them), made once the unit is built: the frame's size
    // is counted then and its word block covered.
    std::vector<Cell> frame;
    // Resolved once the unit is built: the call record, and its fetches from the first.
    const Call* c = nullptr;
    const struct Fetch* first = nullptr;
};

// How an argument of a refined call made in place is made, chosen once the unit is built.
// (ordered so that one comparison tells the kinds read as pure steps)
enum class FetchKind : uint8_t {
    Const,    // a constant the argument takes, with no check (`checked`)
    Local,    // a local read alone (pure, Shape::Local), with no word after it
    Pure,     // any other pure step
    LitWord,  // a lit-word alone: its word
    GetWord,  // a get-word alone: its word's value
};

// An argument of a refined call made in place, its step resolved once the unit is built: its
// cell counted from the call's first argument, the types its entry takes, and whether it is a
// constant that needs no check (see Arg).
struct Fetch {
    int32_t step;
    int32_t at;
    uint64_t takes;
    bool checked;
    const Step* s = nullptr;
    int32_t slot = 0;  // a Local's slot in the running call's locals
    FetchKind kind = FetchKind::Pure;
};
// Whether an argument (its step s) of a refined call is made in place, with no code of its own:
// a constant its entry takes, a pure step, a lit-word or a bound get-word read alone (a word
// that follows is tested when it is made).
inline bool made_in_place(const Arg& a, const Step& s) {
    const bool alone = s.ops_count == 0;
    return a.checked || s.pure || (alone && s.kind == Kind::LitWord) ||
           (alone && s.kind == Kind::GetWord && s.cell.w1 != 0);
}
// How an argument of step s made in place is made (`checked`: a constant its entry takes), as
// the step stands when the unit is built: a pure step that misses later turns the
// interpreter's, and the kind keeps telling it from a word read alone.
inline FetchKind fetch_kind(const Step& s, bool checked) {
    return checked                             ? FetchKind::Const
           : s.pure && s.shape == Shape::Local ? FetchKind::Local
           : s.pure                            ? FetchKind::Pure
           : s.kind == Kind::LitWord           ? FetchKind::LitWord
                                               : FetchKind::GetWord;
}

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
    mutable bool all_pure = false;  // every step is pure, or a set-word or set-path (set_element) of a
                                    // pure value (until one misses)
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
// X(number, Enumerator), in numbering order, each with what its a, b and c name: the one list
// of the ops, from which their enum and the flat runner's jump table are made.
#define NUV_FLAT_OPS(X)                                                                            \
    X(0, Pure)                                                                                     \
        /* a: step of a sequence, pure: computed in place, else the tree runner's */               \
    X(1, SetPure)                                                                                  \
        /* a: set-word step of a pure value: written in place, else the tree runner's */           \
    X(2, Tree)                                                                                     \
        /* a: step run by the tree runner */                                                       \
    X(3, Call)                                                                                     \
        /* a: call step of a function with pure arguments: its body runs inline */                 \
    X(4, Native)                                                                                   \
        /* a: call step of a native or action whose arguments are pure: called under its frame */  \
    X(5, NativeOpen)                                                                               \
        /* a: call step of a native or action: its frame pushed, its arguments to come, each */    \
        /* followed by NativeArg, then NativeEnd */                                                \
    X(6, NativeArg)                                                                                \
        /* b: the argument's place: the argument just made checked */                              \
    X(7, NativeEnd)                                                                                \
        /* the native called, its frame popped */                                                  \
    X(8, Value)                                                                                    \
        /* a: constant or word step with operators after it; c: the ops up to the one after */     \
        /* them: its value pushed, else (a word not read in place) the step by the tree runner */  \
    X(9, SetOpen)                                                                                  \
        /* a: set-word step whose value is made by flat code; c: its frame's header: */            \
        /* the frame pushed, the word's cell above it, the value to come above that */             \
    X(10, SetClose)                                                                                \
        /* a: the set-word step: the word set to the value, the frame popped */                    \
    X(11, AfterCall)                                                                               \
        /* a: the call step: the check after the body */                                           \
    X(12, Branch)                                                                                  \
        /* a: branch step with a pure condition; b: the else branch's first op; c: the end */      \
    X(13, BranchOpen)                                                                              \
        /* a: branch step whose condition is made by the ops that follow: its frame pushed */      \
    X(14, BranchTest)                                                                              \
        /* a: that step; b, c: as Branch's: the condition tested, the chosen branch opened */      \
    X(15, BranchEnd)                                                                               \
        /* a: the branch step; c: the op after the branches: the chosen branch is done */          \
    X(16, BranchReturn)                                                                            \
        /* a BranchEnd whose next op is Return: the branch is done, then the block */              \
    X(17, ParenOpen)                                                                               \
        /* a: sequence (a paren's); b: the paren step */                                           \
    X(18, ParenClose)                                                                              \
        /* c: the index after the paren: the paren's sequence is done */                           \
    X(19, ParenCall)                                                                               \
        /* a: the call step of a paren holding that call alone; b: the paren step; followed */     \
        /* by the call's Call, AfterCall and the paren's ParenDone: a leaf call runs with no */    \
        /* paren opened, a body run inline with the paren's code cell and no record of it, */      \
        /* else the paren opens and the call goes on as its Call op */                             \
    X(20, Next)                                                                                    \
        /* between two expressions of the sequence on top */                                       \
    X(21, Return)                                                                                  \
        /* the unit's block is done: its body ends, or the run */                                  \
    X(22, InPlace)                                                                                 \
        /* a: step; b: operator: computed in place, else called */                                 \
    X(23, InfixOpen)                                                                               \
        /* a: step; b: operator: its frame pushed before its right operand, a call */              \
    X(24, InfixCall)                                                                               \
        /* a: step; b: operator; c: the ops up to the one after its InfixEnd. Its right */         \
        /* operand is the call of the next op (Call, or ParenCall of a paren holding it */         \
        /* alone): when that runs as a leaf the operator is computed with no frame, else */        \
        /* the op is InfixOpen and the call goes on */                                             \
    X(25, InfixEnd)                                                                                \
        /* a: step; b: operator: checked and called once its right operand is there */             \
    X(26, InfixTree)                                                                               \
        /* a: step; b: operator: the tree runner's */                                              \
    X(27, CheckAfter)                                                                              \
        /* a: step: the word after it may now be an operator */                                    \
    X(28, SetElement)                                                                              \
        /* a: set-path step of a pure value: the element written in place, else the tree */        \
        /* runner's */                                                                              \
    X(29, LoopOpen)                                                                                \
        /* a: call step of a loop (Call::loop_native) with pure arguments; c: its LoopEnd: */      \
        /* the native's frame, its arguments and the loop frame pushed, the loop's record */       \
        /* opened */                                                                               \
    X(30, LoopRun)                                                                                 \
        /* a: the loop step; b: its block (0, 1); c: the block's LoopStep: a round of the block */ \
        /* opened under its frame */                                                               \
    X(31, LoopStep)                                                                                \
        /* a: the loop step; b: its block; c: the first block's LoopRun: the round done, the */    \
        /* loop's next block chosen (a second block's LoopRun follows the first's LoopStep) */     \
    X(32, LoopEnd)                                                                                 \
        /* a: the loop step: the loop's frames popped, its value at the native's callee cell */    \
    X(33, Exit)                                                                                    \
        /* a: call step of return of a pure value, or exit: recorded as the pending exit, else */  \
        /* the tree runner's */                                                                    \
    X(34, AnyOpen)                                                                                 \
        /* a: call step of any or all over a literal block (Call::any_header): the native's */     \
        /* frame, its block and its kept value pushed, then the block's frame and code cell */     \
    X(35, AnyTest)                                                                                 \
        /* a: that step; b: 1 for any; c: its AnyEnd: the block's value just made tested as the */ \
        /* native tests it, the next one to come or the AnyEnd */                                  \
    X(36, AnyEnd)                                                                                  \
        /* a: that step: the block's frame popped, the native's value at its callee cell */        \
    X(37, SetCall)                                                                                 \
        /* a, c: as SetOpen's, its value a call followed by its Call, AfterCall and the */         \
        /* SetClose: a leaf call runs with no frame of its own or the set-word's and the word */   \
        /* is written in place, else the op is SetOpen and the call goes on as its Call op */  \
    X(38, SetInfix)                                                                                \
        /* a, c: as SetOpen's, its value a Value op, then an InfixCall with its Call, AfterCall */ \
        /* and InfixEnd, then the SetClose: a left value read in place and a right operand */     \
        /* that runs as a leaf are computed and the word written with no frame, else the op */    \
        /* is SetOpen and the value goes on by its ops */                                          \
    X(39, RefinedCall)                                                                             \
        /* a: Refined step of a function whose arguments are all made in place: the path held, */  \
        /* the callee cell, its arguments and locals pushed, then the call as Call's full call, */ \
        /* its body inline; else (a member the path no longer reaches, an argument not made in */  \
        /* place) the step as the tree runner runs it, and the op after it skipped */               \
    X(40, RefinedAfter)                                                                            \
        /* a: that step: the result over the held path, then the check after the body */           \
    X(41, RefinedNative)                                                                           \
        /* a: Refined step of a native, action or routine whose arguments are all made in */        \
        /* place: run as run_refined runs it, with none of the tree runner's dispatch */            \
    X(42, Ahead)                                                                                   \
        /* a: branch or loop step (Call::block_ahead); c: the op after the step's ops: when */     \
        /* the word after its last block now holds an operator, the step by the tree runner */     \
    X(43, ParenDone)                                                                               \
        /* c: the index after the paren: ends a ParenCall's ops, its paren closed before it */     \
        /* (a full call's body closes it with its own end); the check after the paren */     \
    X(44, TryOpen)                                                                                 \
        /* a: call step (Call or Refined) of try or try/all over a literal block */                \
        /* (Call::try_header); b: its AfterCall; c: the op after the step's ops: the native's */  \
        /* call opened, its catching frame and the block's run pushed, the block's steps */       \
        /* following; else (a word after the block now an operator) the step by the tree runner. */ \
        /* Over the block a word holds (a pure step; no block_seq): the call run whole, as the */  \
        /* native runs it, its ParenDone following (c there: the step's value end); else (no */   \
        /* block) the step by the tree runner */                                                   \
    X(45, TryEnd)                                                                                  \
        /* a: that step: the block's run and the catch closed, the native's value made; the */    \
        /* AfterCall after it is where a caught unwinding goes on too */                           \
    X(46, SetCallChecked)                                                                          \
        /* a, c: SetCall's, with the call's CheckAfter between its AfterCall and the SetClose */  \
        /* (a word that may come to hold an operator follows): a leaf call, which runs no */     \
        /* code, runs with no frame where that word holds no operator before it */                 \
    X(47, RefinedOpen)                                                                             \
        /* a: Refined step of a native or action whose arguments flat code makes; c: the op */    \
        /* after its RefinedEnd: the path held, the callee cell and its frame pushed, the */      \
        /* record whose arguments come next (each a RefinedFetch, or its own ops and a */         \
        /* RefinedArg); else (a member the path no longer reaches, no room) the step as the */    \
        /* interpreter or run_refined runs it, and the ops up to c skipped */                      \
    X(48, RefinedFetch)                                                                            \
        /* a: that step; b: the argument (in the unit's args); c: its spec entry: an argument */  \
        /* of a kind made in place (see Refined::in_place) made and checked, else its step by */  \
        /* the tree runner */                                                                      \
    X(49, RefinedArg)                                                                              \
        /* a, b, c: as RefinedFetch's: the argument its own ops just made checked */              \
    X(50, RefinedEnd)                                                                              \
        /* a: that step: the native called with its refinements' places, its frame popped, */     \
        /* the result over the held path */

enum class Op : uint8_t {
#define NUV_FLAT_OP_ENUM(n, name) name = n,
    NUV_FLAT_OPS(NUV_FLAT_OP_ENUM)
#undef NUV_FLAT_OP_ENUM
};

inline constexpr int kOpCount = 51;
// The flat runner's jump table lists the ops in this order and is indexed by their numbers.
#define NUV_FLAT_OP_NUMBER(n, name) n,
inline constexpr int kOpNumbers[] = {NUV_FLAT_OPS(NUV_FLAT_OP_NUMBER)};
#undef NUV_FLAT_OP_NUMBER
consteval bool ops_numbered_in_order() {
    int k = 0;
    for (const int n : kOpNumbers)
        if (n != k++) return false;
    return k == kOpCount;
}
static_assert(ops_numbered_in_order(), "NUV_FLAT_OPS: the ops must be listed in their numbering order");

struct Step;
struct Call;
struct Infix;
struct Sequence;
struct FlatOp {
    mutable Op op;  // SetCall and SetInfix turn SetOpen when their callee is no leaf
    int32_t a;
    int32_t b;
    int32_t c;
    int32_t at;  // the index of the expression the op belongs to, in its sequence
    bool ends_block = false;  // Branch: the branch ends the unit's block (its ends are BranchReturn)
    FetchKind fetch = FetchKind::Pure;  // RefinedFetch: how its argument is made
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
    std::vector<int32_t> step_ops;  // the op each step of a sequence begins at in the flat code
    // What a leaf run of the body reads, resolved once the unit is built (its tables never
    // change after): the one pure expression, or the exit, that is the body; else the first
    // branch's call and condition and, for each branch, the pure expression that ends the
    // body (when the branch is its only step) or the exit.
    struct LeafPlan {
        // Which of the forms below the body takes, so that a leaf try is one switch: None
        // when the body may not run as a leaf. The kinds from Branch on are bodies that are
        // neither one pure expression nor one exit.
        enum class Kind : uint8_t { None, Value, Exit, Branch, BranchAhead, Loop };
        Kind kind = Kind::None;
        const Step* value = nullptr;
        const Call* exit = nullptr;
        const Call* branch = nullptr;
        const Step* condition = nullptr;
        uint64_t takes = 0;  // what the condition takes
        bool alone = false;  // the branch is the body's only step
        const Step* chosen_value[2] = {};
        const Call* chosen_exit[2] = {};
        // A body that is one loop whose first round ends it: loop's count or while's
        // condition, which must let that round run (nullptr for forever and until), and the
        // round's exit or branch. Such a plan has no value, exit or branch above, so that
        // the plain plans are told apart with no test of their own.
        int32_t loop_native = 0;
        const Step* loop_enter = nullptr;
        // repeat: its word (a literal word's step) and count, whose rounds the leaf makes
        // until one returns.
        const Step* repeat_word = nullptr;
        // The pure step after repeat, which ends the body when no round returns (nullptr: the
        // full call makes the loop's value); or the pure step or exit after if, which ends it
        // when the condition is false.
        const Step* tail = nullptr;
        const Call* tail_exit = nullptr;
        const Cell* ahead = nullptr;  // the word after the loop or if, when it may be an operator
        // Set-words of the function's locals before forever or repeat and at the start of
        // each round, and the locals they (and a local repeat word) write.
        static constexpr int32_t kWritten = 4;
        std::vector<const Step*> before;
        std::vector<const Step*> each;
        int32_t written[kWritten] = {};
        int32_t written_count = 0;
    } plan;
    // A function body that may end with no observation point (leaf_form).
    bool leaf() const { return plan.kind != LeafPlan::Kind::None; }
    const FlatOp* flat = nullptr;  // its first op, or nullptr when the tree runner runs the unit
    std::vector<ElementIndex> indexes;   // Element operands' deeper indexes
    std::vector<Refined> refined;        // Refined steps' calls
    std::vector<Refinement> refinements; // their refinements, in path order
    std::vector<Fetch> fetches;          // the arguments of those made in place
};

// ---- The table ----

struct Entry {
    uint32_t runs = 0;
    uint32_t failures = 0;  // units that went stale; past kMaxFailures the block stays interpreted
    Unit* unit = nullptr;
    // The unit of the loop expression whose last block is this one, when the interpreter calls
    // the loop native (see run_loop), and the times such a unit went stale or could not be made.
    Unit* loop = nullptr;
    uint32_t loop_failures = 0;
};
constexpr uint32_t kMaxFailures = 4;

// A direct-mapped cache in front of the table.
constexpr uint32_t kCacheSlots = 1024;
struct CacheSlot {
    NodeId node;
    Entry* entry;
};
extern CacheSlot g_cache[kCacheSlots];

// Moves each time a unit is dropped: a unit pointer kept with the count it was kept at is alive
// while the count stands.
extern uint64_t g_dropped;

// Takes a unit out of use: freed now, or by its last run when runs are in progress, which hand
// back when it is `dead` (else they go on with it).
void drop(Unit* u, bool dead = true);
[[gnu::noinline]] void free_buried(Unit* u);

[[gnu::noinline]] Entry& entry_missed(NodeId node);

// After marking: a unit whose block, covered series or speculated callees are about to be
// freed goes (their ids may be reused).
void purge();
// Every unit and the table's entries gone (the runtime ends).
void free_all();

// The helpers every runner inlines keep internal linkage in each of the units' files.
namespace {

inline void end_run(Unit* u) {
    if (--u->active == 0 && u->buried) [[unlikely]] free_buried(u);
}

inline Entry& entry_of(NodeId node) {
    const CacheSlot& slot = g_cache[node % kCacheSlots];
    if (slot.node == node && slot.entry) [[likely]] return *slot.entry;
    return entry_missed(node);
}

struct Active {
    Unit* u;
    explicit Active(Unit* unit) : u(unit) { u->active++; }
    ~Active() { end_run(u); }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
};

}  // namespace

// ---- Building and checking ----

// The unit of the block `node` from `head`, as its cells now stand. Allocates no series.
Unit* build(NodeId node, int32_t head);
// The unit of the one expression of block `node` at `at`: a loop whose rounds its flat code runs
// (LoopOpen .. LoopEnd, then Return), else nullptr. Allocates no series.
Unit* build_loop(NodeId node, int32_t at);
// A unit whose steps are built made ready to run: its tables' cross references resolved, its
// leaf plan, and its flat code when the settings have flat code and it pays. Allocates no series.
void prepare(Unit& u);
// The cells of the series the unit covers recorded, for verify to compare.
void snapshot(Unit& u);
// The epoch a unit takes once checked: in the stress modes one that never matches, so that every
// check takes the slow path (which fails it, or verifies the unit).
uint64_t checked_epoch();
// Aborts when a series the unit covers or a slot it speculates on changed without a barrier.
void verify(const Unit& u);
// Whether the unit still holds after the epoch moved; takes the new epoch when it does.
[[gnu::noinline]] bool revalidate(Unit& u);

// The plans of the unit's refined calls made in place resolved once it is built: each
// argument's kind and a function's frame cells after its leading arguments. Allocates no series.
void resolve_refined(Unit& u);

// Runs a Refined step of the unit: its value pushed above the path cell's place, as the
// interpreter's path call leaves it; answers the index after its arguments. May allocate;
// raises what the call raises.
int32_t run_refined(Unit& u, const Step& s);
// A RefinedCall op's opening (units_refine.cpp): with the member reached and every argument
// made in place, the path held, the callee cell pushed over it with its spec made, the
// arguments and locals pushed above it as the call's frame takes them (no frame yet): 1.
// Else nothing pushed: 0 when the step is to run as run_refined runs it, -1 when the member
// is no longer reached (the interpreter makes the call; the unit is built again).
int32_t refined_open(Unit& u, const Step& s);
// Whether a Refined step's path still reaches its member (always, for a head word's callee);
// when it does not, the unit is marked to be built again. No allocation.
bool member_holds(Unit& u, const Step& s);
inline bool refined_holds(Unit& u, const Step& s) { return u.refined[s.child].member.element < 0 || member_holds(u, s); }
// A RefinedOpen op's call (see RefinedOpen) whose arguments are all made above its callee cell
// at `callee` (the held path under it): the native called with each refinement's place as the
// unit's plan gives it (unless an exit is pending), its frame popped, its result over the path.
// May allocate; raises what the native raises.
void call_refined(Unit& u, const Step& s, Cell* callee);
// The same call handed back after `made` of its arguments were made and checked: the rest
// fetched from index i as the interpreter fetches them (the refinements not begun read from the
// path as it then stands), then the call. Answers the index after its arguments.
int32_t finish_refined(Unit& u, const Step& s, Cell* callee, int32_t made, int32_t i);
// The argument cell `at` (counted from the first) of a Refined step's native: its argument
// record and its spec entry.
const Arg& refined_argument(const Unit& u, const Refined& r, int32_t at, int32_t* entry);

// Runs a Case step of the unit as the interpreter's call of case: its value pushed above the
// callee cell's place; answers the index after it. May allocate; raises what the cases raise.
int32_t run_case(Unit& u, const Step& s);

}  // namespace nuv::units
