// The JSON codec's decoder: an object whose names repeat, and the map made of it.
#include "runtime/datatypes/map.h"
#include "runtime/hashtable.h"
#include "tests/unit/eval_support.h"

namespace nuv::test {
namespace {

class Json : public ::testing::Test {
  protected:
    void SetUp() override { eval_environment(); }
    StackScope scope;
};

// Each name keeps one pair, in the place it was first met, with its last value, before the map
// is made: the map's table is made for the names, not for the pairs read.
TEST_F(Json, ScaleRepeatedNamesLeaveOnePairEachAndATableForThem) {
    ASSERT_EQ(eval_text(R"(t: make string! 20000 append t "{"
                           repeat i 1000 [append t rejoin [{"k":} i {,"-1":} i ","]]
                           append t {"k":0} append t "}"
                           js-map: load-json t reduce [length? js-map words-of js-map js-map/k])"),
              R"([2 [k "-1"] 0])");
    const Cell m = *context::global_slot(symbol::make_cstr("js-map"));
    ASSERT_TRUE(cell::is(&m, TypeId::Map));
    EXPECT_EQ(block::count(map::body_of(&m)), 4);
    EXPECT_LE(hashtable::record(m.w3)->buckets, 16u);
    eval_text("js-map: t: none");
}

}  // namespace
}  // namespace nuv::test
