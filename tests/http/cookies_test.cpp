#include <gtest/gtest.h>

#include "http/cookies.h"

namespace vendrel {
namespace {

TEST(Cookies, MergeCookies) {
  struct Case {
    std::string_view sent, received, merged;
  };
  const Case cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"a=1; b=2", "a=deleted", "b=2"},
      {"a=deleted; b=1", "", "b=1"},
      {"a=1; a=2", "", "a=1"},
      {"", "a=1; a=2", "a=1; a=2"},
      {"", "a=1; a=1", "a=1"},
      {"A=1", "a=2", "a=2; A=1"},
      {"flag", "flag=2", "flag=2"},
      {"a=x y", "", "a=xy"},
      {"", "", ""},
      {"a=1;;b=2", "", "a=1; ; b=2"},  // an empty piece takes part, named by the empty text
      {"a=1;", "", "a=1"},
      // Decision: only byte 20 is a space; the full-width space stays in the value.
      {"a=\xA1\xA1x", "", "a=\xA1\xA1x"},
  };
  for (const Case& c : cases) {
    Text sent(c.sent), received(c.received);
    EXPECT_EQ(MergeCookies(sent, received), c.merged) << c.sent << " + " << c.received;
    EXPECT_EQ(sent, c.merged);
    EXPECT_EQ(received.find(' '), Text::npos);
  }
}

TEST(Cookies, NameAndDuplicates) {
  EXPECT_EQ(CookieName(" sid =abc"), "sid");
  EXPECT_EQ(CookieName("flag"), "flag");
  EXPECT_EQ(CookieName("a=b=c"), "a");
  EXPECT_EQ(RemoveDuplicateItems("a; b; a; c; b", "; "), "a; b; c");
  EXPECT_EQ(RemoveDuplicateItems("", "; "), "");
}

}  // namespace
}  // namespace vendrel
