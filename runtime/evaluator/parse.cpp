// The parse engine's hot path: the round loop, the terminals and the rounds that need no frame,
// with the keep helpers they call, in one unit so that the compiler inlines across them. The
// engine's class is shared with the other parse files, so a step called from one place is no
// longer inlined for being file-local: the round's steps are marked always_inline instead.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/case_fold.h"
#include "runtime/collector.h"
#include "runtime/compare.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/parse_internal.h"
#include "runtime/evaluator/truth.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/syntax/lexer.h"
#include "runtime/words.h"

namespace nuv::parse {

std::vector<Frame> g_frames;
uint64_t g_items_taken = 0;
uint64_t g_frames_pushed = 0;
uint64_t g_stamp = 0;
std::vector<uint8_t> g_keys;

namespace {

// An ASCII character that is no letter is the upper-case form of no code point but itself.
constexpr bool caseless(char32_t c) {
    return c < 0x80 && !((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'));
}

OneUnit char_unit(char32_t c, bool fold) {
    OneUnit u;
    u.fold = fold && !caseless(c);
    u.raw = c;
    u.want = u.fold ? case_fold::to_upper(c) : c;
    return u;
}

// A unit test no unit passes.
OneUnit no_unit() {
    OneUnit u;
    static const uint8_t none_set = 0;
    u.bits = &none_set;
    return u;
}

// `value` is a char! or a bitset.
OneUnit one_unit(const Cell* value, bool fold) {
    if (cell::is(value, TypeId::Char)) return char_unit(static_cast<char32_t>(cell::get_int(value)), fold);
    OneUnit u;
    u.bitset = cell::node(value);
    u.reread();
    return u;
}

// The first byte of a code point's UTF-8 form.
uint8_t utf8_lead(char32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    if (cp < 0x800) return static_cast<uint8_t>(0xC0 | (cp >> 6));
    if (cp < 0x10000) return static_cast<uint8_t>(0xE0 | (cp >> 12));
    return static_cast<uint8_t>(0xF0 | (cp >> 18));
}

// A rule item taken as a literal value: anything but blocks, parens, words, counts, datatypes,
// typesets and paths.
bool is_literal(const Cell* c) {
    switch (cell::type_of(c)) {
    case TypeId::Block: case TypeId::Paren: case TypeId::Word: case TypeId::SetWord:
    case TypeId::GetWord: case TypeId::Integer: case TypeId::Datatype: case TypeId::Typeset:
    case TypeId::Path: case TypeId::SetPath: case TypeId::GetPath: case TypeId::LitPath:
        return false;
    default:
        return true;
    }
}

// The literal a rule item stands for: the item itself, or the value of a word that is no
// keyword when that value is a literal; nullptr for anything else (and for a word whose slot
// needs a look-up that could raise, which the engine then makes in its own order). The
// pointer is valid until the next allocation.
const Cell* literal_of(const Cell* item) {
    if (is_literal(item)) return item;
    if (!cell::is(item, TypeId::Word) || keyword_of(item) != KNone) return nullptr;
    const Cell* value = context::plain_slot(item);
    if (!value || cell::is(value, TypeId::Unset) || !is_literal(value)) return nullptr;
    return value;
}

// A set-word the engine can write with nothing else happening: its context is no object's,
// so no change notice runs.
bool quiet_set_word(const Cell* set_word) {
    NodeId ctx = set_word->w1;
    if (ctx == 0 || static_cast<int32_t>(set_word->w3) < 0) return false;
    return ctx == context::g_global_node || context::kind(ctx) != context::Kind::Object;
}

}  // namespace

namespace {

// Guards read for a block, kept while nothing they were read from can have changed. One entry
// per loop depth (modulo the table's size): a loop's rounds read its block's guards again.
struct GuardEntry {
    uint64_t stamp = ~uint64_t{0};
    NodeId node = 0;
    int32_t head = 0;
    int32_t count = 0;
    uint8_t mode = 0;
    bool usable = false;
    Guards guards;
};
GuardEntry g_guard_cache[16];

}  // namespace


// How a loop's round over a block ended when it needed no frame, or that the engine goes on.
enum class Round : uint8_t { Engine, Matched, Failed };
// How one item of such a round ended.
enum class Step : uint8_t { Match, Fail, Bar, Engine };

// What such a round does with one rule item: Engine for an item the engine must take.
enum class Quick : uint8_t {
    Engine, Literal, SetWord, Bar, Skip, End, NoneWord, Fail, ToEnd, Loop, Search, Keep, Copy, Set,
};

// A rule item as a quick round takes it, read from its block once: the literal a word holds,
// the keyword's argument, the command's target are what they were at the reading.
struct QuickOp {
    uint64_t generation = 0;  // the plan's generation when read (0: never)
    Quick what = Quick::Engine;
    Key key = KNone;
    int16_t byte = -1;        // Search: the byte a one-unit text is looked for by, else -1
    int32_t next = 0;         // rule index after the item and its argument (commands: see arg)
    int32_t arg = 0;          // Keep, Copy, Set: rule index of the argument item
    Cell item{};              // the item itself
    Cell value{};             // Literal, Loop, Search: the literal; Copy, Set: the target word
};

// The items of one block read for quick rounds, by rule index, kept while the stamp stands:
// every loop round over the block reads its items once. One plan per loop depth (modulo the
// table's size); the items' room stays, so a plan read again costs no allocation.
struct QuickPlan {
    uint64_t stamp = ~uint64_t{0};
    uint64_t generation = 0;  // rises at each reading again, which forgets every item read
    NodeId node = 0;
    int32_t count = 0;
    uint8_t mode = 0;
    std::vector<QuickOp> ops;
};
namespace {
QuickPlan g_plans[16];
}  // namespace

// The input's length and where matching stops, read once while a loop's rounds run quickly:
// nothing such a round takes edits the input (a collect target is never the input).
struct Span {
    int32_t tail;
    int32_t stop;
};

// A round that keeps the input up to a one-byte delimiter and passes it: `keep to X skip`,
// `keep thru X`, ... where X is a text of one byte that the one-byte input is searched for (what
// cutting a text at a delimiter writes). Its items as the plan read them, taken as the quick
// round takes them but without going through the items one by one.
struct KeepSearch {
    bool usable = false;
    bool thru = false;
    bool skip = false;  // the search is followed by `skip`
    uint8_t byte = 0;
    Cell keep{};        // the items, for the last keyword read
    Cell search{};
    Cell pass{};
};

// ---- Terminals ----

// The `n` characters of the text value from its head equal the input's units from `at`,
// folded unless case-sensitive.
bool Engine::same_text(const Units& in, int32_t at, const Cell* value, int32_t n) const {
    const string::HeadUnits want = string::units_from_head(value);
    return string::same_units(in.p + (static_cast<size_t>(at) << in.shift), in.shift, want.at,
                              want.shift, n, case_);
}

// Units the value matches at `at` of text input, or -1.
[[gnu::always_inline]] inline int32_t Engine::match_text(const Cell* value, int32_t at) {
    int32_t room = end() - at;
    switch (cell::type_of(value)) {
    case TypeId::Bitset:
    case TypeId::Char:
        if (room <= 0) return -1;
        return one_unit(value, !case_).test(units().at(at)) ? 1 : -1;
    case TypeId::String: case TypeId::File: case TypeId::Url: case TypeId::Email: case TypeId::Ref: {
        int32_t n = string::length(value);
        if (n > room) return -1;
        return same_text(units(), at, value, n) ? n : -1;
    }
    case TypeId::Tag: {
        int32_t n = string::length(value);
        if (n + 2 > room) return -1;
        Units in = units();
        if (in.at(at) != U'<' || in.at(at + n + 1) != U'>') return -1;
        return same_text(in, at + 1, value, n) ? n + 2 : -1;
    }
    case TypeId::Datatype:
    case TypeId::Typeset:
        fire(Err::ParseUnsupported);
    default:
        return -1;
    }
}

// Bytes the value matches at `at` of binary input, or -1: a string-like value by its UTF-8
// bytes, encoded as they are compared.
[[gnu::always_inline]] inline int32_t Engine::match_bytes(const Cell* value, int32_t at) {
    int32_t stop = end();
    TypeId t = cell::type_of(value);
    if (t == TypeId::Char || t == TypeId::Bitset) {
        if (at >= stop) return -1;
        return one_unit(value, false).test(units().at(at)) ? 1 : -1;
    }
    if (t == TypeId::Binary) {
        int32_t n = binary::rs_length(value);
        if (n < 0) n = 0;
        if (at + n > stop) return -1;
        return std::memcmp(units().p + at, binary::rs_head(value), static_cast<size_t>(n)) == 0 ? n : -1;
    }
    if (is_any_string(t)) {
        int32_t count = string::length(value);
        const uint8_t* in = units().p;
        int32_t p = at;
        for (int32_t i = 0; i < count; ++i) {
            char32_t cp = string::char_at(value, i);
            uint8_t enc[4];
            int n = 0;
            enc[n++] = utf8_lead(cp);
            if (cp >= 0x10000) enc[n++] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            if (cp >= 0x800) enc[n++] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            if (cp >= 0x80) enc[n++] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            if (p + n > stop) return -1;
            for (int k = 0; k < n; ++k)
                if (in[p + k] != enc[k]) return -1;
            p += n;
        }
        return p - at;
    }
    if (t == TypeId::Datatype || t == TypeId::Typeset) return match_token(value, at);
    return -1;
}

// A datatype or typeset over binary input: the lexer reads the next value (blanks before it
// skipped) and a value of that type, or in the typeset, is matched whole. An invalid value, a
// comment or no value at all matches nothing.
int32_t Engine::match_token(const Cell* type, int32_t at) {
    int32_t room = end() - at;
    if (room <= 0) return -1;
    Cell* source = stack::push(input());
    cell::set_head(source, at);
    const lexer::FirstValue found = lexer::first_value(source, room);
    stack::g_args.top = source;
    if (found.type == TypeId::Invalid) return -1;
    bool ok = cell::is(type, TypeId::Datatype) ? found.type == static_cast<TypeId>(type->w1)
                                               : typeset::has(type, found.type);
    return ok ? found.used : -1;
}

int32_t Engine::match_terminal(const Cell* value, int32_t at) {
    if (kind_ == Kind::Text) return match_text(value, at);
    if (kind_ == Kind::Bytes) return match_bytes(value, at);
    if (at >= end()) return -1;
    Cell item = block::at(cell::node(input()), at);
    TypeId t = cell::type_of(value);
    if (t == TypeId::Datatype) return cell::type_of(&item) == static_cast<TypeId>(value->w1) ? 1 : -1;
    if (t == TypeId::Typeset) return typeset::has(value, cell::type_of(&item)) ? 1 : -1;
    if (t == TypeId::LitWord) {
        TypeId it = cell::type_of(&item);
        if (it != TypeId::Word && it != TypeId::LitWord) return -1;
        return values_equal(item, *value, case_ ? CompareOp::WordsCase : CompareOp::Words) ? 1 : -1;
    }
    return values_equal(item, *value, case_ ? CompareOp::StrictEqual : CompareOp::Equal) ? 1 : -1;
}

// The test the first unit of any match of a literal passes on text or binary input; false when
// the literal may match without consuming anything (an empty text or binary).
bool Engine::first_unit(const Cell* value, OneUnit* out) const {
    TypeId t = cell::type_of(value);
    bool text = kind_ == Kind::Text;
    if (t == TypeId::Char || t == TypeId::Bitset) {
        *out = one_unit(value, text && !case_);
        return true;
    }
    if (t == TypeId::Binary && !text) {
        if (binary::rs_length(value) <= 0) return false;
        *out = char_unit(binary::rs_head(value)[0], false);
        return true;
    }
    if (is_any_string(t)) {
        if (t == TypeId::Tag && text) {
            *out = char_unit(U'<', false);
            return true;
        }
        if (string::length(value) == 0) return false;
        char32_t c = string::char_at(value, 0);
        *out = text ? char_unit(c, !case_) : char_unit(utf8_lead(c), false);
        return true;
    }
    *out = no_unit();
    return true;
}

namespace {

// The first index from `at` below `stop` of the byte in one-byte units, else stop.
int32_t find_byte(const Units& in, uint8_t byte, int32_t at, int32_t stop) {
    if (at >= stop) return stop;
    const void* found = std::memchr(in.p + at, byte, static_cast<size_t>(stop - at));
    return found ? static_cast<int32_t>(static_cast<const uint8_t*>(found) - in.p) : stop;
}

// The first index from `at` below `stop` whose unit passes the test, else stop. A char that
// needs no folding is looked for in bytes with memchr.
int32_t next_passing(const OneUnit& u, const Units& in, int32_t at, int32_t stop) {
    if (in.unit == 1 && !u.bits && !u.fold)
        return u.raw > 0xFF ? stop : find_byte(in, static_cast<uint8_t>(u.raw), at, stop);
    if (in.unit == 1) {
        while (at < stop && !u.test(in.p[at])) ++at;
        return at;
    }
    while (at < stop && !u.test(in.at(at))) ++at;
    return at;
}

}  // namespace

// The byte `to` or `thru` the literal looks for over one-byte text input: that of a char, or of
// a one-unit text, whose code point is below 256 and folds to nothing else (or is matched case
// for case); -1 for any other literal.
int16_t Engine::search_byte_of(const Cell* value) const {
    const TypeId t = cell::type_of(value);
    if (kind_ != Kind::Text) return -1;
    char32_t c;
    if (t == TypeId::Char) {
        c = static_cast<char32_t>(cell::get_int(value));
    } else {
        if (!is_any_string(t) || t == TypeId::Tag) return -1;
        const string::HeadUnits want = string::units_from_head(value);
        if (want.length != 1) return -1;
        c = string::get_char(want.at, 1u << want.shift);
    }
    return c <= 0xFF && (case_ || caseless(c)) ? static_cast<int16_t>(c) : -1;
}

// Index where `to` (or `thru`) a one-unit text stops over one-byte text input, or -1; `stop`
// is end().
int32_t Engine::search_byte(const Units& in, uint8_t byte, bool thru, int32_t stop) const {
    const int32_t at = find_byte(in, byte, pos_, stop);
    return at < stop ? (thru ? at + 1 : at) : -1;
}

// Index where `to` (or `thru`) a literal stops, or -1. On text and binary input the literal's
// first unit is looked for in a run over the units, and only there is the literal compared.
int32_t Engine::search(const Cell* value, bool thru) {
    if (kind_ != Kind::Items) {
        TypeId t = cell::type_of(value);
        bool text = is_any_string(t) || t == TypeId::Char || t == TypeId::Bitset || t == TypeId::Binary;
        if (!text) fire(Err::ParseRule, value);
        // A text literal over text input is compared where its first unit passes, in place:
        // nothing here allocates, so its units stay where they were read.
        const bool run = kind_ == Kind::Text && is_any_string(t) && t != TypeId::Tag;
        OneUnit first;
        string::HeadUnits want{nullptr, 1, 0};
        bool first_known;
        if (run) {
            want = string::units_from_head(value);
            first_known = want.length > 0;
            if (first_known) {
                const char32_t c = string::get_char(want.at, 1u << want.shift);
                const Units in = units();
                // One unit that folds to nothing else, over one-byte text: its byte is looked for.
                if (want.length == 1 && in.unit == 1 && (case_ || caseless(c)))
                    return c > 0xFF ? -1 : search_byte(in, static_cast<uint8_t>(c), thru, end());
                first = char_unit(c, !case_);
            }
        } else {
            first_known = first_unit(value, &first);
        }
        if (first_known) {
            const int32_t stop = end();
            const Units in = units();
            const int32_t n = want.length;
            const bool single = t == TypeId::Char || t == TypeId::Bitset || (run && n == 1);
            for (int32_t at = next_passing(first, in, pos_, stop); at < stop;
                 at = next_passing(first, in, at + 1, stop)) {
                int32_t k = 1;
                if (run && !single) {
                    const uint8_t* here = in.p + (static_cast<size_t>(at) << in.shift);
                    k = at + n <= stop && string::same_units(here, in.shift, want.at, want.shift, n, case_) ? n : -1;
                } else if (!single) {
                    k = match_terminal(value, at);
                }
                if (k >= 0) return thru ? at + k : at;
            }
            return -1;
        }
    }
    for (int32_t at = pos_; at <= end(); ++at) {
        int32_t n = match_terminal(value, at);
        if (n >= 0) return thru ? at + n : at;
    }
    return -1;
}

// A loop over a literal: one tight count of repeated matches. A char or bitset over text or
// binary input is a run over the units.
bool Engine::loop_literal(const Cell* value, int32_t min, int32_t max) {
    TypeId t = cell::type_of(value);
    if (kind_ != Kind::Items && (t == TypeId::Char || t == TypeId::Bitset)) {
        int64_t cap = max < 0 ? INT64_MAX : static_cast<int64_t>(pos_) + max;
        int32_t limit = static_cast<int32_t>(std::min<int64_t>(end(), cap));
        OneUnit u = one_unit(value, kind_ == Kind::Text && !case_);
        Units in = units();
        int32_t at = pos_;
        if (in.unit == 1) {
            while (at < limit && u.test(in.p[at])) ++at;
        } else {
            while (at < limit && u.test(in.at(at))) ++at;
        }
        if (at - pos_ < min) return false;
        if (at > pos_) pos_ = at;
        return true;
    }
    int32_t count = 0;
    int32_t at = pos_;
    while (max < 0 || count < max) {
        int32_t n = match_terminal(value, at);
        if (n < 0) break;
        ++count;
        if (n == 0) { count = max < 0 ? (min > count ? min : count) : max; break; }
        at += n;
    }
    if (count < min) return false;
    pos_ = at;
    return true;
}

// ---- Skipping positions no alternative can start at ----

// Reads the guards of a rule block (see Guards); false when some alternative has none, or
// (with `skip_tail`) when the last alternative is not `skip` alone. No allocation.
bool Engine::guards_of(const Cell& block, bool skip_tail, Guards* g) {
    NodeId node = cell::node(&block);
    int32_t n = block::count(node);
    int32_t i = cell::head(&block);
    if (i < 0 || i >= n) return false;
    const Cell* cells = block::raw_cells(node);
    for (;;) {
        while (i < n && cell::is(&cells[i], TypeId::SetWord)) {
            if (g->set_count == Guards::kMax || !quiet_set_word(&cells[i])) return false;
            g->set_words[g->set_count++] = i++;
        }
        if (i >= n || is_bar(cells[i])) return false;  // an alternative that may match empty
        const Cell* item = &cells[i];
        const Cell* literal = nullptr;
        if (cell::is(item, TypeId::Word)) {
            Key key = keyword_of(item);
            if (key == KSkip && skip_tail && i + 1 == n) {
                g->skip_tail = true;
                break;
            }
            if (key == KSome && i + 1 < n) item = &cells[++i];
        } else if (cell::is(item, TypeId::Integer) && cell::get_int(item) >= 1 && i + 1 < n) {
            item = &cells[++i];
        }
        literal = literal_of(item);
        if (!literal || g->count == Guards::kMax || !first_unit(literal, &g->tests[g->count]))
            return false;
        ++g->count;
        if (cell::is(item, TypeId::Word)) g->watched[g->watched_count++] = symbol::resolve(word::symbol_of(item));
        while (i < n && !is_bar(cells[i])) ++i;
        if (i >= n) break;
        ++i;
    }
    if (g->skip_tail != skip_tail) return false;
    // A set-word that would change a word a test was read from changes the tests.
    for (int s = 0; s < g->set_count; ++s) {
        SymId sym = symbol::resolve(word::symbol_of(&cells[g->set_words[s]]));
        for (int w = 0; w < g->watched_count; ++w)
            if (g->watched[w] == sym) return false;
    }
    return true;
}

// The guards of the block, read again only when the block, the case flag, the input's kind or
// the stamp differ from the last reading at this depth; nullptr when the block has none.
const Guards* Engine::cached_guards(const Cell& block, bool skip_tail) {
    GuardEntry& e = g_guard_cache[g_frames.size() % std::size(g_guard_cache)];
    NodeId node = cell::node(&block);
    uint8_t mode = static_cast<uint8_t>((skip_tail ? 1 : 0) | (case_ ? 2 : 0) | (static_cast<int>(kind_) << 2));
    if (e.stamp != g_stamp || e.node != node || e.head != cell::head(&block) ||
        e.count != block::count(node) || e.mode != mode) {
        e.stamp = g_stamp;
        e.node = node;
        e.head = cell::head(&block);
        e.count = block::count(node);
        e.mode = mode;
        e.guards.clear();
        e.usable = guards_of(block, skip_tail, &e.guards);
    } else if (e.usable) {
        e.guards.reread();
    }
    return e.usable ? &e.guards : nullptr;
}

// The first index from `at` below `stop` whose unit passes a test of the guards, else stop.
int32_t Engine::scan(const Guards& g, int32_t at, int32_t stop) {
    Units in = units();
    if (g.count == 1) return next_passing(g.tests[0], in, at, stop);
    for (; at < stop; ++at) {
        char32_t c = in.at(at);
        for (int i = 0; i < g.count; ++i)
            if (g.tests[i].test(c)) return at;
    }
    return stop;
}

// Untraced, a loop (`rounds`) whose argument is a block ending in the alternative `skip`, or a
// `to` or `thru` over a block, passes at once over the positions where no alternative can
// start: there every round would be the skip alone, every try a failure at its first test.
// The set-words those rounds or tries would have set are set as the last of them did.
void Engine::pass_positions(Frame& f, bool rounds) {
    if (frame_limit_reached()) return;
    Cell arg = rule_at(f.arg_index);
    const Guards* found = nullptr;
    const Cell* block = &arg;
    SymId arg_symbol = 0;
    if (cell::is(&arg, TypeId::Word)) {
        if (keyword_of(&arg) != KNone) return;
        block = context::plain_slot(&arg);
        if (!block) return;
        arg_symbol = symbol::resolve(word::symbol_of(&arg));
    }
    if (!cell::is(block, TypeId::Block) || !(found = cached_guards(*block, rounds))) {
        f.guardless = g_stamp;
        return;
    }
    Cell rule = *block;
    const Guards& g = *found;
    int32_t stop = end();
    if (rounds && f.max >= 0) stop = static_cast<int32_t>(std::min<int64_t>(stop, static_cast<int64_t>(pos_) + f.max - f.round));
    int32_t from = pos_;
    int32_t at = scan(g, from, stop);
    if (at <= from) return;
    for (int s = 0; s < g.set_count; ++s) {
        Cell set_word = block::at(cell::node(&rule), g.set_words[s]);
        if (arg_symbol && symbol::resolve(word::symbol_of(&set_word)) == arg_symbol) return;
    }
    Cell* held = stack::push(&rule);
    for (int s = 0; s < g.set_count; ++s) set_here(block::at(cell::node(held), g.set_words[s]), at - 1);
    stack::g_args.top = held;
    pos_ = at;
    f.start = at;
    if (rounds) {
        f.round += at - from;
        f.length = tail();
    }
}

// ---- Rounds that need no frame ----

namespace {

// The argument items a quick command takes itself: a literal, a word holding one, or a keyword
// that a quick round takes alone or with its literal. `pick` is keep's own word, never an
// argument.
bool quick_argument(const Cell& arg, Key command) {
    if (!cell::is(&arg, TypeId::Word)) return is_literal(&arg);
    switch (keyword_of(&arg)) {
    case KNone:
        return !(command == KKeep && symbol::resolve(word::symbol_of(&arg)) == symbol::resolve(words::sym::pick));
    case KSkip: case KEnd: case KNoneWord: case KFail:
    case KAny: case KSome: case KOpt: case KWhile: case KTo: case KThru:
        return true;
    default:
        return false;
    }
}

// Between two rounds of a loop rule: the interrupt served, its code running as a paren's would
// there (rule blocks and words read again after it). Answers the loop's frame, which that code
// may have moved.
[[gnu::noinline]] Frame& serve_interrupt() {
    ++g_stamp;
    interrupt::service();
    return g_frames.back();
}

}  // namespace

// Reads the item at rule index i of the block (n items) as a quick round takes it (see
// QuickOp). No allocation.
void Engine::read_quick(NodeId node, int32_t i, int32_t n, QuickOp* op) const {
    const Cell item = block::at(node, i);
    op->item = item;
    op->what = Quick::Engine;
    op->next = i + 1;
    op->byte = -1;
    const TypeId t = cell::type_of(&item);
    if (t == TypeId::SetWord) {
        // An object's change notice may run a parse of its own, which moves the loop's frame.
        if (quiet_set_word(&item)) op->what = Quick::SetWord;
        return;
    }
    if (t != TypeId::Word) {
        if (!is_literal(&item)) return;
        op->what = Quick::Literal;
        op->value = item;
        return;
    }
    const Key key = keyword_of(&item);
    op->key = key;
    switch (key) {
    case KNone:
        if (const Cell* literal = literal_of(&item)) {
            op->what = Quick::Literal;
            op->value = *literal;
        }
        return;
    case KBar: op->what = Quick::Bar; return;
    case KSkip: op->what = Quick::Skip; return;
    case KEnd: op->what = Quick::End; return;
    case KNoneWord: op->what = Quick::NoneWord; return;
    case KFail: op->what = Quick::Fail; return;
    case KAny: case KSome: case KOpt: case KWhile: case KTo: case KThru: {
        if (i + 1 >= n) return;
        const Cell next = block::at(node, i + 1);
        const bool search_ = key == KTo || key == KThru;
        op->next = i + 2;
        if (search_ && cell::is(&next, TypeId::Word) && keyword_of(&next) == KEnd) {
            op->what = Quick::ToEnd;
            return;
        }
        const Cell* literal = literal_of(&next);
        if (!literal) return;
        op->value = *literal;
        op->what = search_ ? Quick::Search : Quick::Loop;
        if (search_) op->byte = search_byte_of(&op->value);
        return;
    }
    case KKeep: case KCopy: case KSet: {
        int32_t j = i + 1;
        if (key != KKeep) {
            if (j + 1 >= n) return;
            op->value = block::at(node, j++);
            if (!cell::is(&op->value, TypeId::Word) || !quiet_set_word(&op->value)) return;
        }
        if (j >= n || !quick_argument(block::at(node, j), key)) return;
        op->arg = j;
        op->what = key == KKeep ? Quick::Keep : key == KCopy ? Quick::Copy : Quick::Set;
        return;
    }
    default:
        return;
    }
}

// The plan of the block's quick round for the loop at this depth: a fresh one when the block,
// its length, the case flag or the input's kind differ from the last round's, or the stamp has
// moved since (what its items were read from may have changed).
[[gnu::always_inline]] inline QuickPlan& Engine::plan_for(NodeId node) {
    QuickPlan& p = g_plans[g_frames.size() % std::size(g_plans)];
    const int32_t count = block::count(node);
    const uint8_t mode = static_cast<uint8_t>((case_ ? 1 : 0) | (static_cast<int>(kind_) << 1));
    if (p.stamp != g_stamp || p.node != node || p.count != count || p.mode != mode) {
        p.node = node;
        p.mode = mode;
        renew(p);
    }
    return p;
}

// Forgets every item the plan has read; its block's length is read again.
void Engine::renew(QuickPlan& p) {
    p.stamp = g_stamp;
    p.count = block::count(p.node);
    ++p.generation;
    if (p.ops.size() < static_cast<size_t>(p.count)) p.ops.resize(static_cast<size_t>(p.count));
}

// The plan's reading of the item at rule index i (0 <= i < count), read now when it has none.
QuickOp& Engine::quick_op(QuickPlan& p, int32_t i) const {
    QuickOp& op = p.ops[static_cast<size_t>(i)];
    if (op.generation != p.generation) {
        read_quick(p.node, i, p.count, &op);
        op.generation = p.generation;
    }
    return op;
}

// One item of a quick round, taken as the engine would take it when it needs no frame, no
// evaluation and no event: literals and words holding one, skip, end, none, fail, set-words
// that run no change notice, loops and searches over a literal (keep, copy and set are the
// round's). *i moves past what was taken; Step::Engine leaves it on an item the engine must
// take.
[[gnu::always_inline]] inline Step Engine::quick_item(const QuickOp& op, int32_t* i, const Span& in) {
    bool ok = false;
    switch (op.what) {
    case Quick::Engine: case Quick::Keep: case Quick::Copy: case Quick::Set:
        return Step::Engine;
    case Quick::Literal: {
        const Cell value = op.value;
        *i = op.next;
        const int32_t k = match_terminal(&value, pos_);
        if (k < 0) return Step::Fail;
        pos_ += k;
        return Step::Match;
    }
    case Quick::SetWord: {
        const Cell set_word = op.item;
        *i = op.next;
        set_here(set_word, pos_);
        return Step::Match;
    }
    case Quick::Bar:
        last_keyword_ = op.item;
        return Step::Bar;
    case Quick::Skip:
        ok = pos_ < in.stop;
        if (ok) ++pos_;
        break;
    case Quick::End:
        ok = pos_ >= in.stop;
        break;
    case Quick::NoneWord:
        ok = true;
        break;
    case Quick::Fail:
        break;
    case Quick::ToEnd:
        pos_ = std::max(pos_, in.stop);
        ok = true;
        break;
    case Quick::Loop: {
        const Cell value = op.value;
        ok = loop_literal(&value, op.key == KSome ? 1 : 0, op.key == KOpt ? 1 : -1);
        break;
    }
    case Quick::Search: {
        const bool thru = op.key == KThru;
        int32_t at;
        const Units input_units = units();
        if (op.byte >= 0 && input_units.unit == 1) {
            at = search_byte(input_units, static_cast<uint8_t>(op.byte), thru, in.stop);
        } else {
            const Cell value = op.value;
            at = search(&value, thru);
        }
        ok = at >= 0;
        if (ok) pos_ = at;
        break;
    }
    }
    last_keyword_ = op.item;
    *i = op.next;
    return ok ? Step::Match : Step::Fail;
}

// keep, copy or set whose argument matched from input index `from`: its part kept or assigned
// as the command's frame would have done on completion.
[[gnu::always_inline]] inline void Engine::quick_command(Quick what, const Cell& target, int32_t from) {
    if (what == Quick::Keep) {
        keep_part(from, false, false);
        return;
    }
    Frame f{};
    f.start = from;
    f.code = what == Quick::Copy ? CCopy : CSet;
    Cell* held = stack::push(&target);
    f.word_slot = slot_of(held);
    assign(f);
    stack::g_args.top = held;
}

// One round of a loop over the block held in `held`, its items read through the plan, while
// they need no frame (see quick_item); keep, copy and set over one such item take it as their
// argument. On reaching an item that needs a frame, the block is entered as the engine would
// have entered it and the engine goes on from that item (Round::Engine). A command the engine
// takes (one that raises, keep outside collect) is reached as such an item.
[[gnu::always_inline]] inline Round Engine::quick_round(Frame& f, Cell* held, QuickPlan& p, const Span& in) {
    const int32_t start = pos_;
    int32_t i = cell::head(held);
    int32_t command = -1;  // rule index of a keep, copy or set whose argument is being taken
    Quick command_what = Quick::Engine;
    Cell target{};
    int32_t from = 0;      // the input index where that argument began
    // Only a set-word and the end of a command move the stamp: the plan is renewed after them.
    if (p.stamp != g_stamp) renew(p);
    for (;;) {
        const int32_t n = p.count;
        if (i >= n) return Round::Matched;
        Step step = Step::Engine;
        if (i >= 0) {
            ++g_items_taken;
            const QuickOp& op = quick_op(p, i);
            if (op.what >= Quick::Keep && command < 0) {
                if (op.what != Quick::Keep || collect_depth_ != 0) {
                    command = i;
                    command_what = op.what;
                    target = op.value;
                    from = pos_;
                    last_keyword_ = op.item;
                    i = op.arg;
                    continue;
                }
            } else {
                step = quick_item(op, &i, in);
                if (p.stamp != g_stamp) renew(p);
            }
        }
        if (command >= 0) {
            if (step == Step::Engine) i = command;
            else if (step == Step::Match) quick_command(command_what, target, from);
            command = -1;
            if (p.stamp != g_stamp) renew(p);
        }
        if (step == Step::Match) continue;
        if (step == Step::Bar) return Round::Matched;
        if (step == Step::Fail) {
            const Cell* cells = block::raw_cells(cell::node(held));
            while (i < n && !is_bar(cells[i])) ++i;
            pos_ = start;
            clamp();
            if (i >= n) return Round::Failed;
            ++i;
            continue;
        }
        Frame sub{};
        sub.code = CSub;
        sub.rules_slot = rules_slot_;
        sub.resume = f.arg_index + 1;
        sub.start = start;
        sub.length = f.length;
        ++g_frames_pushed;
        g_frames.push_back(sub);
        rules_slot_ = slot_of(held);
        index_ = i;
        argument_ = false;
        return Round::Engine;
    }
}

// The plan's round as a KeepSearch: usable when the block from the held head is `keep` over a
// search for one byte, alone or followed by `skip`, inside a collect that appends to a block of
// its own, over one-byte text input. No allocation.
void Engine::keep_search_of(QuickPlan& p, const Cell* held, KeepSearch* out) {
    out->usable = false;
    const int32_t i = cell::head(held);
    if (i < 0 || collect_depth_ == 0 || collect_inserts_ || kind_ != Kind::Text || units().unit != 1) return;
    // keep, the search's two items, and skip or nothing.
    if (p.count - i != 3 && p.count - i != 4) return;
    const QuickOp& keep = quick_op(p, i);
    if (keep.what != Quick::Keep || keep.arg != i + 1) return;
    const QuickOp& search = quick_op(p, i + 1);
    if (search.what != Quick::Search || search.byte < 0 || search.next != i + 3) return;
    out->skip = p.count - i == 4;
    if (out->skip) {
        const QuickOp& pass = quick_op(p, i + 3);
        if (pass.what != Quick::Skip) return;
        out->pass = pass.item;
    }
    out->keep = keep.item;
    out->search = search.item;
    out->thru = search.key == KThru;
    out->byte = static_cast<uint8_t>(search.byte);
    out->usable = true;
}

// One round of a KeepSearch, with the outcome and the effects quick_round has over its items.
[[gnu::always_inline]] inline Round Engine::keep_search_round(const KeepSearch& k, const Span& in) {
    const int32_t start = pos_;
    g_items_taken += 2;
    const int32_t at = search_byte(units(), k.byte, k.thru, in.stop);
    last_keyword_ = k.search;
    if (at < 0) {
        pos_ = start;
        clamp();
        return Round::Failed;
    }
    pos_ = at;
    keep_part(start, false, false);
    if (!k.skip) return Round::Matched;
    ++g_items_taken;
    last_keyword_ = k.pass;
    if (pos_ >= in.stop) {
        pos_ = start;
        clamp();
        return Round::Failed;
    }
    ++pos_;
    return Round::Matched;
}

// After a round that matched, the loop goes on to the next round: its count and start move on.
// `tail` is the input's length.
bool Engine::next_round(Frame& f, int32_t tail) {
    const bool moved = f.code == CWhile || pos_ != f.start || tail < f.length;
    if ((f.max >= 0 && f.round >= f.max) || break_ || !moved) return false;
    ++f.round;
    f.start = pos_;
    f.length = tail;
    return true;
}

// The block a loop's argument is: itself or a plain word's value; false for any other.
[[gnu::always_inline]] inline bool Engine::loop_block(const Frame& f, Cell* block) const {
    *block = rule_at(f.arg_index);
    if (cell::is(block, TypeId::Word)) {
        if (keyword_of(block) != KNone) return false;
        const Cell* value = context::plain_slot(block);
        if (!value) return false;
        *block = *value;
    }
    return cell::is(block, TypeId::Block);
}

// Untraced, the rounds of a loop whose argument is a block run here, without entering the
// block, while their items need no frame (see quick_round); between rounds, positions no
// alternative can start at are passed over as the engine passes them. True with the last
// round's outcome in *ok when the rounds ended here, the rule index then after the loop's
// argument; false when the engine goes on.
[[gnu::always_inline]] inline bool Engine::quick_loop(Frame& f, bool* ok) {
    if (callback_slot_ != 0 || frame_limit_reached()) return false;
    Cell* held = nullptr;
    QuickPlan* plan = nullptr;
    uint64_t read_at = 0;  // the stamp when the block was read
    KeepSearch shape;      // the plan's round as a KeepSearch, read with the block
    const Span in{tail(), end()};
    for (;;) {
        if (!held || read_at != g_stamp) {
            // A set-word of the round may have rebound the word the block came from.
            if (held) stack::g_args.top = held;
            Cell block;
            if (!loop_block(f, &block)) return false;
            // Held where the collector sees it, for as long as its rounds run.
            held = stack::push(&block);
            read_at = g_stamp;
            plan = &plan_for(cell::node(held));
            keep_search_of(*plan, held, &shape);
        }
        // Nothing a KeepSearch round does moves the stamp: its reading holds for the next round.
        const Round r = shape.usable ? keep_search_round(shape, in) : quick_round(f, held, *plan, in);
        if (r == Round::Engine) return false;
        if (r == Round::Failed || !next_round(f, in.tail)) {
            stack::g_args.top = held;
            *ok = r == Round::Matched;
            index_ = f.arg_index + 1;
            argument_ = false;
            return true;
        }
        skip_positions(f, true);
        // The interrupt is served between the engine's own rounds, which go on from here.
        if (interrupt::due()) [[unlikely]] {
            stack::g_args.top = held;
            return false;
        }
    }
}

// The word's value as a rule: an unset word or one holding a word is an invalid rule except in
// a command's argument, where a word value is matched as a literal.
const Cell* Engine::resolve_word(const Cell* word, bool in_argument) {
    const Cell* value = word::slot(word);
    TypeId t = cell::type_of(value);
    if (t == TypeId::Unset) fire(Err::ParseRule, word);
    if (t == TypeId::Word && !in_argument) fire(Err::ParseRule, word);
    return value;
}

void Engine::start_command(Code code, int32_t min, int32_t max, int32_t word_slot) {
    Frame f{};
    f.code = code;
    f.arg_index = index_;
    f.start = pos_;
    f.length = tail();
    f.min = min;
    f.max = max;
    f.round = 1;
    f.word_slot = word_slot;
    push_frame(f);
    argument_ = true;
    trace(EPush, result_);
}

// The block failed at its current item: try its next alternative, else it fails as a whole.
// Answers true when matching goes on in the same block.
[[gnu::always_inline]] inline bool Engine::block_failed() {
    int32_t n = rule_tail();
    const Cell* cells = block::raw_cells(cell::node(rules()));
    for (int32_t i = index_; i < n; ++i) {
        if (is_bar(cells[i])) {
            index_ = i + 1;
            pos_ = g_frames.back().start;
            clamp();
            return true;
        }
    }
    return false;
}

// Hands the outcome of an item, a sub-rule or a command to the frame above it. Answers false
// when matching is over.
[[gnu::always_inline]] inline bool Engine::deliver(bool ok) {
    for (;;) {
        Frame& f = g_frames.back();
        if (f.code == CSub) {
            if (ok) { pending_ = false; return true; }
            if (block_failed()) { pending_ = false; return true; }
            if (static_cast<int32_t>(g_frames.size()) - 1 == frame_base_) {
                final_ = false;
                return false;
            }
            pos_ = f.start;
            clamp();
            leave();
            continue;
        }
        // What runs below (parens, callbacks, change notices) may run a parse of its own that
        // moves g_frames: `f` is good only until then, and what is read after comes from here.
        const Code code = f.code;
        const int32_t word_slot = f.word_slot;
        bool result = ok;
        switch (code) {
        case CLoop:
        case CWhile:
            if (ok) {
                if (next_round(f, tail())) {
                    index_ = f.arg_index;
                    pending_ = false;
                    argument_ = true;
                    trace(EIterate, ok);
                    Frame& round = interrupt::due() ? serve_interrupt() : f;
                    skip_positions(round, true);
                    if (quick_loop(round, &ok)) continue;
                    return true;
                }
                result = f.round >= f.min;
            } else {
                result = f.round - 1 >= f.min || f.min == 0;
            }
            break_ = false;
            break;
        case CTo:
        case CThru:
            if (ok) {
                if (f.code == CTo) pos_ = f.start;
            } else if (f.start < end()) {
                pos_ = ++f.start;
                index_ = f.arg_index;
                pending_ = false;
                argument_ = true;
                trace(EPop, ok);
                trace(EIterate, ok);
                skip_positions(f, false);
                return true;
            } else {
                pos_ = f.min;
            }
            break;
        case CAhead:
            if (ok) pos_ = f.start;
            break;
        case CNot:
            result = !ok;
            pos_ = f.start;
            break;
        case CSet:
        case CCopy:
            if (ok) assign(f);
            break;
        case CCase:
            case_ = f.min != 0;
            break;
        case CRemove:
            if (ok) remove_part(f.start > tail() ? tail() : f.start, pos_);
            break;
        case CChange:
            result = finish_change(f, ok);
            break;
        case CInto:
            result = ok && !break_ && pos_ >= tail();
            break_ = false;
            stack::g_args.top = input();
            input_slot_ = f.min;
            kind_ = kind_of(cell::type_of(input()));
            limit_ = f.max;
            pos_ = result ? f.start + 1 : f.start;
            break;
        case CCollect:
            finish_collect(f);
            break;
        case CKeep:
            if (ok) keep_part(f.start, f.min != 0, f.max != 0);
            break;
        case CSub:
            break;
        }
        clamp();
        result_ = result;
        trace(EPop, result);
        if (word_slot > 0 && code != CCollect) stack::g_args.top = at_slot(word_slot);
        g_frames.pop_back();
        // A loop whose rule is a single command sees no shortening as progress.
        if (g_frames.back().code != CSub) g_frames.back().length = -1;
        // keep of a copy keeps the copied series, even of one item.
        if (code == CCopy && g_frames.back().code == CKeep) g_frames.back().max = 1;
        ok = result;
    }
}


// Where the part a command's rule matched from input index `from` starts; the position is first
// pulled back to the tail. The part ends at the position: it is empty (the start is the
// position) when the rule left the input at or before `from`, having moved back, or when code
// it ran cut the input at or below `from`.
int32_t Engine::matched_from(int32_t from) {
    clamp();
    return from < pos_ ? from : pos_;
}

// The input's item at `at`: a char! of text, an integer! byte, a block's item.
void Engine::item_value(Cell* out, int32_t at) {
    if (kind_ == Kind::Text) {
        cell::put(out, static_cast<uint32_t>(TypeId::Char), 0, static_cast<uint32_t>(units().at(at)), 0);
    } else if (kind_ == Kind::Bytes) {
        integer::set(out, units().p[at]);
    } else {
        *out = block::at(cell::node(input()), at);
    }
}

// A new series of the text or binary input's `n` units from `start` (within the tail), copied
// unit for unit; a fresh node until something holds it.
Cell Engine::units_part(int32_t start, int32_t n) const {
    const Cell* in = input();
    const uint32_t header = in->header & (cell::kTypeMask | cell::kNewLine);
    return Cell{header, 0, series::copy_units(cell::node(in), start, n), 0};
}

// A new series of the input's `n` items from `start` (within the tail), pushed.
Cell* Engine::copy_part(int32_t start, int32_t n) {
    if (kind_ != Kind::Items) {
        const Cell part = units_part(start, n);
        return stack::push(&part);
    }
    Cell* value = stack::push(input());
    cell::set_head(value, start);
    Cell* part = stack::reserve();
    integer::set(part, n);
    return block::copy(value, value, part, false, nullptr);
}

// set and copy: the word takes the first matched item, or a copy of the matched part.
// The copy is held by the word once set, so it stays no fresh node of the call's.
void Engine::assign(Frame f) {
    ++g_stamp;
    const collector::FreshScope fresh;
    Cell* word = at_slot(f.word_slot);
    const int32_t start = matched_from(f.start);
    Cell* value;
    if (f.code == CSet) {
        value = stack::reserve();
        if (pos_ == start) {
            none::set(value);
        } else {
            item_value(value, start);
        }
    } else {
        value = copy_part(start, pos_ - start);
    }
    word::set(word, value);
    stack::g_args.top = word + 1;
}

// A set-word rule: its word refers to the input at `at`.
void Engine::set_here(const Cell& set_word, int32_t at) {
    ++g_stamp;
    Cell* word = stack::push(&set_word);
    Cell* here = stack::push(input());
    cell::set_head(here, at);
    word::set(word, here);
    stack::g_args.top = word;
}
Cell* eval_paren(const Cell& paren) {
    ++g_stamp;
    Cell* held = stack::push(&paren);
    return interp::do_block(held);
}

// Takes up the next rule item. Answers false when matching is over.
[[gnu::always_inline]] inline bool Engine::take_item() {
    ++g_items_taken;
    bool argument = argument_;
    argument_ = false;
    if (index_ >= rule_tail()) {
        if (argument) fire(Err::ParseEnd, &last_keyword_);
        return block_succeeded();
    }
    Cell item = rule_at(index_++);
    const Cell* rule = &item;
    Cell value_copy;
    if (cell::is(&item, TypeId::Word)) {
        Key key = keyword_of(&item);
        // A command's alternative ends before its argument: as if its block ended there.
        if (key == KBar && argument) fire(Err::ParseEnd, &last_keyword_);
        if (key != KNone) return keyword(key, item);
        const Cell* value = resolve_word(&item, argument);
        value_copy = *value;
        rule = &value_copy;
        if (cell::is(rule, TypeId::Word)) {
            int32_t n = kind_ == Kind::Items && pos_ < end() &&
                                values_equal(block::at(cell::node(input()), pos_), *rule,
                                             case_ ? CompareOp::StrictEqual : CompareOp::Equal)
                            ? 1 : -1;
            if (n > 0) pos_ += n;
            item_done(n > 0);
            return true;
        }
    }
    switch (cell::type_of(rule)) {
    case TypeId::Block:
        enter(rule);
        return true;
    case TypeId::Paren:
        stack::g_args.top = eval_paren(*rule) - 1;
        clamp();
        if (index_ > rule_tail()) index_ = rule_tail();
        trace(EParen, true);
        pending_ = true;
        result_ = true;
        return true;
    case TypeId::SetWord:
        set_here(*rule, pos_);
        item_done(true);
        return true;
    case TypeId::GetWord: {
        const Cell* value = word::slot(rule);
        if (cell::type_of(value) != cell::type_of(input()) || cell::node(value) != cell::node(input()))
            fire(Err::ParseInvalidRef, rule);
        pos_ = cell::head(value);
        clamp();
        item_done(true);
        return true;
    }
    case TypeId::Integer:
        return count(*rule);
    case TypeId::Path: case TypeId::SetPath: case TypeId::GetPath: case TypeId::LitPath:
        fire(Err::ParseRule, rule);
    default: {
        int32_t n = match_terminal(rule, pos_);
        if (n >= 0) pos_ += n;
        item_done(n >= 0);
        return true;
    }
    }
}

// The block ran to its end or to a `|` after matching items.
bool Engine::block_succeeded() {
    if (static_cast<int32_t>(g_frames.size()) - 1 == frame_base_) {
        final_ = pos_ >= end();
        return false;
    }
    leave();
    pending_ = true;
    result_ = true;
    return true;
}

// An integer read from a count item: the item itself or a word's value.
int32_t Engine::count_value(const Cell& c) {
    if (cell::is(&c, TypeId::Integer)) return cell::get_int(&c);
    const Cell* v = word::slot(&c);
    return cell::get_int(v);
}

bool Engine::is_count_item(const Cell& c) {
    if (cell::is(&c, TypeId::Integer)) return true;
    if (!cell::is(&c, TypeId::Word) || keyword_of(&c) != KNone) return false;
    return cell::is(word::slot(&c), TypeId::Integer);
}

bool Engine::count(const Cell& first) {
    int32_t min = count_value(first);
    if (min < 0) fire(Err::OutOfRange, &first);
    int32_t max = min;
    if (index_ < rule_tail() && is_count_item(rule_at(index_))) {
        Cell second = rule_at(index_++);
        max = count_value(second);
        if (max < 0) fire(Err::OutOfRange, &second);
        if (max < min) fire(Err::ParseRule, &second);
    }
    if (index_ >= rule_tail() || is_bar(rule_at(index_))) fire(Err::ParseRule, &first);
    return loop(min, max, CLoop);
}

// Starts a loop command over the next item: a literal, or a word holding one, runs as one
// tight count.
bool Engine::loop(int32_t min, int32_t max, Code code) {
    Cell next = rule_at(index_);
    if (max == 0) {
        ++index_;
        item_done(true);
        return true;
    }
    if (const Cell* literal = literal_of(&next)) {
        Cell value = *literal;
        ++index_;
        trace(EPush, result_);
        item_done(loop_literal(&value, min, max));
        trace(EPop, result_);
        return true;
    }
    start_command(code, min, max, 0);
    skip_positions(g_frames.back(), true);
    bool ok;
    if (quick_loop(g_frames.back(), &ok)) {
        pending_ = true;
        result_ = ok;
    }
    return true;
}

bool Engine::keyword(Key key, const Cell& word) {
    last_keyword_ = word;
    switch (key) {
    case KBar:
        return block_succeeded();
    case KSkip: {
        bool ok = pos_ < end();
        if (ok) ++pos_;
        item_done(ok);
        return true;
    }
    case KEnd:
        item_done(pos_ >= end());
        return true;
    case KNoneWord:
        item_done(true);
        return true;
    case KFail:
        item_done(false);
        return true;
    case KBreak:
    case KReject:
        return end_sub_rule(key == KBreak);
    case KAny: case KSome: case KOpt: case KWhile:
        expect_item(&word);
        return loop(key == KSome ? 1 : 0, key == KOpt ? 1 : -1, key == KWhile ? CWhile : CLoop);
    case KTo: case KThru: {
        expect_item(&word);
        Cell next = rule_at(index_);
        // Untraced, `to end` goes at once; a trace run sees the command's own events.
        if (callback_slot_ == 0 && cell::is(&next, TypeId::Word) && keyword_of(&next) == KEnd) {
            ++index_;
            pos_ = std::max(pos_, end());
            item_done(true);
            return true;
        }
        if (const Cell* literal = literal_of(&next)) {
            Cell value = *literal;
            ++index_;
            int32_t at = search(&value, key == KThru);
            if (at >= 0) pos_ = at;
            item_done(at >= 0);
            return true;
        }
        start_command(key == KTo ? CTo : CThru, pos_, 0, 0);
        skip_positions(g_frames.back(), false);
        return true;
    }
    case KAhead: case KNot:
        expect_item(&word);
        start_command(key == KAhead ? CAhead : CNot, 0, 0, 0);
        return true;
    case KSet: case KCopy: {
        if (index_ + 1 >= rule_tail() || !cell::is(&(last_item_ = rule_at(index_)), TypeId::Word))
            fire(Err::ParseEnd, &word);
        Cell target = rule_at(index_++);
        Cell* held = stack::push(&target);
        cell::set_type(held, TypeId::Word);
        start_command(key == KSet ? CSet : CCopy, 0, 0, slot_of(held));
        return true;
    }
    case KIf: {
        if (index_ >= rule_tail() || !cell::is(&(last_item_ = rule_at(index_)), TypeId::Paren))
            fire(Err::ParseEnd, &word);
        ++index_;
        Cell* value = eval_paren(last_item_);
        bool ok = truth::holds(value);
        stack::g_args.top = value - 1;
        clamp();
        item_done(ok);
        return true;
    }
    case KQuote: {
        if (index_ >= rule_tail()) fire(Err::ParseEnd, &word);
        Cell literal = rule_at(index_++);
        int32_t n;
        if (kind_ == Kind::Items) {
            n = pos_ < end() && values_equal(block::at(cell::node(input()), pos_), literal,
                                             case_ ? CompareOp::StrictEqual : CompareOp::Equal)
                    ? 1 : -1;
        } else {
            n = match_terminal(&literal, pos_);
        }
        if (n >= 0) pos_ += n;
        item_done(n >= 0);
        return true;
    }
    case KCase: {
        if (index_ >= rule_tail() || !cell::is(&(last_item_ = rule_at(index_)), TypeId::Word))
            fire(Err::ParseEnd, &word);
        ++index_;
        bool on = truth::holds(word::slot(&last_item_));
        expect_item(&word);
        start_command(CCase, case_ ? 1 : 0, 0, 0);
        case_ = on;
        return true;
    }
    case KRemove: case KInsert: case KChange: case KInto: case KCollect:
        return series_command(key, word);
    case KKeep: {
        if (collect_depth_ == 0) fire(Err::ParseKeep);
        expect_item(&word);
        bool pick = cell::is(&(last_item_ = rule_at(index_)), TypeId::Word) &&
                    symbol::resolve(word::symbol_of(&last_item_)) == symbol::resolve(words::sym::pick);
        if (pick) {
            ++index_;
            expect_item(&word);
        }
        last_item_ = rule_at(index_);
        if (cell::is(&last_item_, TypeId::Paren)) {
            ++index_;
            Cell* value = eval_paren(last_item_);
            keep_value(value, pick);
            stack::g_args.top = value - 1;
            clamp();
            item_done(true);
            return true;
        }
        start_command(CKeep, pick ? 1 : 0, 0, 0);
        return true;
    }
    default:
        fire(Err::ParseRule, &word);
    }
}

Cell* Engine::target() { return at_slot(collect_slot_); }

// keep of the part matched from input index `from`: nothing for an empty match, one item as
// itself (unless `whole`, after a copy), more as a copy; pick keeps them one by one. A copy is
// held by the target once kept, so it stays no fresh node of the call's; until then the fresh
// list holds a copy of text, which so needs no stack slot.
void Engine::keep_part(int32_t from, bool pick, bool whole) {
    const int32_t start = matched_from(from);
    const int32_t n = pos_ - start;
    if (n == 0) return;
    if (!pick && (n > 1 || whole)) {
        const collector::FreshScope fresh;
        if (kind_ != Kind::Items) {
            const Cell part = units_part(start, n);
            keep_value(&part, false);
            return;
        }
        Cell* value = copy_part(start, n);
        keep_value(value, false);
        stack::g_args.top = value;
        return;
    }
    for (int32_t i = 0; i < (pick ? n : 1); ++i) {
        const collector::FreshScope fresh;
        Cell* value = stack::reserve();
        item_value(value, start + i);
        keep_value(value, false);
        stack::g_args.top = value;
    }
}

// A command that break or reject end before its rule has: what it switched goes back, and it
// does nothing (a collect keeps no block, set and copy set nothing).
void Engine::abandon(const Frame& f) {
    switch (f.code) {
    case CCase:
        case_ = f.min != 0;
        break;
    case CCollect:
        collect_slot_ = f.min;
        collect_inserts_ = f.outer_inserts;
        --collect_depth_;
        break;
    default:  // into's rule is a block, whose own sub-rule entry stops break and reject
        break;
    }
}

// break and reject: the innermost sub-rule ends at once, matched or failed.
bool Engine::end_sub_rule(bool ok) {
    trace(EMatch, ok);
    break_ = true;
    while (g_frames.back().code != CSub) {
        abandon(g_frames.back());
        g_frames.pop_back();
    }
    if (static_cast<int32_t>(g_frames.size()) - 1 == frame_base_) {
        final_ = ok && pos_ >= end();
        return false;
    }
    leave();
    pending_ = true;
    result_ = ok;
    return true;
}

bool Engine::run() {
    for (;;) {
        if (pending_) {
            if (!deliver(result_)) break;
        } else {
            if (callback_slot_ != 0 && !argument_ && index_ < rule_tail()) trace(EFetch, result_);
            if (stopped_) return result_;
            if (!take_item()) break;
        }
        if (stopped_) return result_;
    }
    trace(EPop, final_);
    trace(EEnd, final_);
    return final_;
}

}  // namespace nuv::parse
