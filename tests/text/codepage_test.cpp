#include <gtest/gtest.h>

#include "text/codepage.h"

namespace vendrel {
namespace {

// "引号" in both encodings.
constexpr std::string_view kGbk = "\xD2\xFD\xBA\xC5";
constexpr std::string_view kUtf8 = "\xE5\xBC\x95\xE5\x8F\xB7";

TEST(Codepage, RoundTripsAsciiAndChinese) {
  EXPECT_EQ(GbkToUtf8(kGbk), kUtf8);
  EXPECT_EQ(Utf8ToGbk(kUtf8), kGbk);
  EXPECT_EQ(GbkToUtf8("#" + Text(kGbk)), "#" + std::string(kUtf8));
  EXPECT_EQ(Utf8ToGbk("oAbc_-123"), "oAbc_-123");
  EXPECT_EQ(GbkToUtf8(""), "");
  // The full-width space A1 A1 is U+3000.
  EXPECT_EQ(GbkToUtf8("\xA1\xA1"), "\xE3\x80\x80");
}

TEST(Codepage, BadBytesAreReplacedAndTheRestSurvives) {
  struct Case {
    std::string_view in, out;
  };
  const Case toUtf8[] = {
      {"a\x80z", "a\xEF\xBF\xBDz"},  // not a GBK lead byte
      {"a\xD2", "a\xEF\xBF\xBD"},    // lead byte at the end
      {"\xD2"
       "0",
       "\xEF\xBF\xBD"
       "0"},  // a bad pair loses only its lead byte
      {"\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : toUtf8) EXPECT_EQ(GbkToUtf8(c.in), c.out);
  const Case toGbk[] = {
      {"a\xFFz", "a?z"},                    // invalid UTF-8 byte
      {"\xE5\xBC", "??"},                   // truncated sequence
      {"\xC0\xAF", "??"},                   // overlong
      {"\xF0\x9F\x98\x80!", "?!"},          // outside the BMP: no GBK form
      {"\xED\xA0\xBD\xED\xB8\x80!", "?!"},  // the same character as CESU-8: one character
      {"\xED\xA0\xBD!", "?!"},              // a lone surrogate
  };
  for (const Case& c : toGbk) EXPECT_EQ(Utf8ToGbk(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vendrel
