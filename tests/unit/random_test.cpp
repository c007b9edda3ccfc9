// The pseudo-random generator and the secure source: known sequences, range draws, widths, and
// where the secure bytes come from.
#include "runtime/random.h"

#include <climits>
#include <vector>

#include "host/crypto.h"
#include "runtime/hooks.h"
#include "tests/unit/support.h"

namespace nuv {
namespace {

// Draw i (from 0) after seeding. The expected values come from a separate model of the
// generator (arithmetic right shifts; no twist before the first 624 draws), so draws 624 and
// 1248 check the twist.
TEST(Random, KnownSequences) {
    struct Case {
        uint32_t seed;
        int draw;
        int32_t want;
    } cases[] = {
        {19650218, 0, 1573102752}, {19650218, 1, 2054623780}, {19650218, 2, 1026451266},
        {19650218, 3, 162962650},  {19650218, 4, 2096484112}, {19650218, 623, 779737127},
        {19650218, 624, 299300835}, {19650218, 625, 1547650282}, {19650218, 1247, 864815447},
        {19650218, 1248, 141349932}, {5489, 0, 46662977},      {5489, 1, 1228475205},
        {5489, 624, 31526908},     {5489, 1248, 403217492},    {0xFFFFFFFF, 0, 0},
        {0xFFFFFFFF, 1, 4194449},  {0xFFFFFFFF, 624, 1108309629}, {0xFFFFFFFF, 1248, 1492486430},
    };
    for (const Case& c : cases) {
        random::mt_seed(c.seed);
        int32_t got = 0;
        for (int i = 0; i <= c.draw; i++) got = random::mt_next();
        EXPECT_EQ(got, c.want) << "seed " << c.seed << " draw " << c.draw;
    }
}

TEST(Random, StartSeedAndReseedRepeat) {
    random::init();
    const int32_t first = random::mt_next();
    random::mt_seed(random::kStartSeed);
    EXPECT_EQ(random::mt_next(), first);
    std::vector<int32_t> a, b;
    random::mt_seed(42);
    for (int i = 0; i < 2000; i++) a.push_back(random::mt_next());
    random::mt_seed(42);
    for (int i = 0; i < 2000; i++) b.push_back(random::mt_next());
    EXPECT_EQ(a, b);
    for (int32_t v : a) ASSERT_GE(v, 0);
}

TEST(Random, RangeDrawsStayInRange) {
    random::mt_seed(7);
    struct Case {
        int32_t limit;
        int32_t low, high;
    } cases[] = {{0, 0, 0},    {1, 1, 1},       {-1, -1, -1},          {6, 1, 6},
                 {-6, -6, -1}, {INT32_MAX, 1, INT32_MAX}, {INT32_MIN, INT32_MIN, -1},
                 {1073741825, 1, 1073741825}};
    for (bool secure : {false, true}) {
        for (const Case& c : cases) {
            for (int i = 0; i < 500; i++) {
                const int32_t v = random::random_in_range(secure, c.limit);
                ASSERT_TRUE(v >= c.low && v <= c.high)
                    << "limit " << c.limit << " secure " << secure << " got " << v;
            }
        }
    }
    // Every residue turns up for a small limit.
    int seen[6] = {};
    for (int i = 0; i < 6000; i++) seen[random::random_in_range(false, 6) - 1]++;
    for (int n : seen) EXPECT_GT(n, 800);
}

TEST(Random, SecureDrawsAreNonNegative31Bit) {
    int32_t any_bits = 0;
    for (int i = 0; i < 1000; i++) {
        const int32_t v = random::secure_random_int();
        ASSERT_GE(v, 0);
        any_bits |= v;
    }
    EXPECT_EQ(any_bits, INT32_MAX);  // every one of the 31 bits turns up in 1,000 draws
}

// The secure source takes its bytes from the generator start-up registered (the digest
// layer's), little-endian with the top bit cleared, and the kernel's when that one fails.
TEST(Random, SecureDrawsComeFromTheRegisteredGenerator) {
    const auto registered = hooks::g_entropy.random_bytes;
    EXPECT_EQ(registered, &host::crypto::random_bytes);
    hooks::g_entropy.random_bytes = [](uint8_t* out, size_t length) {
        for (size_t i = 0; i < length; i++) out[i] = static_cast<uint8_t>(0xF1 + i);
        return true;
    };
    EXPECT_EQ(random::secure_random_int(), 0x74F3F2F1);
    hooks::g_entropy.random_bytes = [](uint8_t*, size_t) { return false; };
    std::vector<int32_t> drawn;
    for (int i = 0; i < 4; i++) drawn.push_back(random::secure_random_int());
    hooks::g_entropy.random_bytes = registered;
    EXPECT_NE(drawn, std::vector<int32_t>(4, drawn[0]));  // the kernel's bytes, not a fixed word
}

}  // namespace
}  // namespace nuv
