// The parts of an HTTP request that need no server: the body held to what a series can hold,
// and the response headers grouped by name in one pass however many there are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/http.h"

namespace nuv::host::http {
namespace {

TEST(Http, ABodyIsRefusedOnceItWouldPassItsLimit) {
    // Each row: the length announced (-1: none), then the sizes of the pieces as they come; the
    // bytes kept and whether the body was found too large.
    struct Row {
        const char* name;
        int64_t announced;
        std::vector<size_t> pieces;
        size_t kept;
        bool too_large;
    };
    const Row rows[] = {
        {"no length, up to the limit", -1, {6, 4}, 10, false},
        {"no length, one byte past", -1, {6, 4, 1}, 10, true},
        {"a piece that would cross the limit keeps none of it", -1, {6, 5}, 6, true},
        {"nothing more once refused", -1, {11, 1}, 0, true},
        {"announced at the limit", 10, {10}, 10, false},
        {"announced past the limit, before any byte", 11, {1}, 0, true},
    };
    for (const Row& r : rows) {
        std::string body;
        BodySink sink(body, 10);
        bool taking = sink.announce(r.announced);
        for (const size_t n : r.pieces) taking = taking && sink.take(std::string(n, 'x').data(), n);
        EXPECT_EQ(body.size(), r.kept) << r.name;
        EXPECT_EQ(sink.too_large(), r.too_large) << r.name;
    }
    // The real limit: the longest a series holds is 2^31 - 1 bytes; 2^31 and 2^32 (which a
    // 32-bit length would take for 0) are refused.
    std::string body;
    EXPECT_TRUE(BodySink(body, kMaxBody).announce(INT32_MAX));
    EXPECT_FALSE(BodySink(body, kMaxBody).announce(int64_t{1} << 31));
    EXPECT_FALSE(BodySink(body, kMaxBody).announce(int64_t{1} << 32));
}

TEST(Http, HeadersGroupByNameWithoutRegardToCase) {
    const Headers headers = {
        {"Set-Cookie", "a=1"}, {"X-One", "x"}, {"set-cookie", "b=2"}, {"SET-COOKIE", "c=3"},
        {"X-Two", ""},         {"x-one", "y"}, {"X-Onf", "z"},
    };
    const std::vector<std::vector<size_t>> want = {{0, 2, 3}, {1, 5}, {4}, {6}};
    EXPECT_EQ(group_by_name(headers), want);
    EXPECT_TRUE(group_by_name(Headers{}).empty());
}

TEST(Http, GroupingManyHeadersComparesEachNameAFewTimes) {
    // 40,000 headers: 20,000 names, each met in two spellings of case. Names are compared only
    // when their hashes meet, so the comparisons grow with the headers; comparing each header
    // with the names before it would take some 400 million.
    constexpr size_t kNames = 20000;
    Headers headers;
    for (size_t i = 0; i < 2 * kNames; i++) {
        std::string name = "x-name-" + std::to_string(i % kNames);
        if (i >= kNames) name[0] = 'X';
        headers.emplace_back(std::move(name), std::to_string(i));
    }
    size_t compared = 0;
    const auto groups = group_by_name(headers, [&compared](std::string_view a, std::string_view b) {
        compared++;
        return SameName{}(a, b);
    });
    ASSERT_EQ(groups.size(), kNames);
    EXPECT_EQ(groups[123], (std::vector<size_t>{123, kNames + 123}));
    EXPECT_LE(compared, 4 * headers.size());
}

}  // namespace
}  // namespace nuv::host::http
