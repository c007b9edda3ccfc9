// Output hooks: registration order, growth past the initial room, removal, the text writer.
#include "runtime/output.h"

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "runtime/datatypes/string.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

// Records each hook call as one string, in the order the hooks run.
std::vector<std::string> g_log;

// Logs "tN:text:encoding". The text is copied by its length, so it needs no terminator;
// call_text("ab", 2, kUtf8) gives "t1:ab:0".
template <int N>
void text_hook(const char* text, size_t length, int32_t encoding) {
    g_log.push_back("t" + std::to_string(N) + ":" + std::string(text, length) + ":" +
                    std::to_string(encoding));
}
// Logs "vN:integer:lf", with "-" in place of "lf" when no new line is asked for.
template <int N>
void value_hook(const Cell* value, bool new_line) {
    g_log.push_back("v" + std::to_string(N) + ":" + std::to_string(cell::get_int(value)) + ":" +
                    (new_line ? "lf" : "-"));
}

// Each test starts with an empty log.
struct OutputScope {
    OutputScope() { g_log.clear(); }
};

// Joins the log with single spaces and no leading one.
std::string joined() {
    std::string s;
    for (const std::string& e : g_log) s += (s.empty() ? "" : " ") + e;
    return s;
}

TEST(Output, SixTextHooksGrowTheListAndRunInRegistrationOrder) {
    OutputScope scope;
    const output::ListState before = output::text_hooks();
    ASSERT_EQ(before.count, 0);
    output::TextHook hooks[] = {text_hook<1>, text_hook<2>, text_hook<3>,
                                text_hook<4>, text_hook<5>, text_hook<6>};
    for (output::TextHook h : hooks) output::add(nullptr, h);
    // Room for 5 at start; the sixth grows it by 5.
    EXPECT_EQ(output::text_hooks().count, 6);
    // Capacity left over from earlier growth may already be larger, hence the max: room for 5 plus
    // one growth of 5 gives 10.
    EXPECT_EQ(output::text_hooks().capacity, std::max(before.capacity, 10));
    output::call_text("ab", 2, string::kUtf8);
    EXPECT_EQ(joined(), "t1:ab:0 t2:ab:0 t3:ab:0 t4:ab:0 t5:ab:0 t6:ab:0");
    for (output::TextHook h : hooks) output::remove(nullptr, h);
    EXPECT_EQ(output::text_hooks().count, 0);
}

TEST(Output, NoHooksCallNothingAndRemovalClosesTheGap) {
    OutputScope scope;
    Cell v{static_cast<uint32_t>(TypeId::Integer), 0, 42, 0};
    output::call_value(&v, true);
    output::call_text("x", 1, string::kUtf8);
    EXPECT_EQ(joined(), "");

    // A null side is not registered. This gives value hooks v1, v2, v1 and text hooks t1, t2.
    output::add(value_hook<1>, text_hook<1>);
    output::add(value_hook<2>, nullptr);
    output::add(value_hook<1>, text_hook<2>);
    // This leaves the value list as v2, v1, which is the call order expected below.
    output::remove(value_hook<1>, nullptr);  // the first occurrence only
    EXPECT_EQ(output::value_hooks().count, 2);
    EXPECT_EQ(output::text_hooks().count, 2);
    output::call_value(&v, true);
    output::call_value(&v, false);
    output::call_text("y", 1, string::kUtf8);
    // Every value hook runs for one call before any runs for the next; text hooks run only for
    // text.
    EXPECT_EQ(joined(), "v2:42:lf v1:42:lf v2:42:- v1:42:- t1:y:0 t2:y:0");

    // Value and text hooks are removed independently, so the pair need not match any pair that was
    // added.
    output::remove(value_hook<2>, text_hook<1>);
    output::remove(value_hook<1>, text_hook<2>);
    output::remove(value_hook<1>, text_hook<2>);  // no longer there: nothing happens
    EXPECT_EQ(output::value_hooks().count, 0);
    EXPECT_EQ(output::text_hooks().count, 0);
}

TEST(Output, TheTextWriterGoesToStandardOutputThenToTheHooks) {
    OutputScope scope;
    output::add(nullptr, text_hook<1>);
    output::flush();  // what earlier tests printed and left held goes out before the capture
    ::testing::internal::CaptureStdout();
    // The text goes out on the next flush and reaches the hooks as well, logged with encoding 0.
    output::write_text("hello\n", 6);
    output::flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hello\n");
    // The hook is removed before checking so that later tests do not log through it.
    output::remove(nullptr, text_hook<1>);
    EXPECT_EQ(joined(), "t1:hello\n:0");
}

TEST(Output, BuildDateReadsAsADate) {
    // Expects day, month abbreviation, four-digit year, then a slash and a time of hours, minutes
    // and seconds.
    EXPECT_TRUE(std::regex_match(output::build_date(),
                                 std::regex(R"([1-9][0-9]?-[A-Z][a-z]{2}-[0-9]{4}/[12]?[0-9]:[0-5][0-9]:[0-5][0-9])")))
        << output::build_date();
}

}  // namespace
}  // namespace nuv
