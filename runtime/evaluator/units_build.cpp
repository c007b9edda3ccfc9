// Building a unit: its steps from a block's cells as the interpreter would read them, then made
// ready to run (units_layout.cpp).
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "runtime/evaluator/natives_control.h"
#include "runtime/evaluator/units_internal.h"
#include "runtime/words.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/evaluator/routines.h"

namespace nuv::units {

namespace {

// ---- Building ----

bool callable_or_op(T t) { return native::is_callable(t) || t == T::Op; }

// Thrown by the builder when its nesting reaches the end of the machine stack (a paren holding
// itself, or nested deeper than the stack holds its build): such blocks are the interpreter's,
// which raises stack-overflow or goes on as at any depth.
struct TooDeep {};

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
                                                st.ops_count == 0) ||
                                    (st.set_element && st.ops_count == 0));
        }
        u_.sequences[s].all_pure = all_pure;
        if (steps.size() == 1 && u_.steps[steps[0]].kind == Kind::Call &&
            u_.calls[u_.steps[steps[0]].child].quick_exit)
            u_.sequences[s].lone_exit = steps[0];
        u_.sequences[s].steps = std::move(steps);
        return s;
    }

    // The sequence 0 of a unit of one expression: the one at `at` of block `node`.
    void one_expression(NodeId node, int32_t at) {
        cover(node);
        u_.sequences.push_back(Sequence{node, at, block::count(node), {}});
        const int32_t step = expression(node, at, false);
        // What follows the expression is the interpreter's: an operator there too.
        u_.steps[step].check_after = false;
        u_.sequences[0].steps.push_back(step);
    }

  private:
    Unit& u_;
    std::unordered_set<NodeId> covered_;  // the nodes of u_.series
    bool literal_words_ = false;  // the argument being made is repeat's or foreach's words

    // repeat or foreach, whose first argument is a literal word (or block of words).
    static bool words_native(const Call& c) {
        if (c.type != T::Native) return false;
        const auto index = native::index_of(&c.callee);
        return index == static_cast<int32_t>(natives::NativeId::Repeat) ||
               index == static_cast<int32_t>(natives::NativeId::Foreach);
    }

    void cover(NodeId node) {
        if (!covered_.insert(node).second) return;
        watch::watch_series(node);
        Watched w{node, watch::stamp(node), {}};
        u_.series.push_back(w);
    }

    // The value of a global word, or of a word bound to a speculated context (the library
    // object, a routine's holder), when it is a callable or an op (a global slot is then
    // watched; every write into a speculated context moves the epoch).
    const Cell* speculate(const Cell& word) {
        const Cell* slot = speculable(word);
        if (!slot) return nullptr;
        const NodeId library = word.w1 == context::g_global_node ? 0 : word.w1;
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

    // A word after step `st` that may come to hold an operator with the unit still holding:
    // one the unit speculates on makes it stale instead when it changes.
    static bool word_ahead(const Step& st) { return st.check_after && !speculable(st.after); }

    // The value speculate() would speculate on, with nothing recorded; else nullptr.
    static const Cell* speculable(const Cell& word) {
        if (word.w1 == 0) return nullptr;
        const bool global = word.w1 == context::g_global_node;
        if (!global && !(context::cell_of(word.w1)->header & context::kSpeculated)) return nullptr;
        const Cell* slot = context::plain_slot(&word);
        if (!slot || !callable_or_op(cell::type_of(slot))) return nullptr;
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
            c.frame_words = block::count(c.words);
            c.body = function::body_of(&callee);
            if (!cell::is(&c.body, T::Block)) return -1;
            c.fast = P::function_fast(&callee);
        }
        int32_t e = 0;
        for (; e < c.total && !cell::is(&c.spec[e], T::Refinement); e += 2) {}
        c.arg_count = e / 2;
        for (; e < c.total; e += 2) c.refinements += cell::is(&c.spec[e], T::Refinement);
        if (c.refinements > 64) return -1;
        // A routine reads every slot of its spec: the unit calls one of arguments alone.
        if (type == T::Routine && c.total != 2 * c.arg_count) return -1;
        if (type == T::Routine) type_predicate(c);
        u_.calls.push_back(c);
        return static_cast<int32_t>(u_.calls.size()) - 1;
    }

    // A type predicate's call, answered in place whatever makes its argument (Call::tested). The
    // routine reads the type word of its spec's argument: a change to the spec makes the unit
    // stale.
    void type_predicate(Call& c) {
        T tested = T::Unset;
        if (!cell::is(&c.callee, T::Routine) || c.arg_count != 1 || !routines::tests_type(&c.callee, &tested))
            return;
        const NodeId spec = function::spec_node(&c.callee);
        const Cell word = type_word(spec);
        if (word.w1 == 0) return;
        cover(spec);
        c.tested = tested;
        c.type_word = word;
    }

    // Whether the path holds words only, at least `least` of them from its head.
    static bool word_path(const Cell& path, int32_t least) {
        const NodeId pn = cell::node(&path);
        const int32_t head = cell::head(&path);
        const int32_t n = block::count(pn);
        if (head < 0 || head + least > n) return false;
        const Cell* cells = block::raw_cells(pn);
        return std::all_of(cells + head, cells + n, [](const Cell& c) { return cell::is(&c, T::Word); });
    }

    // Where the interpreter's call through the path at cell i (its words a callee the unit does
    // not speculate on, such as an object's member, then refinements) ends, guessed from the
    // callee as it stands: past its arguments and its refinements'. Else i + 1. The run checks
    // the guess, as it checks every end of a step the interpreter takes.
    int32_t guessed_call_end(NodeId node, int32_t i) {
        const Cell path = block::at(node, i);
        const NodeId pn = cell::node(&path);
        const int32_t head = cell::head(&path);
        const int32_t n = block::count(pn);
        if (!word_path(path, 1)) return i + 1;
        const Cell first = block::at(pn, head);
        const Cell* slot = context::plain_slot(&first);
        if (!slot || !cell::is(slot, T::Function)) return i + 1;
        const size_t calls = u_.calls.size();
        const int32_t ci = call_of(*slot, first);
        if (ci < 0) return i + 1;
        const Call c = u_.calls[ci];
        u_.calls.resize(calls);
        std::vector<Cell> words;  // the spec words of the arguments taken, in order
        for (int32_t e = 0; e < c.total && !cell::is(&c.spec[e], T::Refinement); e += 2) words.push_back(c.spec[e]);
        for (int32_t p = head + 1; p < n; p++) {
            int32_t ordinal = 0;
            const SymId want = symbol::resolve(word::symbol_of(block::raw_cells(pn) + p));
            const int32_t entry = P::refinement_entry(c.spec.data(), c.total, want, &ordinal);
            if (entry < 0) return i + 1;
            for (int32_t e = entry + 2; e < c.total && !cell::is(&c.spec[e], T::Refinement); e += 2)
                words.push_back(c.spec[e]);
        }
        const int32_t count = block::count(node);
        int32_t j = i + 1;
        for (const Cell& w : words) {
            if (j >= count) return i + 1;
            j = cell::is(&w, T::Word) ? u_.steps[expression(node, j, false)].end : j + 1;
        }
        return j;
    }

    // The step of an argument at cell i along a spec entry (its word, its typeset); `*generic`
    // set when the unit leaves its fetching to the interpreter.
    Arg argument(NodeId node, int32_t i, const Cell spec_word, const Cell types, bool infix, bool* generic) {
        uint64_t takes = 0;
        for (uint32_t t = 0; t < 64; t++)
            if (typeset::has(&types, static_cast<T>(t))) takes |= uint64_t{1} << t;
        int32_t step = -1;
        switch (cell::type_of(&spec_word)) {
        case T::Word: step = expression(node, i, infix); break;
        case T::GetWord:
            step = add_step(Step{Kind::Const, true, false, Shape::Any, node, i, i + 1, i + 1, block::at(node, i), -1, 0, 0});
            break;
        default: {
            // A literal argument: one cell. A word or block given to repeat's or foreach's is
            // pushed as it stands, as the interpreter pushes it.
            Step lit{Kind::Generic, true, false, Shape::Any, node, i, i + 1, i + 1, block::at(node, i), -1, 0, 0};
            const T lt = cell::type_of(&lit.cell);
            if (literal_words_ && (lt == T::Word || lt == T::Block)) {
                lit.kind = Kind::Const;
                lit.pure = true;
                form(lit);
            } else {
                *generic = true;
            }
            step = add_step(lit);
            break;
        }
        }
        const Step& st = u_.steps[step];
        const auto ct = static_cast<uint32_t>(cell::type_of(&st.cell));
        const bool literal = st.kind == Kind::Const && st.ops_count == 0 && ct < 64 && ((takes >> ct) & 1);
        return Arg{.step = step, .takes = takes, .checked = literal && !word_ahead(st), .literal = literal};
    }

    // A path call at cell i whose head word holds a native, action or function and whose other
    // elements name its refinements, each once (see Refined), as step `s`; false, with no
    // speculation made, when the interpreter is to make the call (its errors included).
    bool refined(Step& s, NodeId node, int32_t i) {
        const NodeId pn = cell::node(&s.cell);
        const int32_t head = cell::head(&s.cell);
        if (!word_path(s.cell, 2)) return false;
        const Cell first = block::at(pn, head);
        const Cell* slot = speculable(first);
        if (!slot) return member_call(s, node, i);
        if (cell::is(slot, T::Op) || cell::is(slot, T::Routine)) return false;
        const int32_t ci = call_of(*slot, first);
        if (ci < 0) return false;
        return refined_call(s, node, i, ci, Member{}, &first);
    }

    // A path call through objects' fields to a member holding a native, action or function,
    // the words after it naming its refinements: the member as it now stands, named as the
    // interpreter names it (its word in the object that holds it). A head word the unit does
    // not speculate on (a field of an object's own function, a local) is such a member too.
    // Each run checks that the path still reaches it (see Member).
    bool member_call(Step& s, NodeId node, int32_t i) {
        const NodeId pn = cell::node(&s.cell);
        const int32_t head = cell::head(&s.cell);
        const int32_t n = block::count(pn);
        const Cell* cells = block::raw_cells(pn);
        if (cells[head].w1 == 0) return false;
        const Cell* value = context::plain_slot(cells + head);
        const Cell* holder = nullptr;
        Member m{};
        int32_t k = head + 1;
        for (; value && cell::is(value, T::Object) && k < n; k++) {
            if (k - head - 1 >= Member::kMaxDepth) return false;
            holder = value;
            value = object::read_field(holder, cells + k, &m.hints[k - head - 1]);
        }
        if (!value || !native::is_callable(cell::type_of(value))) return false;
        if (cell::is(value, T::Op) || cell::is(value, T::Routine)) return false;
        m.element = k - 1;
        Cell name = cells[head];  // a head word holding the callee names it as it stands
        if (holder) {
            m.ctx = object::context_of(holder);
            const int32_t index = context::find_word(m.ctx, word::symbol_of(cells + k - 1), true);
            if (index < 0) return false;
            name = Cell{static_cast<uint32_t>(T::Word), m.ctx, word::symbol_of(cells + k - 1),
                        static_cast<uint32_t>(index)};
        }
        const Cell callee = *value;
        const int32_t ci = call_of(callee, name);
        if (ci < 0 || !refined_call(s, node, i, ci, m, nullptr)) return false;
        // The unit goes before the member and the object holding it: their ids may be reused,
        // and the check of each run compares ids.
        u_.callees.push_back(callee.w3);
        if (m.ctx) u_.callees.push_back(m.ctx);
        return true;
    }

    // The rest of refined() and member_call(): the refinements after the callee's element,
    // found in the spec of call `ci`, and the arguments of both; the head word `speculated`
    // (when not nullptr) is speculated on once they are found.
    bool refined_call(Step& s, NodeId node, int32_t i, int32_t ci, const Member& m, const Cell* speculated) {
        const NodeId pn = cell::node(&s.cell);
        const int32_t head = m.element >= 0 ? m.element : cell::head(&s.cell);
        const int32_t n = block::count(pn);
        // A native's refinement positions are kept in kMaxRefinements cells; with more the
        // interpreter raises limit-hit.
        if (u_.calls[ci].type != T::Function && u_.calls[ci].refinements > P::kMaxRefinements) {
            u_.calls.pop_back();
            return false;
        }
        std::vector<Refinement> used;
        for (int32_t p = head + 1; p < n; p++) {
            const SymId want = symbol::resolve(word::symbol_of(block::raw_cells(pn) + p));
            const Call& c = u_.calls[ci];
            Refinement r{p, -1, 0, 0, 0};
            r.entry = P::refinement_entry(c.spec.data(), c.total, want, &r.ordinal);
            const bool again = std::any_of(used.begin(), used.end(),
                                           [&r](const Refinement& q) { return q.ordinal == r.ordinal; });
            if (r.entry < 0 || again) {
                u_.calls.pop_back();  // the record call_of made last
                return false;
            }
            used.push_back(r);
        }
        if (speculated) speculate(*speculated);
        bool generic = false;
        i = arguments(ci, node, i + 1, false, &generic);
        const int32_t count = block::count(node);
        for (Refinement& r : used) {
            std::vector<Arg> args;  // nested calls add theirs meanwhile: these go in after
            for (int32_t e = r.entry + 2; e < u_.calls[ci].total && !cell::is(&u_.calls[ci].spec[e], T::Refinement); e += 2) {
                if (i >= count) {
                    generic = true;  // the interpreter raises no-arg
                    break;
                }
                args.push_back(argument(node, i, u_.calls[ci].spec[e], u_.calls[ci].spec[e + 1], false, &generic));
                i = u_.steps[args.back().step].end;
            }
            r.args_from = static_cast<int32_t>(u_.args.size());
            r.arg_count = static_cast<int32_t>(args.size());
            u_.args.insert(u_.args.end(), args.begin(), args.end());
        }
        s.value_end = i;
        if (generic) return true;  // the interpreter's, its end a guess
        cover(pn);
        s.kind = Kind::Refined;
        s.child = static_cast<int32_t>(u_.refined.size());
        u_.refined.push_back(Refined{ci, s.cell, static_cast<int32_t>(u_.refinements.size()),
                                     static_cast<int32_t>(used.size()), m});
        const auto in_place_arg = [this](const Arg& a) { return made_in_place(a, u_.steps[a.step]); };
        const Call& c = u_.calls[ci];
        // A native's arguments lie in path order after the leading ones, wherever they are made.
        if (c.type != T::Function) {
            int32_t next = c.arg_count;
            for (Refinement& q : used) {
                q.at = next;
                next += q.arg_count;
            }
        }
        bool in_place = std::all_of(u_.args.begin() + c.args_from, u_.args.begin() + c.args_from + c.arg_count, in_place_arg);
        for (const Refinement& r : used)
            in_place = in_place && std::all_of(u_.args.begin() + r.args_from, u_.args.begin() + r.args_from + r.arg_count, in_place_arg);
        u_.refined.back().in_place = in_place;
        if (in_place) plan_in_place(u_.refined.back(), used);
        u_.refinements.insert(u_.refinements.end(), used.begin(), used.end());
        if (m.element < 0 && used.size() == 1) try_call(ci, &used[0]);
        g_counters.refined++;
        return true;
    }

    // The cells a refined call made in place writes, counted from its first argument: for a
    // native, the leading arguments and then each refinement's in path order; for a function,
    // the leading arguments, then each refinement's slot with its arguments after it.
    void plan_in_place(Refined& r, std::vector<Refinement>& used) {
        const Call& c = u_.calls[r.call];
        const bool native = c.type != T::Function;
        r.fetch_from = static_cast<int32_t>(u_.fetches.size());
        const auto add = [this](const Arg& a, int32_t at) {
            u_.fetches.push_back(Fetch{a.step, at, a.takes, a.checked});
        };
        for (int32_t k = 0; k < c.arg_count; k++) add(u_.args[c.args_from + k], k);
        int32_t next = c.arg_count;
        for (Refinement& q : used) {
            q.at = native ? next : q.entry / 2;
            for (int32_t k = 0; k < q.arg_count; k++) add(u_.args[q.args_from + k], native ? next + k : q.at + 1 + k);
            next += q.arg_count;
        }
        r.fetch_count = static_cast<int32_t>(u_.fetches.size()) - r.fetch_from;
        r.pushed = next;
        const auto ordinal = [&](int32_t k) { return used[static_cast<size_t>(k)].ordinal; };
        if (c.type == T::Action && c.action_entry == actions::table()[static_cast<int>(ActionId::Find) - 1] &&
            used.size() == 2 && std::min(ordinal(0), ordinal(1)) == actions::kFindSame &&
            std::max(ordinal(0), ordinal(1)) == actions::kFindSkip)
            r.find_skip = ordinal(0) == actions::kFindSkip ? used[0].at : used[1].at;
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
            literal_words_ = k == 0 && words_native(u_.calls[ci]);
            args.push_back(argument(node, i, u_.calls[ci].spec[2 * k], u_.calls[ci].spec[2 * k + 1], infix, generic));
            literal_words_ = false;
            i = u_.steps[args.back().step].end;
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
        // (a paren holding itself, or nested deeper than any run could go)
        if (P::machine_stack_low()) [[unlikely]]
            throw TooDeep{};
        const int32_t count = block::count(node);
        const Cell v = block::at(node, i);
        Step s{Kind::Generic, prefix, false, Shape::Any, node, i, i + 1, i + 1, v, -1, 0, 0};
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
            if (s.kind == Kind::Call) s.pick = pick_call(ci);
            if (s.pick) s.left = operand(s);
            if (s.kind == Kind::Call && !s.pick) poke_call(s, ci);
            if (s.kind == Kind::Call && !s.pick && !s.poke) s.builtin = builtin_call(ci);
            if (s.kind == Kind::Call && !s.builtin && case_call(ci)) s.kind = Kind::Case;
            if (s.kind == Kind::Call && !s.builtin) any_call(ci);
            if (s.kind == Kind::Call && !s.builtin) try_call(ci, nullptr);
            if (s.kind == Kind::Branch) {
                branches(ci);
                Call& b = u_.calls[ci];
                b.literal_branches = true;
                for (int32_t k = 1; k < b.arg_count; k++) {
                    b.literal_branches = b.literal_branches && u_.args[b.args_from + k].literal && b.branches[k - 1] >= 0;
                    b.blocks[k - 1] = u_.steps[u_.args[b.args_from + k].step].cell;
                }
                b.block_ahead = b.literal_branches && word_ahead(u_.steps[u_.args[b.args_from + b.arg_count - 1].step]);
                b.pure_branch = b.literal_branches && u_.steps[u_.args[b.args_from].step].pure;
            }
            if (s.kind == Kind::Call) loop_blocks(ci);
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
            if (i + 1 < count) {
                const int32_t value = expression(node, i + 1, false);
                s.value_end = u_.steps[value].end;
                const PathRead target = short_path(v);
                if (target != PathRead::None) {
                    s.child = value;
                    s.written = value;
                    s.element_target = true;
                    s.field_target = target == PathRead::Field;
                    s.set_element = u_.steps[value].pure;
                    s.left = path_operand(v);
                }
            }
            break;
        case T::Path:
            if (refined(s, node, i)) break;
            s.value_end = guessed_call_end(node, i);
            s.field = s.value_end == i + 1 && (short_path(v) != PathRead::None || three_word_path(v));
            if (s.field) {
                s.kind = Kind::Path;
                s.left = path_operand(v);
            }
            break;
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
        bool pure = s.kind == Kind::Const || s.kind == Kind::Word || s.field || s.pick || s.builtin || pure_paren(s);
        bool specs = true;
        for (int32_t k = 0; pure && k < s.ops_count; k++) {
            const Call& c = u_.calls[u_.infixes[s.ops_from + k].call];
            const Step& right = u_.steps[u_.args[c.args_from].step];
            pure = c.fast != P::Fast::None &&
                   (right.kind == Kind::Const || right.kind == Kind::Word || right.field || right.pick ||
                    right.builtin || pure_paren(right));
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
        if (st.field) return path_operand(st.cell);
        if (st.pick) {
            const Call& c = u_.calls[st.child];
            return element_of(u_.steps[u_.args[c.args_from].step], u_.steps[u_.args[c.args_from + 1].step].cell);
        }
        if (st.kind == Kind::Paren) {
            Operand o{Src::Paren, u_.sequences[st.child].lone_pure, st.cell};
            return o;
        }
        if (st.builtin) return builtin_operand(st);
        return operand(st.cell, st.kind == Kind::Const);
    }

    // A paren holding one pure step reads as that step's value: nothing observes a paren that
    // calls nothing (its reading nests no deeper than building it did).
    bool pure_paren(const Step& st) const {
        return st.kind == Kind::Paren && u_.sequences[st.child].lone_pure >= 0;
    }

    // What a path whose first cell is a bound word reads in place: with one more cell, an
    // object's field by a word (Field); with one or more (as many as an Element operand holds),
    // nested elements by integers or bound get-words (Element), where the values are plain. Its
    // block is covered, so a change to it makes the unit stale.
    enum class PathRead : uint8_t { None, Field, Element };
    PathRead short_path(const Cell& path) {
        const NodeId node = cell::node(&path);
        const int32_t head = cell::head(&path);
        const int32_t n = block::count(node) - head;
        if (head < 0 || n < 2 || n > 2 + Operand::kMaxDeeper) return PathRead::None;
        const Cell* cells = block::raw_cells(node) + head;
        if (!cell::is(cells, T::Word) || cells->w1 == 0) return PathRead::None;
        const auto index = [](const Cell& c) {
            return cell::is(&c, T::Integer) || (cell::is(&c, T::GetWord) && c.w1 != 0);
        };
        PathRead read = PathRead::None;
        if (n == 2 && cell::is(cells + 1, T::Word)) read = PathRead::Field;
        if (std::all_of(cells + 1, cells + n, index)) read = PathRead::Element;
        if (read != PathRead::None) cover(node);
        return read;
    }
    // A path of three words, the first bound: an object's field in an object's field.
    bool three_word_path(const Cell& path) {
        const NodeId node = cell::node(&path);
        const int32_t head = cell::head(&path);
        if (head < 0 || block::count(node) != head + 3) return false;
        const Cell* cells = block::raw_cells(node) + head;
        if (cells->w1 == 0 || !std::all_of(cells, cells + 3, [](const Cell& c) { return cell::is(&c, T::Word); }))
            return false;
        cover(node);
        return true;
    }
    Operand path_operand(const Cell& path) {
        const Cell* cells = block::raw_cells(cell::node(&path)) + cell::head(&path);
        if (!cell::is(cells + 1, T::Word)) {
            Operand o = element_operand(cells[0], cells[1]);
            const int32_t n = block::count(cell::node(&path)) - cell::head(&path);
            for (int32_t k = 2; k < n; k++) deepen(o, cells[k]);
            return o;
        }
        Operand o{Src::Field, 0, cells[0]};
        o.field = cells[1];
        if (block::count(cell::node(&path)) == cell::head(&path) + 3) o.inner = cells[2];
        return o;
    }
    // The element of the series `series` (a word) refers to at `index` (an integer, or a word
    // or get-word holding one); each word read in the running call's values where it is Local.
    Operand element_operand(const Cell& series, const Cell& index) {
        const Operand from = operand(series, false);
        Operand o{Src::Element, from.src == Src::Local ? from.index : -1, series};
        o.field = index;
        if (!cell::is(&index, T::Integer)) {
            cell::set_type(&o.field, T::Word);
            const Operand at = operand(o.field, false);
            o.index_local = at.src == Src::Local ? at.index : -1;
        }
        return o;
    }

    // The operand `o` (an element's) read one index deeper, in the block its element is: an
    // integer, or a word or get-word holding one. False when it holds no more.
    bool deepen(Operand& o, const Cell& index) {
        if (o.deeper == Operand::kMaxDeeper) return false;
        Cell at = index;
        int32_t local = -1;
        if (!cell::is(&index, T::Integer)) {
            cell::set_type(&at, T::Word);
            const Operand w = operand(at, false);
            local = w.src == Src::Local ? w.index : -1;
        }
        // The operand's indexes kept together: copied after the unit's others, then this one.
        const auto from = static_cast<int32_t>(u_.indexes.size());
        for (int32_t k = 0; k < o.deeper; k++) u_.indexes.push_back(u_.indexes[o.deeper_from + k]);
        u_.indexes.push_back(ElementIndex{at, local});
        o.deeper_from = from;
        o.deeper++;
        return true;
    }

    // The element at `index` of what the series argument step `series` gives: its word's series,
    // or the element a pick or path step reads (see element_args).
    Operand element_of(const Step& series, const Cell& index) {
        if (series.kind == Kind::Word) return element_operand(series.cell, index);
        Operand o = series.left;
        deepen(o, index);
        return o;
    }

    // Whether call `c` of action `id` with `count` leading arguments takes its first two as an
    // element read in place: a bound word, or a pick or path read in place as an element that
    // holds one more index, then an integer or a bound word, each alone. A word after an
    // argument that may come to refer to an operator is an index (read as an integer, so never
    // an op) or is checked after the whole step.
    bool element_args(const Call& c, ActionId id, int32_t count) const {
        if (c.type != T::Action || native::index_of(&c.callee) != static_cast<int32_t>(id) || c.arg_count != count)
            return false;
        const Step& series = u_.steps[u_.args[c.args_from].step];
        const Step& index = u_.steps[u_.args[c.args_from + 1].step];
        if (series.ops_count != 0 || index.ops_count != 0 || index.field || index.pick) return false;
        const bool word = series.kind == Kind::Word && series.cell.w1 != 0 && !series.field && !series.pick;
        const bool nested = (series.pick || series.field) && series.pure && series.left.src == Src::Element &&
                            series.left.deeper < Operand::kMaxDeeper;
        if (!word && !nested) return false;
        return (index.kind == Kind::Word && index.cell.w1 != 0) ||
               (index.kind == Kind::Const && cell::is(&index.cell, T::Integer));
    }

    // A call of the pick action whose arguments element_args takes: read in place as an
    // element, once pick has its compiled spec (the interpreter's first pick makes it, and so
    // the memory figures match).
    bool pick_call(int32_t ci) {
        const Call& c = u_.calls[ci];
        if (!element_args(c, ActionId::Pick, 2)) return false;
        if (!c.compiled) {
            wait_spec(ci);
            return false;
        }
        return true;
    }

    // A call of the poke action whose first arguments element_args takes and whose value is a
    // pure step: written in place as a set-path is (Step::poke), once poke has its compiled
    // spec.
    void poke_call(Step& s, int32_t ci) {
        const Call& c = u_.calls[ci];
        if (!element_args(c, ActionId::Poke, 3) || !u_.steps[u_.args[c.args_from + 2].step].pure) return;
        if (!c.compiled) {
            wait_spec(ci);
            return;
        }
        s.poke = true;
        s.set_element = true;
        s.written = u_.args[c.args_from + 2].step;
        s.left = element_of(u_.steps[u_.args[c.args_from].step], u_.steps[u_.args[c.args_from + 1].step].cell);
    }
    // What a call of callee record `c` computes in place (see Builtin), by its callee and its
    // leading arguments; *tested: a type predicate's type.
    static Builtin builtin_of(const Call& c, T* tested) {
        using N = natives::NativeId;
        const int32_t index = native::index_of(&c.callee);
        if (c.type == T::Routine && c.arg_count == 1 && routines::tests_type(&c.callee, tested))
            return Builtin::TypeTest;
        if (c.type == T::Action && index == static_cast<int32_t>(ActionId::To) && c.arg_count == 2)
            return Builtin::ToInteger;
        if (c.type == T::Native && c.arg_count == 1 && index == static_cast<int32_t>(N::Any)) return Builtin::Any;
        if (c.type == T::Native && c.arg_count == 1 && index == static_cast<int32_t>(N::All)) return Builtin::All;
        return Builtin::None;
    }

    // A call whose value a pure step computes in place (see Builtin): its arguments pure steps
    // (any's and all's a literal block of pure steps, none of them any or all), once the
    // callee has its compiled spec (the interpreter's first call makes it, and so the memory
    // figures match).
    bool builtin_call(int32_t ci) {
        T tested = T::Unset;
        const Builtin b = builtin_of(u_.calls[ci], &tested);
        if (b == Builtin::None) return false;
        const int32_t from = u_.calls[ci].args_from;
        if (b == Builtin::Any || b == Builtin::All) {
            const int32_t seq = literal_block(u_.args[from]);
            if (seq < 0) return false;
            u_.calls[ci].block_seq = seq;  // (flat code may run it when it is not pure: any_call)
            for (const int32_t k : u_.sequences[seq].steps) {
                const Step& st = u_.steps[k];
                if (!st.pure || (st.builtin && (st.left.builtin == Builtin::Any || st.left.builtin == Builtin::All)))
                    return false;
            }
        } else {
            for (int32_t k = 0; k < u_.calls[ci].arg_count; k++) {
                Step& arg = u_.steps[u_.args[from + k].step];
                if (b == Builtin::TypeTest && bound_get_word(arg)) continue;
                if (!arg.pure) return false;
            }
        }
        if (b == Builtin::TypeTest && u_.calls[ci].tested == T::Unset) return false;
        if (!u_.calls[ci].compiled) {
            wait_spec(ci);
            return false;
        }
        return true;
    }

    // A get-word of a bound word, whatever its value, read where that needs no lookup: a type
    // test's argument (see pure::builtin). Its operand is made here.
    bool bound_get_word(Step& st) {
        if (st.kind != Kind::GetWord || st.cell.w1 == 0) return false;
        st.left = operand(st.cell, false);
        return true;
    }

    // The word that opens the type block of a routine's first argument in its spec, else a
    // cell of no context.
    static Cell type_word(NodeId spec) {
        const int32_t n = block::count(spec);
        const Cell* cells = block::raw_cells(spec);
        for (int32_t k = 0; k + 1 < n; k++) {
            if (!cell::is(cells + k, T::Word)) continue;
            if (!cell::is(cells + k + 1, T::Block)) break;
            const Cell types = cells[k + 1];
            if (block::count(cell::node(&types)) <= cell::head(&types)) break;
            const Cell first = block::at(cell::node(&types), cell::head(&types));
            if (cell::is(&first, T::Word)) return first;
            break;
        }
        return Cell{};
    }

    Operand builtin_operand(const Step& st) {
        const Call& c = u_.calls[st.child];
        T tested = T::Unset;
        Operand o{Src::Builtin, 0, st.cell};
        o.builtin = builtin_of(c, &tested);
        o.call_index = st.child;
        if (o.builtin == Builtin::TypeTest) {
            o.index = static_cast<int32_t>(tested);
            o.field = c.type_word;
        }
        return o;
    }

    // The sequence of argument `a` when it is a literal block its spec takes (case's, any's and
    // all's), else -1.
    int32_t literal_block(const Arg& a) {
        const Cell block = u_.steps[a.step].cell;
        if (!a.checked || u_.steps[a.step].kind != Kind::Const || !cell::is(&block, T::Block)) return -1;
        return sequence(cell::node(&block), cell::head(&block));
    }

    // case over a literal block its spec takes: its conditions and branches are the unit's
    // steps, run as the native runs them (see run_case).
    bool case_call(int32_t ci) {
        const Call& c = u_.calls[ci];
        if (c.type != T::Native || native::index_of(&c.callee) != static_cast<int32_t>(natives::NativeId::Case) ||
            c.arg_count != 1 || !c.frame_header)
            return false;
        const int32_t seq = literal_block(u_.args[c.args_from]);
        if (seq < 0) return false;
        u_.calls[ci].block_seq = seq;
        g_counters.cases++;
        return true;
    }

    // any or all over a literal block its spec takes, whose steps are not all pure: flat code
    // runs them under the frame the native's run of the block pushes (see the AnyOpen op).
    void any_call(int32_t ci) {
        Call& c = u_.calls[ci];
        T tested = T::Unset;
        const Builtin b = builtin_of(c, &tested);
        if ((b != Builtin::Any && b != Builtin::All) || c.block_seq < 0 || c.refinements != 0 ||
            u_.sequences[c.block_seq].steps.empty())
            return;
        c.any_header = frames::header_for(&words::w::body, frames::kNative);
    }

    // try over a literal block its spec takes, or try/all (`all`: the one refinement used):
    // flat code runs the block's steps under the frames the native pushes (see the TryOpen op);
    // over a word's value, it runs the block as the native does, with no call of the native.
    void try_call(int32_t ci, const Refinement* all) {
        Call& c = u_.calls[ci];
        if (c.type != T::Native || native::index_of(&c.callee) != static_cast<int32_t>(natives::NativeId::Try) ||
            c.arg_count != 1 || !c.frame_header || c.block_seq >= 0 || (all && (all->ordinal != 0 || all->arg_count != 0)))
            return;
        const Arg& a = u_.args[c.args_from];
        const Step& arg = u_.steps[a.step];
        const Cell block = arg.cell;
        const uint32_t kind = all ? frames::kTryAll : frames::kTry;
        if (!a.literal && arg.pure && arg.kind == Kind::Word && arg.ops_count == 0) {
            // the block a word holds, run as the native runs it (see the TryOpen op)
            c.try_header = frames::header_for(&words::w::anon, kind);
            return;
        }
        if (!a.literal || arg.kind != Kind::Const || !cell::is(&block, T::Block)) return;
        c.try_header = frames::header_for(&words::w::anon, kind);
        c.try_boot = boot_code::is_marked(cell::node(&block)) ? 1 : 0;
        const uint32_t flag = c.try_boot ? 0 : frames::kInterpFlag;
        c.try_body_header = frames::header_for(&words::w::body, (frames::kEval & ~frames::kInterpFlag) | flag);
        if (!c.try_header || !c.try_body_header) {
            c.try_header = 0;
            return;
        }
        const int32_t seq = sequence(cell::node(&block), cell::head(&block));  // (may move `c`)
        u_.calls[ci].block_seq = seq;
    }

    Operand operand(const Cell& v, bool constant) {
        Operand o{Src::Const, 0, v};
        if (constant) return o;
        const NodeId ctx = v.w1;
        o.index = static_cast<int32_t>(v.w3);
        o.src = Src::Word;
        if (ctx == context::g_global_node) {
            o.src = Src::Global;
        } else if (ctx != 0 && o.index < 0 && v.w2 == words::sym::self && cell::is(&v, T::Word)) {
            o.src = Src::Self;  // bound with no slot: the context's object, as a lookup gives it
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
        const bool int_const = s.form == Form::One && s.right.src == Src::Const &&
                               cell::is(&s.right.cell, T::Integer) && (s.left_types & kInteger) &&
                               (s.right_types & kInteger);
        if (s.check_after && !s.after_speculated) return;
        const bool checked = s.check_after;
        s.global_int = !checked && int_const && s.left.src == Src::Global;
        s.global_pair = !checked && s.form == Form::One && s.left.src == Src::Global && s.right.src == Src::Global;
        if (s.left.src != Src::Local) return;
        if (s.form == Form::Value) s.held_shape = Shape::Local;
        if (int_const) s.held_shape = Shape::LocalInt;
        if (!checked) s.shape = s.held_shape;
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
                s.after_speculated = slot != nullptr;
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
                cc.fast_left &= P::computed_types(cc.fast);
                cc.fast_right &= P::computed_types(cc.fast);
            }
            ops.push_back(Infix{j, end, ci});
            j = end;
        }
        s.end = j;
        s.ops_from = static_cast<int32_t>(u_.infixes.size());
        s.ops_count = static_cast<int32_t>(ops.size());
        u_.infixes.insert(u_.infixes.end(), ops.begin(), ops.end());
    }

    // loop, repeat, foreach, forever, until and while whose block arguments are literal blocks
    // their spec takes: the blocks run inline, a round at a time, under the loop's frames.
    void loop_blocks(int32_t ci) {
        if (u_.calls[ci].type != T::Native) return;
        const auto index = native::index_of(&u_.calls[ci].callee);
        const auto [first, blocks] = natives_control::loop_blocks(static_cast<natives::NativeId>(index));
        if (blocks == 0) return;
        if (u_.calls[ci].arg_count != first + blocks || u_.calls[ci].refinements != 0) return;
        Cell cells[2];
        for (int32_t k = 0; k < blocks; k++) {
            const Arg& a = u_.args[u_.calls[ci].args_from + first + k];
            cells[k] = u_.steps[a.step].cell;
            if (!a.literal || !cell::is(&cells[k], T::Block)) return;
        }
        int32_t seqs[2] = {-1, -1};
        for (int32_t k = 0; k < blocks; k++) seqs[k] = sequence(cell::node(&cells[k]), cell::head(&cells[k]));
        Call& c = u_.calls[ci];
        c.loop_native = index;
        c.round_words = first == 2;
        c.loop_header = frames::header_for(&words::w::body, frames::kLoop);
        c.block_ahead = word_ahead(u_.steps[u_.args[c.args_from + first + blocks - 1].step]);
        for (int32_t k = 0; k < blocks; k++) {
            c.loop_seqs[k] = seqs[k];
            // A block's round is the interpreter's run of the block in a frame of its own.
            c.round_boot[k] = boot_code::is_marked(cell::node(&cells[k])) ? 1 : 0;
            const uint32_t flag = c.round_boot[k] ? 0 : frames::kInterpFlag;
            c.round_headers[k] = frames::header_for(&words::w::body, (frames::kEval & ~frames::kInterpFlag) | flag);
        }
        // forever or until whose round is an exit makes a body a leaf once it has its compiled
        // spec (leaf_form).
        using N = natives::NativeId;
        const auto id = static_cast<N>(index);
        if ((id == N::Forever || id == N::Until) && !c.compiled) wait_spec(ci);
    }

    // if, either and unless: a literal block argument runs inline.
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

// The unit's tables at their exact sizes: they grew by doubling while it was built, and the unit
// lives as long as its block. Before prepare, which takes pointers into them.
void trim(Unit& u) {
    u.steps.shrink_to_fit();
    u.infixes.shrink_to_fit();
    u.calls.shrink_to_fit();
    for (Call& c : u.calls) c.spec.shrink_to_fit();
    u.args.shrink_to_fit();
    u.pure_ops.shrink_to_fit();
    u.sequences.shrink_to_fit();
    for (Sequence& s : u.sequences) s.steps.shrink_to_fit();
    u.series.shrink_to_fit();
    u.speculations.shrink_to_fit();
    u.callees.shrink_to_fit();
    u.indexes.shrink_to_fit();
    u.refined.shrink_to_fit();
    u.refinements.shrink_to_fit();
    u.fetches.shrink_to_fit();
}

// The word blocks of the functions the unit calls covered as its code is: a call pushes its
// frame's cells as the unit counted them, so a word added to a callee's context makes the unit
// stale before its next call.
void cover_frames(Unit& u) {
    std::unordered_set<NodeId> covered;
    for (const Watched& w : u.series) covered.insert(w.node);
    for (const Call& c : u.calls) {
        if (c.type != T::Function || !covered.insert(c.words).second) continue;
        watch::watch_series(c.words);
        u.series.push_back(Watched{c.words, watch::stamp(c.words), {}});
    }
}

// A unit of block `node` from `head` whose sequences `make` builds.
template <class Make>
Unit* build_with(NodeId node, int32_t head, Make&& make) {
    auto u = std::make_unique<Unit>();
    u->node = node;
    u->head = head;
    u->boot = boot_code::is_marked(node) ? 1 : 0;
    try {
        make(Builder(*u));
    } catch (const TooDeep&) {
        // Every block the build reached stays interpreted: the inner ones would fail alike
        // when their turn comes, each failing build taking as long as this one.
        for (const Watched& w : u->series) entry_of(w.node).failures = kMaxFailures;
        drop(u.release());
        return nullptr;
    }
    cover_frames(*u);
    trim(*u);
    prepare(*u);
    u->epoch = checked_epoch();
    if (u->sequences[0].all_pure) g_pure_hints[node % kPureHints] = node;
    if (g_settings.verify) snapshot(*u);
    g_counters.built++;
    return u.release();
}

}  // namespace

Unit* build(NodeId node, int32_t head) {
    return build_with(node, head, [&](Builder b) { b.sequence(node, head); });
}

// A loop expression the interpreter runs (in a block that runs once, a script's top level, or
// one that stays interpreted) is a unit of its own: the loop's call step, its blocks as the
// sequences of its rounds, laid out as the flat code lays out a loop inside a block. The loop
// native runs the first round itself, as the interpreter runs a block the first time (the
// callees' specs are made then, as a unit is built on a block's second run), then hands the
// rest of its rounds to that unit (run_loop) under the loop frame it pushed: rounds of all-pure
// blocks are computed in place with nothing shown, as a pure block's run is; the others run in
// the unit's flat code, which pushes each round's frame and code position as the native does,
// and gives the rest back to the native (natives_control::resume_loop) when the unit stops
// holding: a write to the block around the loop or to its blocks, a global it speculates on
// re-set, tracing turned on. The unit is kept in the entry of the loop's last block (its body),
// as the block around it may have such loops at several places, and stands only for the loop at
// the code position it was built for, over the same blocks.
Unit* build_loop(NodeId node, int32_t at) {
    if (at < 0 || at >= block::count(node)) return nullptr;
    Unit* u = build_with(node, at, [&](Builder b) { b.one_expression(node, at); });
    if (!u) return nullptr;
    const std::vector<FlatOp>& code = u->code;
    // (an Ahead op first looks at what the native's caller has read already)
    const size_t k = u->flat && code[0].op == Op::Ahead ? 1 : 0;
    const bool loop = u->flat && code[k].op == Op::LoopOpen &&
                      code[k].c + 2 == static_cast<int32_t>(code.size()) && code[code[k].c + 1].op == Op::Return;
    if (loop) return u;
    drop(u);
    return nullptr;
}

}  // namespace nuv::units
