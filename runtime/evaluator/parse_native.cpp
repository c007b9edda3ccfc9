// The parse native: its row, its entry with the argument checks, the keyword table it learns
// words from, and the trace callback.
#include <algorithm>
#include <cstdint>
#include <span>

#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/evaluator/natives_table.h"
#include "runtime/evaluator/parse.h"
#include "runtime/evaluator/parse_internal.h"
#include "runtime/evaluator/truth.h"
#include "runtime/stack.h"
#include "runtime/support.h"
#include "runtime/words.h"

namespace nuv::parse {

namespace {

// ---- Keywords: one table read per word ----

// The keyword of each canonical symbol.
std::vector<uint8_t> g_canonical_keys;

void make_canonical_keys() {
    auto add = [](SymId s, Key k) {
        SymId c = symbol::resolve(s);
        if (c >= g_canonical_keys.size()) g_canonical_keys.resize(c + 1, KNone);
        g_canonical_keys[c] = k;
    };
    namespace s = words::sym;
    add(s::any, KAny); add(s::some, KSome); add(s::opt, KOpt); add(s::while_, KWhile);
    add(s::to, KTo); add(s::thru, KThru); add(s::ahead, KAhead); add(s::not_, KNot);
    add(s::set, KSet); add(s::copy, KCopy); add(s::skip, KSkip); add(s::end, KEnd);
    add(s::none, KNoneWord); add(s::fail, KFail); add(s::break_, KBreak);
    add(s::reject, KReject); add(s::if_, KIf); add(s::quote, KQuote); add(s::case_, KCase);
    add(s::into, KInto); add(s::remove, KRemove); add(s::insert, KInsert);
    add(symbol::make_cstr("change"), KChange); add(s::collect, KCollect); add(s::keep, KKeep);
    add(symbol::make_cstr("|"), KBar);
}

// The event words, made at the first traced call of a runtime.
Cell g_event_words[EventCount];
bool g_event_words_made = false;

const Cell* event_word(Event e) {
    if (!g_event_words_made) {
        static const char* const names[EventCount] = {"push", "fetch", "match", "paren",
                                                      "iterate", "pop", "end"};
        for (int i = 0; i < EventCount; ++i)
            g_event_words[i] = word::word_or_global(context::g_global_node, symbol::make_cstr(names[i]));
        g_event_words_made = true;
    }
    return &g_event_words[e];
}

}  // namespace

Key learn_keyword(SymId s) {
    if (g_canonical_keys.empty()) make_canonical_keys();
    SymId c = symbol::resolve(s);
    Key k = c < g_canonical_keys.size() ? static_cast<Key>(g_canonical_keys[c]) : KNone;
    if (s >= g_keys.size()) g_keys.resize(std::max<size_t>(s + 1, g_keys.size() * 2), kUnlearned);
    g_keys[s] = k;
    return k;
}

// Calls the trace callback with the event, the match result, the rule and input at their
// positions and a new block of the rule blocks in progress, outermost first: the callback may
// change that block as it likes. None or false stops the match. What the call makes is left
// to the collector once it returns: the engine keeps nothing of it but the answer's truth.
void Engine::call_back(Event e, bool ok) {
    ++g_stamp;
    const collector::FreshScope fresh;
    Cell* values = stack::push(event_word(e));
    Cell* match = stack::reserve();
    logic::set(match, ok);
    Cell* rule = stack::push(rules());
    cell::set_head(rule, index_ > rule_tail() ? rule_tail() : index_);
    Cell* in = stack::push(input());
    cell::set_head(in, pos_ > tail() ? tail() : pos_);
    Cell* copy = stack::reserve();
    none::set(copy);
    block::make_at(copy, static_cast<int32_t>(g_frames.size()) - frame_base_ + 1);
    for (size_t i = static_cast<size_t>(frame_base_) + 1; i < g_frames.size(); ++i) {
        int32_t slot = g_frames[i].rules_slot;
        if (g_frames[i].code == CSub && slot > 0) block::append_cell(copy, at_slot(slot));
    }
    block::append_cell(copy, rules());
    Cell* answer = interp::call_function(at_slot(callback_slot_), hooks::Callback::Parse, values, 5);
    if (!truth::holds(answer)) stopped_ = true;
    stack::g_args.top = values;
}

int32_t depth() { return static_cast<int32_t>(g_frames.size()); }

int32_t most_frames() { return (kStackLimit - 1) / kCellsPerFrame; }

uint64_t items_taken() { return g_items_taken; }

uint64_t frames_pushed() { return g_frames_pushed; }

void forget() {
    g_keys.clear();
    g_canonical_keys.clear();
    g_event_words_made = false;
}

void native(bool check, const int32_t* refinements) {
    if (check) {
        TypeId t = cell::type_of(stack::arg(0));
        if (!(t == TypeId::Binary || is_any_block(t) || is_any_string(t))) fire_expect_arg(t, 0);
        if (!cell::is(stack::arg(1), TypeId::Block)) fire_expect_arg(cell::type_of(stack::arg(1)), 1);
    }
    Cell* input = stack::arg(0);
    bool case_ = refinements[0] >= 0;
    int32_t limit = -1;
    if (refinements[1] >= 0) {
        Cell* part = stack::arg(refinements[1]);
        if (cell::is(part, TypeId::Integer)) {
            // Past either end of the index range the limit is the same as at that end.
            const int64_t at = int64_t{cell::head(input)} + cell::get_int(part);
            limit = static_cast<int32_t>(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
        } else if (cell::type_of(part) == cell::type_of(input) && cell::node(part) == cell::node(input)) {
            limit = cell::head(part);
        } else {
            Cell name = words::w::part;
            fire(Err::InvalidRefineArg, &name, part);
        }
        if (limit <= 0) {
            bool empty = cell::head(input) >= series::buffer_length(input);
            logic::set(stack::arg(0), empty);
            stack::keep_one();
            return;
        }
    }
    stack::g_args.top = stack::arg(refinements[2] >= 0 ? refinements[2] + 1 : 2);
    if (refinements[1] >= 0 && stack::g_args.top <= stack::arg(refinements[1]))
        stack::g_args.top = stack::arg(refinements[1] + 1);
    Cell outcome;
    {
        Engine engine(input, stack::arg(1), case_, limit);
        if (refinements[2] >= 0)
            engine.callback_slot_ = static_cast<int32_t>(stack::index_of(stack::arg(refinements[2])));
        bool result = engine.run();
        outcome = *stack::at_index(static_cast<uint32_t>(engine.result_slot_));
        if (engine.stopped_ || !cell::is(&outcome, TypeId::Block)) logic::set(&outcome, result);
    }
    stack::set_result(&outcome);
}

// ---- Rows ----

constexpr natives::Row kRows[] = {
    {"parse", R"spec([
	"Processes a series using dialect rules"
	input [binary! any-block! any-string!]
	rules [block!]
	/case "Uses case-sensitive comparison"
	/part "Limit to a length or position"
		length [number! series!]
	/trace "Report every step to a callback"
		callback [function!]
])spec", native, natives::NativeId::Parse},
};
static_assert(natives::indexes_fit(kRows));

std::span<const natives::Row> rows() { return kRows; }

}  // namespace nuv::parse
