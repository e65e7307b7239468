// Lossy decoding and trimming of what programs print.
#include <gtest/gtest.h>

#include "sys/text.h"

TEST(Text, LossyDecodingReplacesEachMaximalInvalidPart) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"T\xC3\xBCrk\xC3\xA7" "e", "T\xC3\xBCrk\xC3\xA7" "e"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC3", R},                             // truncated at the end
        {"\xE2\x96", R},                         // truncated three-byte sequence: one replacement
        {"\xE2\x28\xA1", R + "(" + R},           // broken in the middle
        {"\xC0\xAF", R + R},                     // overlong lead bytes are never valid
        {"\xE0\x80\xAF", R + R + R},             // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},             // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},     // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a valid four-byte character
        {"\xF0\x9F\x98", R},
        {"\x80\x80", R + R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::lossy_utf8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(sys::is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(sys::trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(sys::trim("\xC2\xA0\xE3\x80\x80word\xE2\x80\xA8"), "word");  // NBSP, ideographic space, LS
    EXPECT_EQ(sys::trim("\xE2\x80\x8Bword"), "\xE2\x80\x8Bword");        // zero-width space is not white space
    EXPECT_EQ(sys::trim(" \n\t "), "");
    EXPECT_EQ(sys::trim(""), "");
}

TEST(Text, SplitLinesDropsCarriageReturnsAndTheLastEmptyPiece) {
    EXPECT_EQ(sys::split_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(sys::split_lines("a\n"), std::vector<std::string>{"a"});
    EXPECT_TRUE(sys::split_lines("").empty());
}
