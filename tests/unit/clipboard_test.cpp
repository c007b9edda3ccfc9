// read-clipboard over text another program offered: whatever its bytes, it reads as a string,
// each ill-formed UTF-8 sequence as one U+FFFD and its line ends as LF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/clipboard.h"
#include "tests/unit/eval_support.h"

namespace nuv {
namespace {

TEST(Clipboard, ReadsOfferedBytesAsTextWithBadSequencesReplaced) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!host::clipboard::available()) GTEST_SKIP() << "no clipboard";
    struct Row {
        std::string offered;
        const char* read;  // the read's bytes, to binary!
    };
    const Row rows[] = {
        // two bad bytes, then a lead byte whose sequence the next byte does not continue
        {"ab\xFF\xFE" "cd\xC3(", "#{6162EFBFBDEFBFBD6364EFBFBD28}"},
        {"x\xE2\x82", "#{78EFBFBD}"},                          // cut off by the end
        {"\xC0\xAF", "#{EFBFBDEFBFBD}"},                       // an overlong form
        {"\xED\xA0\x80", "#{EFBFBDEFBFBDEFBFBD}"},             // a surrogate
        {"a\r\nb\xF4\x90", "#{610A62EFBFBDEFBFBD}"},           // past U+10FFFF, after a CR LF
        {"\xF0\x9F\x98\x80 \xC3\xA9", "#{F09F9880 20C3A9}"},  // well formed: as it was
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.read);
        ASSERT_TRUE(host::clipboard::write_text(row.offered));
        EXPECT_EQ(test::eval_text("to binary! read-clipboard"), test::eval_text(row.read));
    }
    ASSERT_TRUE(host::clipboard::write_text("ab\xFF\xFE" "cd\xC3("));
    EXPECT_EQ(test::eval_text("x: read-clipboard reduce [length? x x = {ab^(FFFD)^(FFFD)cd^(FFFD)(}]"),
              "[8 true]");
    host::clipboard::write_text("");
}

}  // namespace
}  // namespace nuv
