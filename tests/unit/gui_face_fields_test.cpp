// The objects C++ reads by field position, against the booted image: each list the backend and
// the runtime keep (face!, a rich-text face's added fields, font!, para!, scroller!,
// system/view/platform and the system object's fields) names, at each position, the word the
// prototype has there, and counts its fields as the prototype does.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gui/backend/face.h"
#include "runtime/datatypes/system_fields.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

using gui::backend::FieldWord;

// The words of the object the expression gives, in field order; empty when it gives no object.
std::vector<std::string> words_of(const std::string& object) {
    const std::string molded = eval_text("words-of " + object);
    std::vector<std::string> words;
    if (molded.size() < 2 || molded.front() != '[') return words;
    std::istringstream in(molded.substr(1, molded.size() - 2));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// How a list counts the object's fields: all of them, the ones before its change handlers
// (on-change* and what follows), or not at all.
enum class Count { All, BeforeHandlers, None };

// What is wrong between the object's words and the list, one line each; empty when they agree.
std::vector<std::string> mismatches(const char* name, const std::vector<std::string>& words, const FieldWord* list,
                                    size_t listed, int32_t count, Count counted) {
    std::vector<std::string> out;
    if (words.empty()) return {std::string(name) + ": no object"};
    for (size_t i = 0; i < listed; i++) {
        const auto at = static_cast<size_t>(list[i].position);
        const std::string wanted = std::string("the C++ list wants `") + list[i].word + "`";
        if (at >= words.size())
            out.push_back(std::string(name) + ": field " + std::to_string(at) + " is missing, " + wanted);
        else if (words[at] != list[i].word)
            out.push_back(std::string(name) + ": field " + std::to_string(at) + " is `" + words[at] + "`, " + wanted);
    }
    int32_t has = static_cast<int32_t>(words.size());
    if (counted == Count::BeforeHandlers)
        for (int32_t i = 0; i < has; i++)
            if (words[static_cast<size_t>(i)] == "on-change*") has = i;
    if (counted != Count::None && has != count)
        out.push_back(std::string(name) + ": " + std::to_string(has) + " fields" +
                      (counted == Count::BeforeHandlers ? " before its handlers" : "") + ", the C++ list counts " +
                      std::to_string(count));
    return out;
}

struct Listed {
    const char* name;     // as a message names the object
    const char* object;   // the expression that gives it
    const FieldWord* list;
    size_t listed;
    int32_t count;
    Count counted;
};

template <size_t N>
Listed listed(const char* name, const char* object, const FieldWord (&list)[N], int32_t count,
              Count counted = Count::All) {
    return {name, object, list, N, count, counted};
}

// The system object's fields the runtime reads, by object.
namespace so = system_object;
constexpr FieldWord kSystem[] = {{so::kWords, "words"},       {so::kCatalog, "catalog"}, {so::kState, "state"},
                                 {so::kCodecs, "codecs"},     {so::kSchemes, "schemes"}, {so::kLocale, "locale"},
                                 {so::kOptions, "options"},   {so::kScript, "script"},   {so::kStandard, "standard"},
                                 {so::kLexer, "lexer"}};
constexpr FieldWord kCatalog[] = {{so::kErrors, "errors"}};
constexpr FieldWord kState[] = {{so::kInterpreted, "interpreted?"},
                                {so::kStackTrace, "stack-trace"},
                                {so::kSourceFiles, "source-files"},
                                {so::kCallbacks, "callbacks"},
                                {so::kStateGC, "GC"}};
constexpr FieldWord kLexer[] = {{so::kExitStates, "exit-states"}};
constexpr FieldWord kCallbacks[] = {{so::kCallbackBits, "bits"}};
constexpr FieldWord kOptions[] = {{so::kOptionsMoneyDigits, "money-digits"}, {so::kOptionsFloat, "float"}};
constexpr FieldWord kFloat[] = {{so::kFloatOnChange, "on-change*"}};
constexpr FieldWord kLocale[] = {{so::kMonths, "months"}, {so::kDays, "days"}, {so::kLocaleCurrencies, "currencies"}};
constexpr FieldWord kCurrencies[] = {{so::kCurrenciesList, "list"}};
constexpr FieldWord kStandard[] = {
    {so::kStandardPort, "port"}, {so::kStandardError, "error"}, {so::kStandardUrlParts, "url-parts"}};

TEST(GuiFaceFields, EveryListNamesThePrototypesWords) {
    namespace b = gui::backend;
    const Listed kListed[] = {
        listed("face!", "face!", b::kFaceWords, b::kFaceFields),
        listed("rich-text face", "make face! system/view/VID/styles/rich-text/template", b::kRichTextWords,
               b::kRichTextFields),
        listed("font!", "font!", b::kFontWords, b::kFontFields),
        listed("para!", "para!", b::kParaWords, b::kParaFields),
        listed("scroller!", "scroller!", b::kScrollerWords, b::kScrollerFields),
        listed("system/view/platform", "system/view/platform", b::kPlatformWords, b::kPlatformFields),
        listed("system", "system", kSystem, so::kSystemFields),
        listed("system/catalog", "system/catalog", kCatalog, so::kCatalogFields),
        listed("system/state", "system/state", kState, so::kStateFields),
        listed("system/lexer", "system/lexer", kLexer, 0, Count::None),
        listed("system/state/callbacks", "system/state/callbacks", kCallbacks, so::kCallbacksFields,
               Count::BeforeHandlers),
        listed("system/options", "system/options", kOptions, so::kOptionsFields, Count::BeforeHandlers),
        listed("system/options/float", "system/options/float", kFloat, 0, Count::None),
        listed("system/locale", "system/locale", kLocale, so::kLocaleFields),
        listed("system/locale/currencies", "system/locale/currencies", kCurrencies, 0, Count::None),
        listed("system/standard", "system/standard", kStandard, so::kStandardFields),
    };
    for (const Listed& l : kListed)
        for (const std::string& wrong : mismatches(l.name, words_of(l.object), l.list, l.listed, l.count, l.counted))
            ADD_FAILURE() << wrong;
}

// A prototype that moved a field, lost one or gained one is told by position and word.
TEST(GuiFaceFields, AMismatchNamesTheObjectThePositionAndBothWords) {
    constexpr FieldWord kList[] = {{0, "a"}, {1, "b"}, {2, "c"}};
    struct Case {
        const char* object;
        Count counted;
        std::vector<std::string> wanted;
    };
    const Case kCases[] = {
        {"object [a: b: c: none]", Count::All, {}},
        {"object [b: a: c: none]", Count::All,
         {"o: field 0 is `b`, the C++ list wants `a`", "o: field 1 is `a`, the C++ list wants `b`"}},
        {"object [a: b: none]", Count::All,
         {"o: field 2 is missing, the C++ list wants `c`", "o: 2 fields, the C++ list counts 3"}},
        {"object [a: b: c: d: none]", Count::All, {"o: 4 fields, the C++ list counts 3"}},
        {"object [a: b: c: d: on-change*: func [w o n][]]", Count::BeforeHandlers,
         {"o: 4 fields before its handlers, the C++ list counts 3"}},
        {"object [a: b: c: on-change*: func [w o n][]]", Count::BeforeHandlers, {}},
        {"1", Count::All, {"o: no object"}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(mismatches("o", words_of(c.object), kList, std::size(kList), 3, c.counted), c.wanted) << c.object;
}

}  // namespace
}  // namespace nuv::test
