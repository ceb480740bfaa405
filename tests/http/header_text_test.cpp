#include <gtest/gtest.h>

#include "http/header_text.h"

namespace vendrel {
namespace {

TEST(HeaderText, NormalizeHeaderNames) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"accept: */*\r\nreferer: x\r\naccept-language: zh-cn",
       "Accept: */*\r\nReferer: x\r\nAccept-Language: zh-cn"},
      {"x-requested-with: XMLHttpRequest", "X-Requested-With: XMLHttpRequest"},
      {"content-TYPE: a", "Content-TYPE: a"},
      {"accept: */*\r\nnonsense\r\n\r\nreferer: a-b", "Accept: */*\r\nReferer: a-b"},
      {"a: 1\r\n", "A: 1"},
      {"", ""},
      {" accept: x", " accept: x"},
      {"a-: 1", "A: 1"},                 // a dash at the end of a name is lost
      {"a--b: 1", "A--B: 1"},
      {"-a: 1", "-A: 1"},
      {"\r\nx: a:b-c", "X: a:b-c"},      // only bytes before the first colon change
      {"nothing here", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeHeaderNames(c.in), c.out) << c.in;
}

TEST(HeaderText, CapitalizeFirstAndHeaderValue) {
  EXPECT_EQ(CapitalizeFirst("abc"), "Abc");
  EXPECT_EQ(CapitalizeFirst(""), "");
  EXPECT_EQ(CapitalizeFirst("\xE4x"), "\xE4x");

  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"User-Agent:   Tester  ", "Tester"},
      {"a: b: c", "b: c"},
      {"no colon", ""},
      {"a:", ""},
      // Decision: only byte 20 is trimmed; the full-width space A1 A1 stays.
      {"a:\xA1\xA1v\xA1\xA1", "\xA1\xA1v\xA1\xA1"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderValue(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vendrel
