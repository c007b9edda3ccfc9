// The conditionals that test a value or walk a block of cases (unless, any, all, switch, case),
// the loops over series (foreach, forall, remove-each), and the iteration steps those loops
// are made of, which compiled loops call too. Natives take their arguments at arguments[0..]
// and leave their result in arguments[0]; loops keep their arguments in place (rooted) and push
// their frame above them. Positions are checked against the tail the buffer has now, at every
// step, so a body may grow, cut or clear the series it walks.
#pragma once
#include <cstdint>
#include <span>

#include "runtime/cell.h"
#include "runtime/datatypes/none.h"
#include "runtime/evaluator/natives_table.h"
#include "runtime/evaluator/truth.h"

namespace nuv::natives {
class BlockFrame;
}

namespace nuv::natives_loops {

// ---- any and all ----

// The rest of any's or all's walk of the block `conds` (arguments[0] of their frame, on top,
// whose kept value was pushed last) from expression i on, each run as eval_at runs it: the
// first true value (any), else none; none at the first false value (all), else the last true
// one, `last` when none is left to run. The result is arguments[0]. May allocate.
void any_rest(const Cell* conds, int32_t i);
// A value of any's (`any`) or all's block taken into the value the call keeps at `kept`: any
// keeps the first true value; all keeps the latest true one, none at the first false one.
// True when the walk goes on to the next expression.
inline bool take_value(Cell* kept, const Cell* value, bool any) {
    const bool holds = truth::is_true(value);
    if (any) {
        if (holds) *kept = *value;
        return !holds;
    }
    *kept = holds ? *value : *none::shared();
    return holds;
}
void all_rest(const Cell* conds, int32_t i, const Cell* last);

// ---- Iteration steps: series cells are argument-stack cells whose head the steps move ----

// Whether the position lies before the tail.
bool is_series_more(const Cell* series);
// Sets the word, or each word of the block from its head, to the values of the any-block
// series from its position on (none! past the tail). A target must be a word!, set-word!,
// get-word! or lit-word! (else script invalid-arg). From a map! the two words get the key and
// the value of the first live entry at or after the position (none! when none is left). May
// allocate.
void set_words_from(const Cell* words, const Cell* series);
// The same with the elements of any other series, as pick gives them (char! for text).
void set_words_from_string(const Cell* words, const Cell* series);
// One word: false at the tail; else sets the word from the position and moves on one.
bool foreach_next(const Cell* word, Cell* series);
// A block of n words: 0 at the tail; else sets the words, moves on n and answers n. An empty
// words block raises script invalid-arg.
int32_t foreach_next_block(const Cell* words, Cell* series);
// foreach's checks of its arguments (arguments[0..2] of its frame, on top): the words, the
// series or map!, the body; raises as the native raises.
void foreach_check();
// The next round of foreach over its words and series: false at the tail; else the words are
// set and the series moved on, as foreach_next or foreach_next_block do. May allocate.
bool foreach_round(const Cell* words, Cell* series);
// The next round of repeat: its counter cell one more, and the word set to it. May allocate.
void repeat_round(Cell* word, Cell* counter);
// foreach's rounds under its loop frame (the frame on top), the words set for the first of them:
// false when an exit passes through the loop. With `compile`, the rounds after the first are
// handed to the loop expression's compiled unit when it has one (units::run_loop): false then
// too, the loop frame popped and the native's value made.
bool foreach_rounds(const natives::BlockFrame& frame, const Cell* words, Cell* series, const Cell* body,
                    bool compile = false);
// After a body whose result is truthy: moves the series back n and removes the n values there
// with its type's remove action.
void remove_each_step(Cell* series, int32_t n, const Cell* result);
// The word's series, moved on one in place when `advance`: whether it is now at or past the
// tail. A word that no longer refers to a series raises script bad-loop-series.
bool forall_step(const Cell* word, bool advance);
// Sets the word back to the saved series. May allocate.
void forall_restore(const Cell* word, const Cell* saved);
// The saved series cell takes the position of the word's series.
void loop_word_index(const Cell* word, Cell* saved);
// The count cell becomes the integer! length of the series from its position.
void loop_series_length(const Cell* series, Cell* count);
// A float! becomes an integer!, truncated toward zero; NaN and values outside the 32-bit range
// become -2147483648. Other values are left as they are.
void float_count_to_integer(Cell* value);
void loop_count_to_integer();  // on arguments[0]
// The word's integer! value plus one. May allocate.
void word_increment(const Cell* word);

// The module's natives, for the natives table.
std::span<const natives::Row> rows();

}  // namespace nuv::natives_loops
