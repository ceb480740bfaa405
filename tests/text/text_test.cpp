#include <gtest/gtest.h>

#include "text/text.h"

namespace vendrel {
namespace {

TEST(Split, PiecesFollowTheSplitRule) {
  struct Case {
    std::string_view text, delimiter;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"", ",", {}},
      {"a", ",", {"a"}},
      {"a,b", ",", {"a", "b"}},
      {"a,b,", ",", {"a", "b"}},      // a final delimiter adds no piece
      {"a,,b", ",", {"a", "", "b"}},  // adjacent delimiters give an empty piece
      {",", ",", {""}},
      {"a\r\n\r\nb", "\r\n", {"a", "", "b"}},
      {"a\nb", "\r\n", {"a\nb"}},
      {"a\r\r\nb", "\r\n", {"a\r", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitViews(c.text, c.delimiter), c.pieces) << c.text;
  }
}

TEST(TextBetween, TakesTheValueBetweenTheFirstLeftAndTheNextRightMarker) {
  struct Case {
    std::string_view source, left, right;
    int start;
    bool ignoreCase;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"new_openid":"N1","x":1})", "\"new_openid\":\"", "\"", 0, false, "N1"},
      {R"({"new_openid":"N1"},{"new_openid":"N2"})", "\"new_openid\":\"", "\"", 0, false, "N1"},
      {R"({"new_openid": "N1"})", "\"new_openid\":\"", "\"", 0, false, ""},  // other spacing
      {"]x[a", "[", "]", 0, false, ""},     // right marker only in front of the left one
      {"a[]b", "[", "]", 0, false, ""},     // left directly followed by right
      {"abc[", "[", "]", 0, false, ""},     // left marker ends at the last byte
      {"|a|b|", "|", "|", 0, false, "a"},   // same marker both sides
      {"[1][2]", "[", "]", 3, false, "2"},  // start after the first occurrence
      {"[1][2]", "[", "]", 1, false, "1"},
      {"[1]", "[", "]", 99, false, ""},   // start past the end
      {"[1]", "[", "]", -5, false, "1"},  // negative start counts as the first byte
      {"user-agent: T\r\n", "User-Agent:", "\r\n", 0, true, " T"},
      {"user-agent: T\r\n", "User-Agent:", "\r\n", 0, false, ""},
      {"[1]", "", "]", 0, false, ""},  // empty markers find nothing
      {"[1]", "[", "", 0, false, ""},
      {"a[x]b[y", "[", "]", 0, false, "x"},
      {"a[x b[y]", "[", "]", 0, false, "x b[y"},  // only the first left marker counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.source, c.left, c.right, c.start, c.ignoreCase), c.expected)
        << c.source << " / " << c.left << " / " << c.right << " / " << c.start;
  }
}

TEST(TextBetween, PlaceholderStandsForAQuoteOnlyInMarkers) {
  const Text reply = R"({"new_openid":"oNEW"})";
  const Text left = Text(kQuotePlaceholder) + "new_openid" + Text(kQuotePlaceholder) + ":" +
                    Text(kQuotePlaceholder);
  EXPECT_EQ(TextBetween(reply, left, kQuotePlaceholder), "oNEW");
  // In the searched text the placeholder bytes are literal.
  const Text source = Text("x") + Text(kQuotePlaceholder) + "v" + Text(kQuotePlaceholder);
  EXPECT_EQ(TextBetween(source, kQuotePlaceholder, kQuotePlaceholder), "");
  EXPECT_EQ(TextBetween(source, "x", "v"), kQuotePlaceholder);
}

TEST(TextBefore, ReturnsTheBytesInFrontOfTheMarker) {
  struct Case {
    std::string_view source, marker;
    int start;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Set-Cookie: a=1; Path=/", ": ", 1, "Set-Cookie"},
      {"HTTP/1.1 200 OK", ": ", 1, ""},
      {"items[2]", "[", 1, "items"},
      {"items", "[", 1, ""},     // not found gives empty, not the whole text
      {"a[b[c", "[", 3, "a[b"},  // bytes before the start position are kept
      {"a[b", "[", 0, "a"},
      {"a[b", "", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextBefore(c.source, c.marker, c.start), c.expected) << c.source;
  }
  EXPECT_EQ(TextBefore("ABC:x", "c:", 1, true), "AB");
}

TEST(FindText, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(FindText("xxACCEPT:", "accept:", 0, true), 2u);
  EXPECT_EQ(FindText("\xC1\xA1", "\xE1\xA1", 0, true), std::string_view::npos);
  EXPECT_EQ(FindText("abc", "abcd", 0, true), std::string_view::npos);
}

}  // namespace
}  // namespace vendrel
