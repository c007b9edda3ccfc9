// The parse engine's state and its one-call match state, shared by the parse files
// (parse*.cpp) and by no other. The round loop and the terminals stay in parse.cpp, one unit the
// compiler can inline across; the commands that edit or collect, the entry and the trace
// callback sit beside it.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/case_fold.h"
#include "runtime/cell.h"
#include "runtime/compare.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace nuv::parse {

using compare::values_equal;
using series::is_any_block;
using series::is_any_string;

// Keyword codes, looked up by the canonical symbol of a word.
enum Key : uint8_t {
    KNone = 0, KAny, KSome, KOpt, KWhile, KTo, KThru, KAhead, KNot, KSet, KCopy, KSkip, KEnd,
    KNoneWord, KFail, KBreak, KReject, KIf, KQuote, KCase, KInto, KRemove, KInsert, KChange,
    KCollect, KKeep, KBar,
};

// Commands a frame completes when its argument's rule has ended.
enum Code : uint8_t {
    CSub, CLoop, CWhile, CTo, CThru, CAhead, CNot, CSet, CCopy, CCase, CRemove, CChange, CInto,
    CCollect, CKeep,
};

// Sub-rule entries and command frames. The rule block of a sub-rule sits in an argument-stack
// cell (rooted for the collector); positions are indexes, never buffer addresses.
struct Frame {
    Code code;
    int32_t rules_slot;   // sub-rule: argument-stack index of the enclosing rule block
    int32_t resume;       // sub-rule: rule index to resume at in the enclosing block
    int32_t arg_index;    // command: index of its argument in the rule block
    int32_t start;        // input index when the rule or the current round started
    int32_t length;       // input length then
    int32_t min, max, round;
    int32_t word_slot;    // set and copy: argument-stack index of the target word
    bool outer_inserts;   // collect: whether the enclosing target inserts into a series
    uint64_t guardless;   // loop, to and thru: the stamp at which the argument had no guards
};

// Frames of every call in progress. The capacity stays between calls, so once the stack has
// reached a depth no frame costs an allocation.
extern std::vector<Frame> g_frames;

extern uint64_t g_items_taken;
extern uint64_t g_frames_pushed;

// Rises at each call and whenever code outside the engine may have run (a paren, a callback)
// or the engine has written a word or edited a series: what was read from rule blocks and
// words before it may have changed since.
extern uint64_t g_stamp;

constexpr int32_t kCellsPerFrame = 3;
constexpr int32_t kStackLimit = 10001;

// One more frame would reach the stack limit.
inline bool frame_limit_reached() {
    return (static_cast<int32_t>(g_frames.size()) + 1) * kCellsPerFrame >= kStackLimit;
}

// ---- Keywords: one table read per word ----

constexpr uint8_t kUnlearned = 0xFF;
// The keyword of each symbol id met so far (kUnlearned for the rest): a word's spelling in any
// case finds its keyword in one read.
extern std::vector<uint8_t> g_keys;

// Learns the keyword of a symbol not met before (parse_native.cpp keeps the canonical table).
Key learn_keyword(SymId s);

inline Key keyword_of(const Cell* word) {
    SymId s = word::symbol_of(word);
    if (s < g_keys.size() && g_keys[s] != kUnlearned) return static_cast<Key>(g_keys[s]);
    return learn_keyword(s);
}

inline bool is_bar(const Cell& c) { return cell::is(&c, TypeId::Word) && keyword_of(&c) == KBar; }

enum Event : uint8_t { EPush, EFetch, EMatch, EParen, EIterate, EPop, EEnd, EventCount };

enum class Kind : uint8_t { Text, Bytes, Items };

inline Kind kind_of(TypeId t) {
    return t == TypeId::Binary ? Kind::Bytes : series::is_any_block(t) ? Kind::Items : Kind::Text;
}

// ---- Reading units straight from buffers (valid until the next allocation) ----

// A text or binary input's units from the buffer's first used one.
struct Units {
    const uint8_t* p;
    uint32_t unit;
    int shift;
    char32_t at(int32_t i) const {
        const uint8_t* q = p + (static_cast<size_t>(i) << shift);
        return unit == 1 ? *q : string::get_char(q, unit);
    }
};

// The test one unit passes to match a literal that is one unit long: a char! (folded to upper
// case unless case-sensitive, a byte's exact code on binary input) or a bitset, never folded.
// A unit equal to the char passes without folding; the rest are folded only when some other
// code point can fold to the char's upper-case form.
struct OneUnit {
    const uint8_t* bits = nullptr;  // a bitset's bytes, or nullptr for a char
    size_t bytes = 0;
    bool complemented = false;
    bool fold = false;
    char32_t raw = 0;   // the char as written
    char32_t want = 0;  // its upper-case form when folding, else the char
    NodeId bitset = 0;  // the bitset the bytes were read from (0: none, or bytes of no node)

    // Reads the bitset's bytes again: a test kept across an allocation needs it first.
    void reread() {
        if (!bitset) return;
        memory::SeriesBuf* b = memory::buf(bitset);
        bits = b->offset_ptr();
        bytes = b->used();
        complemented = (b->flags & bitset::kComplemented) != 0;
    }

    bool test(char32_t c) const {
        if (bits) {
            size_t i = c >> 3;
            return i < bytes ? (bits[i] & (0x80u >> (c & 7))) != 0 : complemented;
        }
        return c == raw || (fold && case_fold::to_upper(c) == want);
    }
};

// What every alternative of a rule block must pass at its first unit: each alternative begins,
// after set-words, with a literal that consumes at least one unit (alone, after `some` or
// after a count of 1 or more). At a position whose unit passes none of the tests each
// alternative fails at its first test, having set only its set-words. `skip_tail`: the last
// alternative is `skip` alone, which matches wherever a unit is left.
struct Guards {
    static constexpr int kMax = 4;
    OneUnit tests[kMax];
    int count = 0;
    int32_t set_words[kMax];  // rule indexes of the set-words before the tests, in order
    int set_count = 0;
    SymId watched[2 * kMax];  // canonical symbols of the words the tests were read from
    int watched_count = 0;
    bool skip_tail = false;

    void reread() {
        for (int i = 0; i < count; ++i) tests[i].reread();
    }
    // Empty, as before the first reading (the tests past `count` are never read).
    void clear() {
        count = set_count = watched_count = 0;
        skip_tail = false;
    }
};

// Kept with the rounds in parse.cpp.
struct QuickOp;
struct QuickPlan;
struct Span;
struct KeepSearch;
enum class Round : uint8_t;
enum class Step : uint8_t;
enum class Quick : uint8_t;

// Evaluates the paren in a stable cell pushed at the stack top; its value is left in the cell
// above, so the top goes back to where it was by setting it to the value's cell less one (the
// cells a command holds below it, a set word or a collect block, stay held).
Cell* eval_paren(const Cell& paren);

// One call's match state. Cells it names live on the argument stack above the call's base.
class Engine {
  public:
    Engine(Cell* input, const Cell* rules, bool case_, int32_t limit)
        : input_slot_(slot_of(input)), case_(case_), frame_base_(static_cast<int32_t>(g_frames.size())) {
        if (g_frames.capacity() == 0) g_frames.reserve(256);
        ++g_stamp;  // code ran since the last call: words and rule blocks may have changed
        TypeId t = cell::type_of(input);
        kind_ = kind_of(t);
        pos_ = cell::head(input);
        limit_ = limit;
        Cell none_cell;
        none::set(&none_cell);
        result_slot_ = slot_of(stack::push(&none_cell));
        rules_slot_ = slot_of(stack::push(rules));
        index_ = cell::head(rules);
        enter_base();
    }
    ~Engine() { g_frames.resize(frame_base_); }

    bool run();

  private:
    static int32_t slot_of(const Cell* c) { return static_cast<int32_t>(stack::index_of(c)); }
    static Cell* at_slot(int32_t s) { return stack::at_index(static_cast<uint32_t>(s)); }
    Cell* input() const { return at_slot(input_slot_); }
    Cell* rules() const { return at_slot(rules_slot_); }
    int32_t tail() const {
        const memory::SeriesBuf* b = memory::buf_of(input());
        return static_cast<int32_t>(b->used() >> series::unit_shift(b->unit()));
    }
    int32_t end() const {
        int32_t t = tail();
        return limit_ >= 0 && limit_ < t ? limit_ : t;
    }
    Units units() const {
        memory::SeriesBuf* b = memory::buf_of(input());
        uint32_t unit = b->unit();
        return {b->offset_ptr(), unit, series::unit_shift(unit)};
    }
    int32_t rule_tail() const { return block::count(cell::node(rules())); }
    Cell rule_at(int32_t i) const { return block::at(cell::node(rules()), i); }
    void clamp() {
        int32_t t = tail();
        if (pos_ > t) pos_ = t;
    }

    void enter_base() {
        Frame f{};
        f.code = CSub;
        f.rules_slot = -1;
        f.start = pos_;
        f.length = tail();
        push_frame(f);
    }
    void push_frame(const Frame& f) {
        if (frame_limit_reached()) fire(Err::ParseStack);
        ++g_frames_pushed;
        g_frames.push_back(f);
    }
    // Enters the block held in `block` as a sub-rule.
    void enter(const Cell* block) {
        Frame f{};
        f.code = CSub;
        f.rules_slot = rules_slot_;
        f.resume = index_;
        f.start = pos_;
        f.length = tail();
        push_frame(f);
        rules_slot_ = slot_of(stack::push(block));
        index_ = cell::head(block);
        trace(EPush, result_);
    }
    // Leaves the innermost sub-rule, back in its enclosing block.
    void leave() {
        trace(EPop, result_);
        Frame f = g_frames.back();
        g_frames.pop_back();
        stack::g_args.top = at_slot(rules_slot_);
        rules_slot_ = f.rules_slot;
        index_ = f.resume;
    }

    int32_t match_terminal(const Cell* value, int32_t at);
    int32_t match_text(const Cell* value, int32_t at);
    int32_t match_bytes(const Cell* value, int32_t at);
    int32_t match_token(const Cell* type, int32_t at);
    bool same_text(const Units& in, int32_t at, const Cell* value, int32_t n) const;
    bool first_unit(const Cell* value, OneUnit* out) const;
    int32_t search(const Cell* value, bool thru);
    bool deliver(bool ok);
    bool block_failed();
    void start_command(Code code, int32_t min, int32_t max, int32_t word_slot);
    void item_done(bool ok) {
        pending_ = true;
        result_ = ok;
        trace(EMatch, ok);
    }
    bool take_item();
    const Cell* resolve_word(const Cell* word, bool in_argument);
    void expect_item(const Cell* keyword) {
        if (index_ >= rule_tail()) fire(Err::ParseEnd, keyword);
    }
    bool loop_literal(const Cell* value, int32_t min, int32_t max);
    bool guards_of(const Cell& block, bool skip_tail, Guards* out);
    const Guards* cached_guards(const Cell& block, bool skip_tail);
    int16_t search_byte_of(const Cell* value) const;
    int32_t search_byte(const Units& in, uint8_t byte, bool thru, int32_t stop) const;
    void read_quick(NodeId node, int32_t i, int32_t n, QuickOp* op) const;
    QuickPlan& plan_for(NodeId node);
    void renew(QuickPlan& p);
    QuickOp& quick_op(QuickPlan& p, int32_t i) const;
    Step quick_item(const QuickOp& op, int32_t* i, const Span& in);
    void quick_command(Quick what, const Cell& target, int32_t from);
    Round quick_round(Frame& f, Cell* held, QuickPlan& p, const Span& in);
    void keep_search_of(QuickPlan& p, const Cell* held, KeepSearch* out);
    Round keep_search_round(const KeepSearch& k, const Span& in);
    bool next_round(Frame& f, int32_t tail);
    bool loop_block(const Frame& f, Cell* block) const;
    bool quick_loop(Frame& f, bool* ok);
    int32_t scan(const Guards& g, int32_t at, int32_t stop);
    void skip_positions(Frame& f, bool rounds) {
        if (callback_slot_ == 0 && kind_ != Kind::Items && f.guardless != g_stamp) pass_positions(f, rounds);
    }
    void pass_positions(Frame& f, bool rounds);
    void set_here(const Cell& set_word, int32_t at);
    void assign(Frame f);
    int32_t matched_from(int32_t from);
    void item_value(Cell* out, int32_t at);
    Cell units_part(int32_t start, int32_t n) const;
    Cell* copy_part(int32_t start, int32_t n);
    bool block_succeeded();
    int32_t count_value(const Cell& c);
    bool is_count_item(const Cell& c);
    bool count(const Cell& first);
    bool loop(int32_t min, int32_t max, Code code);
    bool keyword(Key key, const Cell& word);
    bool series_command(Key key, const Cell& word);
    bool end_sub_rule(bool ok);
    void abandon(const Frame& f);
    void trace(Event e, bool ok) {
        if (callback_slot_ != 0 && !stopped_) call_back(e, ok);
    }
    void call_back(Event e, bool ok);
  public:
    int32_t callback_slot_ = 0;  // the trace callback, 0 without /trace
    bool stopped_ = false;       // the callback answered none or false
  private:
    void remove_part(int32_t from, int32_t to);
    bool finish_change(Frame f, bool ok);
    Cell* value_item(bool only_block);
    bool same_series(const Cell* value) const {
        return cell::type_of(value) == cell::type_of(input()) && cell::node(value) == cell::node(input());
    }
    const Cell* series_word(int32_t at);
    bool take_only();
    void finish_collect(Frame f);
    void keep_part(int32_t from, bool pick, bool whole);
    // keep's value goes to the innermost collect target: appended to a block of collect's own,
    // inserted into a series target, its items one by one when picked from a block.
    void keep_value(const Cell* value, bool pick) {
        if (pick || collect_inserts_) {
            keep_into(value, pick);
            return;
        }
        block::append_cell(target(), value);
    }
    void keep_into(const Cell* value, bool pick);
    Cell* target();
    void check_target(const Cell* into);
  public:
    int32_t result_slot_ = 0;   // the block of the first top-level collect, or none
    int32_t collect_slot_ = 0;  // the innermost collect target, 0 outside any collect
    int32_t collect_depth_ = 0;
    bool collect_inserts_ = false;  // the innermost target is a series of collect into or after
  private:

    int32_t input_slot_;
    int32_t rules_slot_ = 0;
    int32_t index_ = 0;
    int32_t pos_ = 0;
    int32_t limit_ = -1;
    bool case_;
    Kind kind_ = Kind::Text;
    int32_t frame_base_;
    bool pending_ = false;  // an item has ended with result_
    bool result_ = true;
    bool break_ = false;     // break or reject seen, not yet consumed by a loop
    bool final_ = false;
    bool argument_ = false;  // the next item is a command's argument
    Cell last_keyword_{};
    Cell last_item_{};
};

}  // namespace nuv::parse
