// The parse commands that edit the input or gather into a target: remove, insert, change, into
// and collect taking their arguments, and change and collect completing.
#include <cstdint>

#include "runtime/collector.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/evaluator/parse_internal.h"
#include "runtime/stack.h"
#include "runtime/words.h"

namespace nuv::parse {

// remove, insert, change, into and collect, the keyword's own arguments taken.
bool Engine::series_command(Key key, const Cell& word) {
    switch (key) {
    case KRemove: {
        expect_item(&word);
        if (const Cell* at = series_word(index_)) {
            ++index_;
            int32_t from = cell::head(at);
            remove_part(from < pos_ ? from : pos_, from < pos_ ? pos_ : from);
            item_done(true);
            return true;
        }
        if (cell::is(&(last_item_ = rule_at(index_)), TypeId::Path)) fire(Err::ParseRule, &last_item_);
        start_command(CRemove, 0, 0, 0);
        return true;
    }
    case KInsert: {
        ++g_stamp;
        bool only = take_only();
        if (index_ >= rule_tail()) fire(Err::ParseEnd, &word);
        int32_t at = pos_;
        if (const Cell* place = series_word(index_)) {
            at = cell::head(place);
            ++index_;
            if (index_ >= rule_tail()) fire(Err::ParseRule, &last_item_);
        }
        if (at > tail()) at = tail();
        Cell* value = value_item(only);
        int32_t before = tail();
        Cell* series = stack::push(input());
        cell::set_head(series, at);
        lookup<&ActionRow::insert>(series, ActionId::Insert)(series, value, -1, only, 1, false);
        if (at <= pos_) pos_ += tail() - before;
        stack::g_args.top = value;
        item_done(true);
        return true;
    }
    case KChange: {
        ++g_stamp;
        bool only = take_only();
        expect_item(&word);
        if (const Cell* place = series_word(index_)) {
            int32_t from = cell::head(place);
            ++index_;
            if (index_ >= rule_tail()) fire(Err::ParseRule, &last_item_);
            int32_t lo = from < pos_ ? from : pos_, hi = from < pos_ ? pos_ : from;
            if (hi > tail()) hi = tail();
            Cell* value = value_item(only);
            Cell* series = stack::push(input());
            cell::set_head(series, lo);
            lookup<&ActionRow::change>(series, ActionId::Change)(series, value, hi - lo, only, 1);
            stack::g_args.top = value;
            clamp();
            item_done(true);
            return true;
        }
        start_command(CChange, 0, only ? 1 : 0, 0);
        return true;
    }
    case KInto: {
        if (kind_ != Kind::Items) fire(Err::ParseBlock, input());
        if (index_ >= rule_tail()) fire(Err::ParseEnd, &word);
        last_item_ = rule_at(index_);
        if (cell::is(&last_item_, TypeId::Word)) last_item_ = *word::slot(&last_item_);
        if (!cell::is(&last_item_, TypeId::Block)) fire(Err::ParseEnd, &word);
        Cell item{};
        if (pos_ < end()) item = block::at(cell::node(input()), pos_);
        TypeId t = cell::type_of(&item);
        if (pos_ >= end() || !(is_any_block(t) || is_any_string(t) || t == TypeId::Binary)) {
            ++index_;
            item_done(false);
            return true;
        }
        start_command(CInto, input_slot_, limit_, 0);
        Cell* held = stack::push(&item);
        input_slot_ = slot_of(held);
        kind_ = kind_of(t);
        limit_ = -1;
        pos_ = cell::head(held);
        clamp();
        return true;
    }
    case KCollect: {
        expect_item(&word);
        Cell next = rule_at(index_);
        int32_t word_slot = 0;
        if (cell::is(&next, TypeId::Word)) {
            SymId sym = symbol::resolve(word::symbol_of(&next));
            if (sym == symbol::resolve(words::sym::set)) {
                ++index_;
                if (index_ >= rule_tail() || !cell::is(&(last_item_ = rule_at(index_)), TypeId::Word))
                    fire(Err::ParseEnd, &word);
                ++index_;
                word_slot = slot_of(stack::push(&last_item_));
                expect_item(&word);
            } else if (sym == symbol::resolve(words::sym::into) ||
                       sym == symbol::resolve(words::sym::after)) {
                ++index_;
                if (index_ >= rule_tail() || !cell::is(&(last_item_ = rule_at(index_)), TypeId::Word))
                    fire(Err::ParseEnd, &word);
                ++index_;
                expect_item(&word);
                Cell* into = stack::push(word::slot(&last_item_));
                check_target(into);
                if (sym == symbol::resolve(words::sym::after))
                    cell::set_head(into, series::buffer_length(into));
                start_command(CCollect, collect_slot_, 0, slot_of(into));
                g_frames.back().outer_inserts = collect_inserts_;
                collect_slot_ = slot_of(into);
                collect_inserts_ = true;
                ++collect_depth_;
                return true;
            }
        }
        Cell* target = stack::reserve();
        none::set(target);
        block::make_at(target, 8);
        start_command(CCollect, collect_slot_, word_slot, slot_of(target));
        g_frames.back().outer_inserts = collect_inserts_;
        collect_inserts_ = false;
        collect_slot_ = slot_of(target);
        ++collect_depth_;
        return true;
    }
    default:
        fire(Err::ParseRule, &word);
    }
}

// insert and change: the word `only` at the rule index is taken when it is there.
bool Engine::take_only() {
    bool only = index_ < rule_tail() && cell::is(&(last_item_ = rule_at(index_)), TypeId::Word) &&
                symbol::resolve(word::symbol_of(&last_item_)) == symbol::resolve(words::sym::only);
    if (only) ++index_;
    return only;
}

// The value of the word at rule index `at` when it is the input series, else nullptr.
const Cell* Engine::series_word(int32_t at) {
    if (at >= rule_tail()) return nullptr;
    last_item_ = rule_at(at);
    if (!cell::is(&last_item_, TypeId::Word) || keyword_of(&last_item_) != KNone) return nullptr;
    const Cell* value = word::slot(&last_item_);
    return same_series(value) ? value : nullptr;
}

void Engine::remove_part(int32_t from, int32_t to) {
    ++g_stamp;
    if (to > tail()) to = tail();
    if (from > to) from = to;
    Cell* series = stack::push(input());
    cell::set_head(series, from);
    Cell* part = stack::reserve();
    integer::set(part, to - from);
    lookup<&ActionRow::remove>(series, ActionId::Remove)(series, part, nullptr);
    stack::g_args.top = series;
    pos_ = from;
}

// The value item of insert and change, taken at the rule index: a paren's result, a word's
// value, any other value as it stands. Pushed; the cell returned.
Cell* Engine::value_item(bool) {
    if (index_ >= rule_tail()) fire(Err::ParseEnd, &last_keyword_);
    Cell item = rule_at(index_++);
    if (cell::is(&item, TypeId::Paren)) {
        Cell* result = eval_paren(item);
        Cell value = *result;
        stack::g_args.top = result - 1;
        return stack::push(&value);
    }
    if (cell::is(&item, TypeId::Path)) fire(Err::ParseRule, &item);
    if (cell::is(&item, TypeId::Word)) {
        const Cell* value = word::slot(&item);
        if (cell::is(value, TypeId::Unset)) fire(Err::NoValue, &item);
        return stack::push(value);
    }
    return stack::push(&item);
}

bool Engine::finish_change(Frame f, bool ok) {
    ++g_stamp;
    // The rule may have held keywords of its own: a missing value names `change` itself.
    int32_t keyword_at = f.arg_index - (f.max != 0 ? 2 : 1);
    if (keyword_at >= 0 && keyword_at < rule_tail()) last_keyword_ = rule_at(keyword_at);
    if (!ok) {
        if (index_ >= rule_tail()) fire(Err::ParseEnd, &last_keyword_);
        ++index_;
        return false;
    }
    Cell* value = value_item(f.max != 0);  // a paren's code may cut the input
    const int32_t start = matched_from(f.start);
    Cell* series = stack::push(input());
    cell::set_head(series, start);
    Cell* after = lookup<&ActionRow::change>(series, ActionId::Change)(series, value, pos_ - start,
                                                                    f.max != 0, 1);
    pos_ = cell::head(after);
    stack::g_args.top = value;
    return true;
}

// A collect into or after target: a series the input's items can go into, not the input.
void Engine::check_target(const Cell* into) {
    TypeId t = cell::type_of(into);
    TypeId in = cell::type_of(input());
    bool ok = t == in || is_any_block(t) ||
              (is_any_string(t) && kind_ != Kind::Items);
    if (!ok) fire(Err::ParseIntoType);
    if (cell::node(into) == cell::node(input())) fire(Err::ParseIntoBad);
}

void Engine::keep_into(const Cell* value, bool pick) {
    if (pick && cell::is(value, TypeId::Block)) {
        int32_t n = block::rs_length(value);
        for (int32_t i = 0; i < n; ++i) {
            Cell item = block::at(cell::node(value), cell::head(value) + i);
            keep_value(&item, false);
        }
        return;
    }
    if (collect_inserts_) {
        // A series target: inserted by its own insert, which converts text of another width.
        // It may be a rule block or a word's value; a block of collect's own is reachable from
        // neither until the collect ends.
        ++g_stamp;
        check_target(target());
        Cell* held = stack::push(value);
        Cell* at = stack::push(target());
        Cell* after = lookup<&ActionRow::insert>(at, ActionId::Insert)(at, held, -1, true, 1, false);
        cell::set_head(target(), cell::head(after));
        stack::g_args.top = held;
        return;
    }
    Cell copy = *value;
    block::append_cell(target(), &copy);
}

// A collect ends: its block goes to the enclosing collect, to its word, or to the result.
void Engine::finish_collect(Frame f) {
    ++g_stamp;
    Cell gathered = *at_slot(f.word_slot);
    bool inserted = collect_inserts_;
    collect_slot_ = f.min;
    collect_inserts_ = f.outer_inserts;
    --collect_depth_;
    if (inserted) {
        // into and after leave the word where it was
    } else if (f.max > 0) {
        word::set(at_slot(f.max), &gathered);
        if (collect_depth_ == 0) none::set(at_slot(result_slot_));
    } else if (collect_depth_ > 0) {
        keep_value(&gathered, false);
    } else if (cell::is(at_slot(result_slot_), TypeId::Block)) {
        Cell result = *at_slot(result_slot_);
        block::append_cell(&result, &gathered);
    } else {
        *at_slot(result_slot_) = gathered;
    }
    stack::g_args.top = at_slot(f.max > 0 ? f.max : f.word_slot);
}

}  // namespace nuv::parse
