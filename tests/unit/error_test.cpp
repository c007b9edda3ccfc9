// error!: the catalogue built at start-up, make from codes, blocks and strings, the "*** "
// report, mold, path access, comparison, and the error! values that fire makes.
#include "runtime/datatypes/error.h"

#include <string>
#include <vector>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/system_fields.h"
#include "runtime/datatypes/unset.h"
#include "runtime/frames.h"
#include "runtime/system.h"
#include "runtime/words.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

using T = TypeId;
using test::int_cell;

class Error : public ::testing::Test {
  protected:
    // Called before every test body, so each test starts after object::init, error::init and
    // system_object::init have run in this order; the scope member is already constructed by then,
    // and every cell a test pushes is made while it is alive.
    void SetUp() override {
        object::init();
        error::init();
        system_object::init();
    }
    test::StackScope scope;
};

// Tests pass T::SetWord when they need a set-word such as the "type:" in a spec block; everything
// else is a plain word.
Cell word_cell(const char* name, T type = T::Word) { return test::loose_word(name, type); }

// Works on a copy of the cell, dispatches through the type's action row, and converts the buffer
// to std::string before restoring the stack mark, since the buffer was reserved above that mark.
std::string text_of(const Cell* value, bool mold, bool flat = false) {
    Cell v = *value;
    stack::Mark mark;
    Cell* buffer = string::make_at(stack::reserve(), 16);
    const ActionRow& row = registry::row(cell::type_of(&v));
    // Only mold takes the flat flag, which lets callers ask for the one-line output checked in
    // MoldWritesTheFields; both calls pass kNoLimit for the length limit.
    if (mold) row.mold(&v, buffer, false, false, flat, nullptr, kNoLimit, 0);
    else row.form(&v, buffer, nullptr, kNoLimit);
    std::string out = string::to_std_utf8(buffer);
    mark.restore();
    return out;
}

// Line n (from 0) of the text.
std::string line(const std::string& text, int n) {
    // For "a\nb\nc" and n 1, the first find gives 1, so start becomes 2 and the substring runs to
    // the next newline at 3, giving "b".
    size_t start = 0;
    for (int i = 0; i < n && start != std::string::npos; i++) {
        start = text.find('\n', start);
        if (start != std::string::npos) start++;
    }
    // Asking for a line past the last one leaves start at npos and yields an empty string; for the
    // last line, find returns npos and substr clamps to the end of the text.
    if (start == std::string::npos) return "";
    return text.substr(start, text.find('\n', start) - start);
}

// make error! from the spec, pushed.
Cell* make_error(const Cell& spec) {
    // The error! datatype is pushed as make's result slot, and the spec is copied because make
    // takes a non-const pointer.
    Cell* result = datatype::push(T::Error);
    Cell s = spec;
    return error::make(result, &s, T::Error);
}

// Fields that hold no word, such as a none arg, show as "?", which keeps the "code type id"
// strings below comparable.
std::string word_name(const Cell* c) {
    return word::is_any_word_type(cell::type_of(c)) ? symbol::utf8_name(c->w2) : "?";
}

// The system object's field by path, as the language reads system/a/b.
Cell* system_path(std::initializer_list<const char*> names) {
    // Walks one field per name from the system object; the const_cast lets tests write through the
    // result, as the integer::set calls on state/stack-trace do.
    const Cell* at = system_object::get();
    for (const char* n : names) {
        Cell w = word_cell(n);
        at = object::get_by_word(at, &w);
    }
    return const_cast<Cell*>(at);
}

// Each category's first two words come before its ids (a category with no ids, like reserved1, has
// exactly two), so id 400 zero-divide is checked at word 0 + 2 of category 4.
TEST_F(Error, CatalogueHoldsEveryIdAtItsCode) {
    const NodeId cat = system_object::catalog_errors();
    ASSERT_NE(cat, 0u);
    ASSERT_EQ(context::word_count(cat), 10);
#define NUV_CHECK_ID(code, cat, name, word, ...)                                          \
    {                                                                                    \
        const NodeId c = system_object::category(code / 100);                            \
        ASSERT_NE(c, 0u) << word;                                                         \
        EXPECT_EQ(std::string(symbol::utf8_name(context::word_at(c, code % 100 + 2)->w2)), \
                  word);                                                                 \
    }
    // NUV_ERROR_IDS expands NUV_CHECK_ID once for every declared id, so adding an id to that list
    // adds it to this check.
    NUV_ERROR_IDS(NUV_CHECK_ID)
#undef NUV_CHECK_ID
    EXPECT_EQ(text_of(system_path({"catalog", "errors", "math", "zero-divide"}), false),
              "attempt to divide by zero");
    // A category's code field is its number times 100: math is category 4, so 400.
    EXPECT_EQ(integer::get(system_path({"catalog", "errors", "math", "code"})), 400);
    EXPECT_EQ(text_of(system_path({"catalog", "errors", "script", "no-value"}), true),
              "[:arg1 \"has no value\"]");
    EXPECT_EQ(text_of(system_path({"catalog", "errors", "internal", "deprecated"}), true),
              "[arg1 \"is DEPRECATED, please use\" arg2 \"instead\"]");
    EXPECT_EQ(text_of(system_path({"catalog", "errors", "user", "message"}), true), "arg1");
    EXPECT_EQ(context::word_count(system_object::category(6)), 2);  // reserved1: no ids
    EXPECT_EQ(integer::get(system_path({"catalog", "errors", "reserved2", "code"})), 700);
    // The template for error objects is a plain object whose ten fields all start as none.
    EXPECT_EQ(text_of(system_path({"standard", "error"}), true, true),
              "make object! [code: none type: none id: none arg1: none arg2: none arg3: none "
              "near: none where: none stack: none files: none]");
    EXPECT_EQ(integer::get(system_path({"state", "stack-trace"})), 1);
    // The global "system" word and system_object::get name the same node, which is why the w1
    // payloads are compared.
    const Cell* global = context::global_slot(words::sym::system);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->w1, system_object::get()->w1);
}

// When make raises, test::outcome yields "error" and the raised id in place of the lambda's
// string. Codes must name an existing id: 600 is a category with no ids, and 495 lies past math's
// last id. The block [Math Overflow] is accepted as code 401 while keeping the words as written,
// and "code" is a word of the category but not an id, so it is refused.
TEST_F(Error, MakeFromCodesBlocksAndStrings) {
    struct Row {
        const char* what;
        Cell spec;
        const char* want;  // "code type id", or the error raised
    };
    const Cell script_no_value = *test::block_of({word_cell("script"), word_cell("no-value")});
    const std::vector<Row> rows = {
        {"400", int_cell(400), "400 math zero-divide"},
        {"913", int_cell(913), "913 internal deprecated"},
        {"600: a category without ids", int_cell(600), "error out-of-range"},
        {"1000", int_cell(1000), "error out-of-range"},
        {"-1", int_cell(-1), "error out-of-range"},
        {"495", int_cell(495), "error out-of-range"},
        {"[script no-value]", script_no_value, "300 script no-value"},
        {"[Math Overflow]", *test::block_of({word_cell("Math"), word_cell("Overflow")}),
         "401 Math Overflow"},
        {"[script]", *test::block_of({word_cell("script")}), "error invalid-spec-field"},
        {"[nothing here]", *test::block_of({word_cell("nothing"), word_cell("here")}),
         "error invalid-spec-field"},
        {"[script 5]", *test::block_of({word_cell("script"), int_cell(5)}), "error invalid-arg"},
        {"[script nope]", *test::block_of({word_cell("script"), word_cell("nope")}),
         "error invalid-spec-field"},
        {"[script code]", *test::block_of({word_cell("script"), word_cell("code")}),
         "error invalid-spec-field"},
        {"[1 2]", *test::ints({1, 2}), "error invalid-error"},
        {"[]", *block::push_new(1), "error invalid-error"},
        {"[type: 1]", *test::block_of({word_cell("type", T::SetWord), int_cell(1)}),
         "error invalid-spec-field"},
        {"none", *none::shared(), "error bad-make-arg"},
    };
    for (const Row& r : rows) {
        const std::string got = test::outcome([&] {
            Cell* e = make_error(r.spec);
            EXPECT_EQ(cell::type_of(e), T::Error);
            EXPECT_EQ(object::class_of(e), error::kClass);
            return std::to_string(integer::get(error::field(e, error::kCode))) + " " +
                   word_name(error::field(e, error::kType)) + " " +
                   word_name(error::field(e, error::kId));
        });
        EXPECT_EQ(got, r.want) << r.what;
    }
    // A string spec becomes a user/message error with the string as arg1, and its report has no
    // Near line.
    Cell* user = make_error(*test::text("boom"));
    EXPECT_EQ(word_name(error::field(user, error::kType)), "user");
    EXPECT_EQ(word_name(error::field(user, error::kId)), "message");
    EXPECT_EQ(text_of(error::field(user, error::kArg1), false), "boom");
    EXPECT_EQ(line(text_of(user, false), 0), "*** User Error: boom");
    EXPECT_EQ(line(text_of(user, false), 1), "*** Where: ???");
}

// Near reads "unset" because a freshly made error's near field is unset, as the mold below also
// shows.
TEST_F(Error, ReportOfAMathError) {
    Cell* e = make_error(int_cell(400));
    EXPECT_EQ(text_of(e, false),
              "*** Math Error: attempt to divide by zero\n*** Where: ???\n*** Near : unset");
}

// The template [:arg1 "has no value"] puts the arg1 value in place of :arg1.
TEST_F(Error, ReportFillsArgumentsAndCutsThem) {
    Cell* e = make_error(*test::block_of({word_cell("script"), word_cell("no-value")}));
    error::put_field(e, error::kArg1, word_cell("foo"));
    EXPECT_EQ(line(text_of(e, false), 0), "*** Script Error: foo has no value");

    // With 200 x's the molded argument is cut after 80 characters, the opening brace plus 79 x's;
    // the Near line shows 1000 to 1007 of the 30 integers, followed by a space.
    const std::string long_text(200, 'x');
    Cell* wide = make_error(*test::block_of({word_cell("script"), word_cell("invalid-arg")}));
    error::put_field(wide, error::kArg1, *test::text(long_text));
    error::put_field(wide, error::kWhere, word_cell("f"));
    Cell* near = block::push_new(40);
    for (int i = 0; i < 30; i++) {
        const Cell n = int_cell(1000 + i);
        block::append_cell(near, &n);
    }
    error::put_field(wide, error::kNear, *near);
    const std::string want_arg = "{" + std::string(79, 'x');  // a long string molds in braces
    EXPECT_EQ(text_of(wide, false),
              "*** Script Error: invalid argument: " + want_arg +
                  "\n*** Where: f\n*** Near : 1000 1001 1002 1003 1004 1005 1006 1007 ");

    // Syntax errors form their arguments instead of molding them.
    Cell* syntax = make_error(*test::block_of({word_cell("syntax"), word_cell("bad-header")}));
    error::put_field(syntax, error::kArg1, *test::text("hdr"));
    EXPECT_EQ(line(text_of(syntax, false), 0), "*** Syntax Error: script header is not valid: hdr");
}

// At stack-trace 0 no Stack line is written and at 1 it is; the level is put back to its start-up
// value of 1 at the end.
TEST_F(Error, ReportStackLineFollowsStackTrace) {
    Cell* e = make_error(int_cell(400));
    error::put_field(e, error::kStack, *test::block_of({word_cell("f"), word_cell("g")}));
    // The level's cell is found again after each report, which may move it.
    integer::set(system_path({"state", "stack-trace"}), 0);
    const std::string without = text_of(e, false);
    EXPECT_EQ(without.find("*** Stack"), std::string::npos);
    // The path is looked up again after each report rather than held, since a report may move the
    // level's cell.
    integer::set(system_path({"state", "stack-trace"}), 1);
    EXPECT_NE(text_of(e, false).find("\n*** Stack: f g"), std::string::npos);
    // A marker past the frames in use is not walked.
    error::put_field(e, error::kStack, int_cell(500));
    EXPECT_EQ(text_of(e, false), without);
    integer::set(system_path({"state", "stack-trace"}), 0);
    // The Files line appears even with stack-trace at 0.
    error::put_field(e, error::kFiles, *test::block_of({word_cell("a.nuv")}));
    EXPECT_NE(text_of(e, false).find("\n*** Files: a.nuv"), std::string::npos);
    integer::set(system_path({"state", "stack-trace"}), 1);
}

// Forming the report has a side effect on the error: an unknown type or id is replaced, and the id
// field reads invalid-error afterwards, while the message names the offending word.
TEST_F(Error, ReportRewritesUnknownEntriesToInvalidError) {
    struct Row {
        const char* what;
        const char* type;
        const char* id;
        const char* want;
    };
    const Row rows[] = {
        {"unknown category", "nonsense", "zero-divide",
         "*** Internal Error: invalid error object field value: nonsense"},
        {"unknown id", "math", "nonsense",
         "*** Internal Error: invalid error object field value: nonsense"},
    };
    for (const Row& r : rows) {
        Cell* e = make_error(int_cell(400));
        error::put_field(e, error::kType, word_cell(r.type));
        error::put_field(e, error::kId, word_cell(r.id));
        const std::string got = text_of(e, false);
        EXPECT_EQ(line(got, 0), r.want) << r.what;
        EXPECT_EQ(word_name(error::field(e, error::kId)), "invalid-error") << r.what;
    }
    // A user message that is not a string leaves the message out.
    Cell* user = make_error(*test::text("boom"));
    // With arg1 an integer, the User Error line ends after its prefix.
    error::put_field(user, error::kArg1, int_cell(3));
    const std::string got = text_of(user, false);
    EXPECT_EQ(line(got, 0), "*** User Error: ");
}

// Type and id mold as lit-words. Without flat, each field goes on its own line indented four
// spaces, and the 38-character prefix covers the header, the code line and "    type: ".
TEST_F(Error, MoldWritesTheFields) {
    Cell* e = make_error(int_cell(400));
    EXPECT_EQ(text_of(e, true, true),
              "make error! [code: 400 type: 'math id: 'zero-divide arg1: none arg2: none "
              "arg3: none near: unset where: none stack: none files: none]");
    const std::string full = text_of(e, true);
    EXPECT_EQ(full.substr(0, 38), "make error! [\n    code: 400\n    type: ");
    EXPECT_EQ(full.substr(full.size() - 17), "    files: none\n]");
}

TEST_F(Error, PathAccessRefusesStack) {
    Cell* e = make_error(int_cell(400));
    Cell path = *none::shared();
    Cell stack_word = word_cell("stack");
    // Reading the stack field through a path raises InvalidPathSet, while code is read normally
    // and gives 400.
    EXPECT_RAISES(error::path_access(e, &stack_word, nullptr, &path, nullptr, nullptr, 0, false,
                                     false, true, false),
                  Err::InvalidPathSet);
    Cell code = word_cell("code");
    const Cell* got = error::path_access(e, &code, nullptr, &path, nullptr, nullptr, 0, false,
                                         false, true, false);
    EXPECT_EQ(integer::get(got), 400);
}

TEST_F(Error, CompareAsObjects) {
    Cell* a = make_error(int_cell(400));
    Cell* b = make_error(int_cell(400));
    Cell* c = make_error(int_cell(401));
    // Two errors made from the same code compare equal (0), and a different code does not; against
    // a plain object the result is kNotComparable rather than a difference.
    EXPECT_EQ(error::compare(a, b, CompareOp::Equal), 0);
    EXPECT_NE(error::compare(a, c, CompareOp::Equal), 0);
    Cell plain = *system_object::get();
    EXPECT_EQ(error::compare(a, &plain, CompareOp::Equal), kNotComparable);
}

TEST_F(Error, FireMakesAnErrorValue) {
    Cell arg = word_cell("foo");
    // fire leaves an error! built from the catalogue, with the argument in arg1 and argc counting
    // the one argument passed.
    EXPECT_RAISES(fire(Err::NoValue, &arg), Err::NoValue);
    const Cell* value = raised_value();
    ASSERT_EQ(cell::type_of(value), T::Error);
    EXPECT_EQ(integer::get(error::field(value, error::kCode)), 300);
    EXPECT_EQ(word_name(error::field(value, error::kArg1)), "foo");
    EXPECT_EQ(raised().argc, 1);
    EXPECT_EQ(std::string(symbol::utf8_name(error::id_of(value))), "no-value");
    EXPECT_EQ(std::string(symbol::utf8_name(error::type_of(value))), "script");

    // With system/catalog/errors no object, the value is made from the runtime's own
    // catalogue; with a category of it gone, making the value fails and the raw record still
    // says what was raised.
    Cell* catalog = system_path({"catalog"});
    // The errors slot is written through directly and restored afterwards; with it set to none,
    // the raised value is still an error! with code 400.
    Cell* errors = context::write_at(object::context_of(catalog), system_object::kErrors);
    const Cell saved = *errors;
    *errors = *none::shared();
    EXPECT_RAISES(fire(Err::ZeroDivide), Err::ZeroDivide);
    ASSERT_EQ(cell::type_of(raised_value()), T::Error);
    EXPECT_EQ(integer::get(error::field(raised_value(), error::kCode)), 400);
    *errors = saved;
    // Slot 4 of the catalogue is the math category (ZeroDivide is 400); with it set to none, the
    // raised value is none!, and restoring the slot makes the next fire produce an error! again.
    Cell* math = context::write_at(system_object::catalog_errors(), 4);
    const Cell saved_math = *math;
    *math = *none::shared();
    EXPECT_RAISES(fire(Err::ZeroDivide), Err::ZeroDivide);
    EXPECT_EQ(cell::type_of(raised_value()), T::None);
    *math = saved_math;
    EXPECT_RAISES(fire(Err::ZeroDivide), Err::ZeroDivide);
    EXPECT_EQ(cell::type_of(raised_value()), T::Error);
}

// Once memory has run out, a no-memory error! cannot be made when raised: the one made at
// start-up is raised instead (here the making fails for want of its catalogue entry), with the
// fields an earlier raise or the program filled put back as they were made.
TEST_F(Error, NoMemoryRaisesTheErrorMadeAtStartUp) {
    // The catalogue's slot is found again after each allocation, which may move it.
    const auto internal = [] { return context::write_at(system_object::catalog_errors(), 9); };
    // Slot 9 is the internal category (no-memory is 902); clearing it stops a new no-memory error
    // from being made, so the one made at start-up is raised instead.
    const Cell saved = *internal();
    *internal() = *none::shared();
    EXPECT_RAISES(fire(Err::NoMemory), Err::NoMemory);
    ASSERT_EQ(cell::type_of(raised_value()), T::Error);
    const Cell spare = *raised_value();
    EXPECT_EQ(integer::get(error::field(&spare, error::kCode)), 902);
    EXPECT_EQ(word_name(error::field(&spare, error::kType)), "internal");
    EXPECT_EQ(word_name(error::field(&spare, error::kId)), "no-memory");
    EXPECT_EQ(raised().argc, 0);

    Cell f = word_cell("f");
    // The spare's id, arg1, where and stack are overwritten here, and the second raise checks that
    // they come back reset.
    error::put_field(&spare, error::kId, word_cell("other"));
    error::put_field(&spare, error::kArg1, int_cell(7));
    error::put_field(&spare, error::kWhere, f);
    error::put_field(&spare, error::kStack, int_cell(3));
    Cell arg = int_cell(1);
    // The argument passed is dropped: argc stays 0, the same node is raised again (equal w1), and
    // its id and all seven argument and context fields are reset.
    EXPECT_RAISES(fire(Err::NoMemory, &arg), Err::NoMemory);
    const Cell* again = raised_value();
    EXPECT_TRUE(again->w1 == spare.w1 && cell::is(again, T::Error));
    EXPECT_EQ(word_name(error::field(again, error::kId)), "no-memory");
    EXPECT_EQ(raised().argc, 0);
    for (const int32_t field : {error::kArg1, error::kArg2, error::kArg3, error::kNear,
                                error::kWhere, error::kStack, error::kFiles})
        EXPECT_EQ(cell::type_of(error::field(again, field)), T::None) << field;
    const Cell kept = *again;

    // Another error whose value cannot be made still leaves none! and its own record.
    EXPECT_RAISES(fire(Err::NotDone), Err::NotDone);
    EXPECT_EQ(cell::type_of(raised_value()), T::None);
    *internal() = saved;
    EXPECT_EQ(line(text_of(&kept, false), 0), "*** Internal Error: not enough memory");
}

TEST_F(Error, WhereAndStackFilling) {
    Cell* e = make_error(int_cell(400));
    Cell f = word_cell("f");
    Cell g = word_cell("g");
    // set_where keeps the first value it is given; the later call with g leaves f in place.
    error::set_where(e, &f);
    error::set_where(e, &g);
    EXPECT_EQ(word_name(error::field(e, error::kWhere)), "f");
    error::put_field(e, error::kStack, int_cell(0));
    // With stack set to integer 0, set_stack fills it with an empty block, since no frames are
    // active in a unit test.
    error::set_stack(e);
    EXPECT_EQ(text_of(error::field(e, error::kStack), true), "[]");
    Cell arg;
    // With no frames, caller_word reports "<not-found>" and sets the argument to none.
    const Cell caller = frames::caller_word(0, &arg);  // no frame names a function
    EXPECT_EQ(word_name(&caller), "<not-found>");
    EXPECT_EQ(cell::type_of(&arg), T::None);
}

}  // namespace
}  // namespace nuv
