// Call frames: pushes and pops, the unwinding of every exit kind to its frame (and the errors
// when nothing takes it), the owners' catch helper, stack overflow at both limits, the names
// that errors and traces read, and the fatal path.
#include "runtime/frames.h"

#include <new>
#include <string>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/unset.h"
#include "runtime/datatypes/word.h"
#include "runtime/words.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

using frames::depth;

// Each test names its frames with words made here; a frame records the word's symbol, which
// name_of, caller_word, collect_calls and the traces read back.
Cell named(const char* text) { return word::make_global_as(text, TypeId::Word); }

// Turns a word cell back into its UTF-8 spelling, so names found in frames or listed in blocks can
// be compared as plain strings.
std::string spelling(const Cell& w) { return symbol::utf8_name(word::symbol_of(&w)); }

// Every test starts and ends with no frame and the argument stack as it found it.
class Frames : public ::testing::Test {
  protected:
    // Frames are set up once per process: a null bottom means init has not run yet. Depth must
    // already be zero because every TearDown sets it there. Clearing the throw origin keeps
    // caller_word from starting at a throw left by an earlier test.
    void SetUp() override {
        if (!frames::g_frames.bottom) frames::init();
        ASSERT_EQ(depth(), 0u);
        frames::clear_throw_origin();
    }
    // set_depth(0) drops any frame a test left pushed, even after a failed assertion. mark_ then
    // puts the argument stack back where it stood before the test ran.
    void TearDown() override {
        frames::set_depth(0);
        mark_.restore();
    }
    // Taken when the fixture object is built, before SetUp runs, so it holds the argument stack as
    // the test found it.
    stack::Mark mark_;
};

// ---- Pushes and pops ----

struct PopCase {
    const char* what;
    // The pop under test; every variant is called on the same two-frame layout.
    void (*pop)();
    int32_t want_top;     // cells above the caller's base
    int32_t want_result;  // the caller's arguments[0] afterwards
};

// Layout traced: the caller pushes 1 and 2, so top = caller+2, and the frame's base starts there.
// The callee pushes 7 and 8. A plain pop keeps the caller's two cells (want_top 2). The
// keep-result variants also leave the callee's 7 as a third cell. The restore variants leave
// nothing above the caller's base. return-result and pass-result both leave three cells and also
// overwrite the caller's first cell with 7.
TEST_F(Frames, PopVariantsLeaveTheCallerStack) {
    const PopCase cases[] = {
        {"pop", frames::pop, 2, 1},
        {"keep-result", frames::pop_keep_result, 3, 1},
        {"keep-result-context", frames::pop_keep_result_context, 3, 1},
        {"restore", frames::pop_restore, 0, 1},
        {"restore-context", frames::pop_restore_context, 0, 1},
        {"return-result", frames::pop_return_result, 3, 7},
        {"pass-result", frames::pop_pass_result, 3, 7},
    };
    Cell f = named("f");
    for (const PopCase& c : cases) {
        // Each case gets a fresh mark and reset, so no case sees cells another one left behind.
        stack::Mark mark;
        Cell* caller = stack::reset();
        integer::push(1);
        integer::push(2);
        frames::push(&f, frames::kNative);
        EXPECT_EQ(stack::g_args.base, caller + 2);
        integer::push(7);  // the callee's result
        integer::push(8);
        c.pop();
        EXPECT_EQ(depth(), 0u) << c.what;
        EXPECT_EQ(stack::g_args.base, caller) << c.what;
        EXPECT_EQ(stack::g_args.top - caller, c.want_top) << c.what;
        EXPECT_EQ(cell::get_int(caller), c.want_result) << c.what;
        // Only the variants leaving three cells keep the callee's first result, 7, on top.
        if (c.want_top == 3) {
            EXPECT_EQ(cell::get_int(stack::top()), 7) << c.what;
        }
        mark.restore();
    }
}

// With no frame pushed, a pop does not fail; it resets both the base and the top to the stack's
// bottom.
TEST_F(Frames, PopOnAnEmptyStackResetsToTheBottom) {
    frames::pop();
    EXPECT_EQ(stack::g_args.base, stack::g_args.bottom);
    EXPECT_EQ(stack::g_args.top, stack::g_args.bottom);
}

TEST_F(Frames, FunctionFramesRestoreTheContextValues) {
    Cell f = named("f");
    NodeId ctx = context::make(2, true, false, 0, context::Kind::Function);
    // w2 is the field enter_call changes; starting it at 0 lets the pop be checked for putting
    // back the value saved at push.
    context::cell_of(ctx)->w2 = 0;
    frames::push_function(&f, ctx);
    context::enter_call(ctx, stack::arg(0));
    EXPECT_NE(context::cell_of(ctx)->w2, 0u);
    frames::pop();
    EXPECT_EQ(context::cell_of(ctx)->w2, 0u);
    // The prologue of a compiled function points its values at the current base.
    integer::push(5);
    // Checks that a compiled call points the context's values at its own saved base and sets the
    // body flag straight away.
    frames::push_compiled_call(&f, ctx);
    EXPECT_EQ(context::values_at(ctx, 0), stack::g_args.bottom + frames::top()->saved_base);
    EXPECT_TRUE(frames::has_body_flag(frames::top()));
}

// The three nested calls each change w2 and save the value it had before. Only if the error's
// unwinding restores every level does w2 end at the 0 it held before the first call. The try frame
// at depth 1 is the target.
TEST_F(Frames, UnwindingRestoresEveryReenteredFunction) {
    Cell f = named("f");
    Cell t = named("try");
    NodeId ctx = context::make(2, true, false, 0, context::Kind::Function);
    context::cell_of(ctx)->w2 = 0;
    frames::push_try(&t);
    try {
        for (int i = 0; i < 3; i++) {  // f calling itself
            frames::push_interp_function(&f, ctx);
            integer::push(i);
            context::enter_call(ctx, stack::arg(0));
        }
        fire(Err::ZeroDivide);
    } catch (const Unwind& u) {
        EXPECT_EQ(u.target, 1u);
    }
    EXPECT_EQ(context::cell_of(ctx)->w2, 0u);
}

// Layout: the loop frame sits at depth 1, with two native frames above it, each holding one pushed
// integer.
TEST_F(Frames, PopToKind) {
    Cell n = named("n");
    Cell* b0 = stack::reset();
    integer::push(0);
    frames::push_loop(&n);
    Cell* loop_call = stack::g_args.base;
    integer::push(1);
    frames::push_native(&n);
    integer::push(2);
    frames::push_native(&n);
    Cell* innermost = stack::g_args.base;
    integer::push(3);

    // With true the loop frame is kept as the top at depth 1. The argument stack is cut back to
    // that frame's base, with cells up to the innermost call's first cell left in place.
    frames::Frame* found = frames::pop_to_loop(true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(stack::g_args.base, loop_call);           // the loop's own call
    EXPECT_EQ(stack::g_args.top, innermost + 1);         // the innermost result still there
    EXPECT_EQ(frames::pop_to_loop(false), found);        // the found frame is the top: nothing removed
    EXPECT_EQ(stack::g_args.base, b0);                   // the base the loop frame saved
    EXPECT_EQ(stack::g_args.top, b0 + 1);
    // With no catch frame anywhere, the search empties the frame stack, resets the argument stack
    // to its bottom, and returns null.
    EXPECT_EQ(frames::pop_to_kind(frames::Kind::Catch, true), nullptr);
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(stack::g_args.top, stack::g_args.bottom);
}

// The compiled call and the native frame above the function frame are both removed. The top cell,
// 99, is copied into the function call's first cell, leaving exactly one cell there.
TEST_F(Frames, PopToKindCopyHandsTheResultToTheFunctionCall) {
    Cell f = named("f");
    stack::reset();
    frames::push(&f, frames::kFunction);
    Cell* call = stack::g_args.base;
    integer::push(0);
    frames::push(&f, frames::kCompiledCall);
    frames::push_native(&f);
    integer::push(99);
    frames::pop_to_kind_copy(frames::Kind::Function);
    EXPECT_EQ(depth(), 1u);
    EXPECT_EQ(stack::g_args.base, call);
    EXPECT_EQ(cell::get_int(call), 99);
    EXPECT_EQ(stack::g_args.top, call + 1);
}

// Frames are eval at depth 1, native at 2 and interpreted function at 3. mark_caller_body flags
// the frame just below the top and reports whether that changed anything, so a second call returns
// false.
TEST_F(Frames, FlagsAndEvalQuestion) {
    Cell n = named("n");
    frames::push_eval(&n);
    frames::push_native(&n);
    frames::push_interp_function(&n);
    EXPECT_TRUE(frames::is_eval(0, false));
    EXPECT_TRUE(frames::is_eval(0, true));
    EXPECT_FALSE(frames::is_eval(2, true));
    EXPECT_TRUE(frames::is_eval(2, false));
    EXPECT_TRUE(frames::mark_caller_body());   // the native frame below the top
    EXPECT_FALSE(frames::mark_caller_body());  // it has the flag already
    EXPECT_TRUE(frames::has_body_flag(frames::at_depth(2)));
    frames::set_body_flag(frames::at_depth(2), false);
    EXPECT_FALSE(frames::has_body_flag(frames::at_depth(2)));
    // Dropping back to depth 1 and pushing a plain native makes is_eval(0, true) fail, until
    // set_interp_flag marks that top frame.
    frames::set_depth(1);
    frames::push_native(&n);
    EXPECT_FALSE(frames::is_eval(0, true));
    frames::set_interp_flag();
    EXPECT_TRUE(frames::is_eval(0, true));
}

// The try frame is pushed first so that the LimitHit raised below has a frame to land on. 0x12345
// needs 17 bits, and name_of returns it intact.
TEST_F(Frames, NamesKeepTheirWholeSymbol) {
    // A symbol id above 16 bits keeps the bits a 16-bit name field would lose.
    Cell t = named("try");
    frames::push_try(&t);
    Cell w = named("n");
    w.w2 = 0x12345;
    frames::push_native(&w);
    EXPECT_EQ(frames::name_of(frames::top()), 0x12345u);
    EXPECT_EQ(frames::kind_of(frames::top()), frames::Kind::Native);
    // One past kMaxSymbol is refused at push time rather than being stored cut down.
    w.w2 = frames::kMaxSymbol + 1;
    EXPECT_RAISES(frames::push_native(&w), Err::LimitHit);
    EXPECT_EQ(depth(), 0u);  // the try frame took it
}

// ---- Unwinding ----

enum class Exit { Break, BreakValue, Continue, Return, ExitFn, Throw, Error };

struct UnwindCase {
    const char* what;
    // Header words such as kLoop or kInterpFunction | kBodyFlag; the try frame is at depth 1, so
    // these start at depth 2.
    std::vector<uint32_t> frames;  // above the host's try frame, bottom first
    Exit exit;
    // The text run_exit builds: the unwind kind, the target depth, then the value, type name or
    // error word.
    const char* want;
};

// Gives the unwind kind the same word used in the expected strings; "?" is returned only for a
// value outside the enum.
const char* kind_word(UnwindKind k) {
    switch (k) {
    case UnwindKind::Error: return "error";
    case UnwindKind::Break: return "break";
    case UnwindKind::Continue: return "continue";
    case UnwindKind::Return: return "return";
    case UnwindKind::Exit: return "exit";
    case UnwindKind::Throw: return "throw";
    }
    return "?";
}

// Pushes a try frame (depth 1), the case's frames, then the exit native's own frame with its
// arguments (42, and the name 'a for throw), and runs the exit. Describes where it landed and
// checks both stacks against the frame that took it.
std::string run_exit(const UnwindCase& c) {
    stack::Mark mark;
    stack::reset();
    Cell name = named("f");
    // Slot 0 is a placeholder, so after each push the new frame's entry sits at the index equal to
    // its depth.
    std::vector<Cell*> saved{nullptr}, own{nullptr};  // per depth: base before and after the push
    auto push = [&](uint32_t header) {
        // The current depth is pushed as an argument in the caller before each frame; it fills the
        // cells between bases so they can be told apart.
        integer::push(static_cast<int32_t>(depth()));
        saved.push_back(stack::g_args.base);
        frames::push(&name, header);
        own.push_back(stack::g_args.base);
    };
    push(frames::kTry);
    for (uint32_t h : c.frames) push(h);
    Cell exit_name = named("exit-native");
    frames::push_interp_native(&exit_name);
    integer::push(42);
    Cell a = named("a");
    word::push(&a);
    std::string out;
    try {
        switch (c.exit) {
        case Exit::Break: frames::break_unwind(false, false);
        case Exit::BreakValue: frames::break_unwind(true, false);
        case Exit::Continue: frames::break_unwind(true, true);
        case Exit::Return: frames::return_unwind(true);
        case Exit::ExitFn: frames::return_unwind(false);
        case Exit::Throw: frames::throw_unwind();
        case Exit::Error: fire(Err::ZeroDivide);
        }
    } catch (const Unwind& u) {
        // For example, a break landing on the loop at depth 2 with 42 reads "break at 2 value 42".
        out = std::string(kind_word(u.kind)) + " at " + std::to_string(u.target);
        // An error also removes the try frame that takes it: depth falls to target-1 and the base
        // returns to what it was before that frame's push.
        if (u.kind == UnwindKind::Error) {
            out += std::string(" ") + err_word(raised().id);
            EXPECT_EQ(depth(), u.target - 1) << c.what;  // the try frame went too
            EXPECT_EQ(stack::g_args.base, saved[u.target]) << c.what;
        } else {
            // Otherwise the accepting frame stays with its own base. It holds one cell, the value
            // (42, or unset! when none is passed), or two for a throw, where the thrown name 'a
            // follows.
            Cell* v = stack::arg(0);
            out += cell::is(v, TypeId::Integer) ? " value " + std::to_string(cell::get_int(v))
                                                : std::string(" ") + type_name(cell::type_of(v));
            EXPECT_EQ(depth(), u.target) << c.what;  // the accepting frame stays
            EXPECT_EQ(stack::g_args.base, own[u.target]) << c.what;
            int32_t cells = u.kind == UnwindKind::Throw ? 2 : 1;
            EXPECT_EQ(stack::g_args.top, stack::g_args.base + cells) << c.what;
            if (u.kind == UnwindKind::Throw) {
                EXPECT_EQ(spelling(*stack::arg(1)), "a") << c.what;
            }
        }
    }
    frames::set_depth(0);
    mark.restore();
    return out;
}

TEST_F(Frames, EveryExitLandsOnItsFrame) {
    using namespace frames;
    // An interpreted function whose body has begun. Return passes a kInterpFunction frame without
    // this flag, as in "a function frame before its body", which returns to depth 2, not 3.
    const uint32_t body_fn = kInterpFunction | kBodyFlag;
    // The try frame is depth 1, so case frames start at 2. In "the nearest loop" the loops are at
    // 2 and 4, and break takes 4. A try-all turns any non-error exit reaching it into an error at
    // its own depth, 3 in those cases.
    const UnwindCase cases[] = {
        {"break with a value through natives", {kLoop, body_fn, kNative}, Exit::BreakValue, "break at 2 value 42"},
        {"break without a value", {kLoop}, Exit::Break, "break at 2 unset!"},
        {"continue passes try and catch", {kLoop, kTry, kCatch}, Exit::Continue, "continue at 2 unset!"},
        {"the nearest loop", {kLoop, kEval, kLoop}, Exit::Break, "break at 4 unset!"},
        {"break without a loop", {body_fn, kNative}, Exit::Break, "error at 1 break"},
        {"continue without a loop", {}, Exit::Continue, "error at 1 continue"},
        {"break at a try-all", {kLoop, kTryAll, kNative}, Exit::Break, "error at 3 break"},
        {"continue at a try-all", {kLoop, kTryAll}, Exit::Continue, "error at 3 continue"},
        {"return through a loop", {body_fn, kLoop, kEval}, Exit::Return, "return at 2 value 42"},
        {"exit from compiled code", {kCompiledCall, kEval}, Exit::ExitFn, "exit at 2 unset!"},
        {"a function frame before its body", {body_fn, kInterpFunction, kEval}, Exit::Return, "return at 2 value 42"},
        {"return without a function", {kLoop}, Exit::Return, "error at 1 return"},
        {"exit at a try-all", {body_fn, kTryAll}, Exit::ExitFn, "error at 3 return"},
        {"throw to a catch", {kCatch, kLoop, body_fn}, Exit::Throw, "throw at 2 value 42"},
        {"throw passes a try", {kCatch, kTry}, Exit::Throw, "throw at 2 value 42"},
        {"throw without a catch", {kLoop}, Exit::Throw, "error at 1 throw"},
        {"throw at a try-all", {kCatch, kTryAll}, Exit::Throw, "error at 3 throw"},
        {"error to the nearest try", {kTry, kLoop, kCatch, body_fn}, Exit::Error, "error at 2 zero-divide"},
        {"error to a try-all", {kTryAll, kLoop}, Exit::Error, "error at 2 zero-divide"},
        {"error to the innermost", {kTry, kTryAll, kTry, kNative}, Exit::Error, "error at 4 zero-divide"},
    };
    for (const UnwindCase& c : cases) EXPECT_EQ(run_exit(c), c.want) << c.what;
}

// The only frame is a try at depth 1, with no catch. The throw becomes an Err::Throw error whose
// one argument is the thrown value 1, and the try frame goes with it.
TEST_F(Frames, AnExitNothingTakesNamesTheExitingCode) {
    Cell t = named("try");
    Cell f = named("thrower");
    Cell th = named("throw");
    frames::push_try(&t);
    integer::push(5);
    frames::push_interp_function(&f);
    frames::push_interp_native(&th);
    integer::push(1);
    unset::push();
    EXPECT_RAISES(frames::throw_unwind(), Err::Throw);
    ASSERT_EQ(raised().argc, 1);
    EXPECT_EQ(cell::get_int(&raised().args[0]), 1);  // the thrown value
    EXPECT_EQ(depth(), 0u);
}

// run returns the kind of unwind its owner took, or nothing when the body returns normally.
// Iteration 0 continues and iteration 1 breaks; both pass the catch owner to reach the loop. The
// closing error reaches the host try, leaving depth 0.
TEST_F(Frames, OwnersTakeOnlyWhatIsAimedAtThem) {
    Cell n = named("n");
    frames::Owner host(&n, frames::kTry);
    std::vector<std::string> seen;
    auto kind = host.run([&] {
        frames::Owner loop(&n, frames::kLoop);
        for (int i = 0; i < 3; i++) {
            auto ended = loop.run([&] {
                frames::Owner catcher(&n, frames::kCatch);
                auto inner = catcher.run([&] {
                    frames::push_interp_native(&n);
                    frames::break_unwind(false, i == 0);
                });
                seen.push_back("catch took it");  // never: break passes the catch
                (void)inner;
            });
            seen.push_back(ended ? kind_word(*ended) : "none");
            // After each run the loop owner's frame is the top again, at the depth it was pushed
            // at.
            EXPECT_EQ(depth(), loop.depth());
            if (ended == UnwindKind::Break) break;
        }
        // Removes the loop owner's frame before the error, so the host's try is the only frame
        // left to take it.
        frames::pop();
        fire(Err::ZeroDivide);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"continue", "break"}));
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, UnwindKind::Error);
    EXPECT_EQ(depth(), 0u);
}

// When a non-Unwind exception leaves an owner's scope, its destructor cuts its own frame and the
// native frame above it. The argument stack's base is restored too.
TEST_F(Frames, AnOwnerLeftByAnotherExceptionCutsItsFrame) {
    Cell n = named("n");
    Cell* base = stack::g_args.base;
    try {
        frames::Owner loop(&n, frames::kLoop);
        frames::push_native(&n);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(stack::g_args.base, base);
}

// The length_error passes the loop owner, which does not take errors, and reaches the host try as
// Err::NoMemory. A bare std::bad_alloc thrown inside another owner's run is reported the same way.
TEST_F(Frames, ACppAllocationThatFailsIsRaisedAsNoMemory) {
    Cell n = named("n");
    frames::Owner host(&n, frames::kTry);
    const auto kind = host.run([&] {
        frames::Owner loop(&n, frames::kLoop);
        const auto ended = loop.run([&] {
            frames::push_interp_native(&n);  // a call the C++ exception leaves in place
            std::vector<int32_t> sized_by_data;
            sized_by_data.reserve(sized_by_data.max_size() + 1);  // throws std::length_error
        });
        ADD_FAILURE() << "the loop owner took the error";
        (void)ended;
    });
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, UnwindKind::Error);
    EXPECT_EQ(raised().id, Err::NoMemory);
    EXPECT_EQ(depth(), 0u);
    frames::Owner second(&n, frames::kTry);
    const auto again = second.run([] { throw std::bad_alloc(); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, UnwindKind::Error);
    EXPECT_EQ(raised().id, Err::NoMemory);
}

// ---- Overflow ----

TEST_F(Frames, FrameOverflowRaisesAndLeavesBothStacksUsable) {
    Cell n = named("deep");
    Cell t = named("try");
    Cell* before = stack::g_args.base;
    frames::push_try(&t);
    // The depth of the last function frame that was pushed without overflowing.
    uint32_t reached = 0;
    try {
        for (;;) {
            integer::push(1);
            frames::push_interp_function(&n);
            reached = depth();
        }
    } catch (const Unwind& u) {
        EXPECT_EQ(u.kind, UnwindKind::Error);
        EXPECT_STREQ(err_word(raised().id), "stack-overflow");
    }
    // The try frame counts toward the limit, so the deepest successful push sits exactly at
    // kMaxFrames.
    EXPECT_EQ(reached, static_cast<uint32_t>(frames::kMaxFrames));
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(stack::g_args.base, before);
    // A native push, push and pop after the overflow show both stacks still work.
    frames::push_native(&n);
    integer::push(3);
    frames::pop_keep_result();
    EXPECT_EQ(cell::get_int(stack::top()), 3);
}

TEST_F(Frames, ArgumentOverflowRaisesAndLeavesBothStacksUsable) {
    Cell t = named("try");
    frames::push_try(&t);
    Cell* start = stack::g_args.top;
    int32_t pushed = 0;
    try {
        for (;;) {
            integer::push(pushed);
            pushed++;
        }
    } catch (const Unwind&) {
        EXPECT_STREQ(err_word(raised().id), "stack-overflow");
    }
    EXPECT_LT(stack::g_args.top, stack::g_args.end);
    // The pushes stop one cell short of kArgCells, so the area's last cell is never filled. That
    // keeps top below end, and the later push of 8 still has room.
    EXPECT_EQ(stack::g_args.bottom + (stack::kArgCells - 1) - start, pushed);
    EXPECT_EQ(depth(), 0u);
    integer::push(8);
    EXPECT_EQ(cell::get_int(stack::top()), 8);
}

// ---- Names ----

TEST_F(Frames, CallerWordSkipsAnonymousFramesAndStartsAtTheThrowOrigin) {
    Cell t = named("try");
    Cell f = named("outer-fn");
    Cell th = named("throw");
    frames::push_try(&t);
    EXPECT_EQ(spelling(frames::caller_word()), "try");
    frames::push_catch(&words::w::body);
    frames::push_interp_function(&f);
    frames::push_eval(&words::w::anon);
    frames::push_interp_native(&th);
    integer::push(1);
    unset::push();
    try {
        frames::throw_unwind();
    } catch (const Unwind& u) {
        EXPECT_EQ(u.kind, UnwindKind::Throw);
    }
    // The throw records where it began. The first caller_word afterwards starts there and clears
    // the record.
    EXPECT_NE(frames::throw_origin(), 0u);
    EXPECT_EQ(spelling(frames::caller_word()), "throw");  // where the throw began
    EXPECT_EQ(frames::throw_origin(), 0u);
    EXPECT_EQ(spelling(frames::caller_word()), "try");       // <body> is skipped
    frames::set_depth(0);
    // With no frames left, the placeholder name is returned.
    EXPECT_EQ(spelling(frames::caller_word()), "<not-found>");
}

// collect_calls adds pairs of name and saved base from the top frame down. It skips the frame
// named <body> and the bottom-most frame, so f and g give four cells.
TEST_F(Frames, CollectCallsListsNamedFramesAboveTheBottom) {
    Cell g = named("g");
    Cell f = named("f");
    Cell* list = block::push_new(4);
    frames::push_eval(&f);  // the bottom-most frame is never listed
    integer::push(0);
    frames::push_interp_function(&f);
    uint32_t f_base = frames::top()->saved_base;
    frames::push_catch(&words::w::body);
    frames::push_interp_native(&g);
    uint32_t g_base = frames::top()->saved_base;
    frames::collect_calls(list);
    ASSERT_EQ(block::rs_length(list), 4);
    EXPECT_EQ(spelling(*block::rs_abs_at(list, 0)), "g");
    EXPECT_EQ(cell::get_int(block::rs_abs_at(list, 1)), static_cast<int32_t>(g_base));
    EXPECT_EQ(spelling(*block::rs_abs_at(list, 2)), "f");
    EXPECT_EQ(cell::get_int(block::rs_abs_at(list, 3)), static_cast<int32_t>(f_base));
}

TEST_F(Frames, TraceCallsTakesEveryNamedFrameWithItsKind) {
    Cell fn = named("frames-test-fn");
    Cell other = named("frames-test-native");
    // Giving frames-test-fn a function! global value is what makes its traced entry a word!, while
    // the other name, which has none, comes back as a get-word!.
    Cell function{static_cast<uint32_t>(TypeId::Function), 0, 0, 0};
    context::set_global(word::symbol_of(&fn), &function);
    Cell* calls = stack::push(none::shared());
    frames::push_eval(&words::w::anon);
    // With only an anonymous frame there is nothing to list, and calls stays none!.
    frames::trace_calls(calls, depth());
    EXPECT_EQ(cell::type_of(calls), TypeId::None);  // no frame is named
    frames::push_interp_function(&fn);
    frames::push_interp_native(&other);
    frames::push_eval(&words::w::body);
    // A marker above the top reads only the frames in use.
    frames::trace_calls(calls, depth() + 5);
    ASSERT_EQ(block::rs_length(calls), 2);
    const Cell taken[2] = {*block::rs_abs_at(calls, 0), *block::rs_abs_at(calls, 1)};
    EXPECT_EQ(spelling(taken[0]), "frames-test-fn");
    EXPECT_EQ(cell::type_of(&taken[0]), TypeId::Word);
    EXPECT_EQ(spelling(taken[1]), "frames-test-native");
    EXPECT_EQ(cell::type_of(&taken[1]), TypeId::GetWord);
    struct Row {
        int32_t level;
        bool function_shown;
        bool other_shown;
    };
    // Level 0 shows no entry, level 1 shows the word! entry only, and level 2 and above show both.
    for (const Row& r : {Row{0, false, false}, Row{1, true, false}, Row{2, true, true}, Row{3, true, true}}) {
        EXPECT_EQ(frames::trace_shows(r.level, &taken[0]), r.function_shown) << r.level;
        EXPECT_EQ(frames::trace_shows(r.level, &taken[1]), r.other_shown) << r.level;
    }
    // Up to a lower marker only the frames below it.
    frames::trace_calls(calls, 2);
    ASSERT_EQ(block::rs_length(calls), 1);
    EXPECT_EQ(spelling(*block::rs_abs_at(calls, 0)), "frames-test-fn");
    // Puts the global back to unset!, so no later test finds this word holding a function.
    Cell unset_value{static_cast<uint32_t>(TypeId::Unset), 0, 0, 0};
    context::set_global(word::symbol_of(&fn), &unset_value);
}

// A boundary frame: what runs above it names no frame at or below it, as where it stands or in
// its calls, and a marker below it (a throw passed on by a catch under it) names none.
TEST_F(Frames, ABoundaryFrameHidesTheFramesBelowIt) {
    Cell host = named("frames-test-host");
    Cell code = named("frames-test-code");
    Cell function{static_cast<uint32_t>(TypeId::Function), 0, 0, 0};
    for (const Cell* c : {&host, &code}) context::set_global(word::symbol_of(c), &function);
    Cell* calls = stack::push(none::shared());
    frames::push_interp_function(&host);
    // With no boundary frame present, boundary_below reports 0.
    EXPECT_EQ(frames::boundary_below(depth()), 0u);
    frames::push(&words::w::anon, frames::kEval | frames::kBoundaryFlag);
    const uint32_t boundary = depth();
    // Directly above the boundary, caller_word finds no name, because the host below is hidden.
    EXPECT_EQ(spelling(frames::caller_word()), "<not-found>");
    frames::push_interp_function(&code);
    EXPECT_EQ(spelling(frames::caller_word()), "frames-test-code");
    EXPECT_EQ(frames::boundary_below(depth()), boundary);
    struct Row {
        uint32_t first;
        uint32_t marker;
        std::vector<std::string> named;
    };
    // first = 0 lists frames on both sides. Starting at the boundary lists only code above it. A
    // marker at depth 1, below the boundary, lists nothing.
    for (const Row& r : {Row{0, depth(), {"frames-test-host", "frames-test-code"}},
                         Row{boundary, depth(), {"frames-test-code"}}, Row{boundary, 1, {}}}) {
        frames::trace_calls(calls, r.marker, r.first);
        std::vector<std::string> got;
        // When nothing is listed, calls is left as none! rather than an empty block.
        if (cell::is(calls, TypeId::Block))
            for (int32_t i = 0; i < block::rs_length(calls); i++) got.push_back(spelling(*block::rs_abs_at(calls, i)));
        EXPECT_EQ(got, r.named) << r.first << " " << r.marker;
    }
    Cell unset_value{static_cast<uint32_t>(TypeId::Unset), 0, 0, 0};
    for (const Cell* c : {&host, &code}) context::set_global(word::symbol_of(c), &unset_value);
}

// ---- Fatal path ----

TEST(FramesDeathTest, AnErrorNoTryTakesEndsTheProcess) {
    // The threadsafe style runs the block in a freshly started process, so frames must be
    // initialised there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An error that no try frame takes ends the process with exit code 254, and the error message
    // includes "divide".
    EXPECT_EXIT(
        {
            if (!frames::g_frames.bottom) frames::init();
            Cell n = named("n");
            frames::push_interp_native(&n);
            fire(Err::ZeroDivide);
        },
        ::testing::ExitedWithCode(254), "divide");
}

}  // namespace
}  // namespace nuv
