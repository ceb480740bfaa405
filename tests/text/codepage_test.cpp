#include <gtest/gtest.h>

#include <cstdint>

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

// Where the two systems' GBK tables differ, found by decoding every single and double-byte code
// and encoding every BMP character on both: Windows' code page 936 reads these user-defined and
// unassigned codes as characters of the Private Use Area, glibc's GBK has no character for them.
// Each build follows its own system. Everywhere else they agree (below), among them the single
// byte 0x80, which both systems read as U+20AC: the tables hold the double-byte codes only, so
// 0x80 stays a bad byte on both builds.
struct PrivateUseRun {
  unsigned first, last;  // GBK codes, lead << 8 | trail, trail 0x7F left out
  char32_t firstCodePoint;
};
constexpr PrivateUseRun kPrivateUseRuns[] = {
    {0xA140, 0xA1A0, 0xE4C6}, {0xA240, 0xA2A0, 0xE526}, {0xA2AB, 0xA2B0, 0xE766},
    {0xA2E3, 0xA2E4, 0xE76C}, {0xA2EF, 0xA2F0, 0xE76E}, {0xA2FD, 0xA2FE, 0xE770},
    {0xA340, 0xA3A0, 0xE586}, {0xA440, 0xA4A0, 0xE5E6}, {0xA4F4, 0xA4FE, 0xE772},
    {0xA540, 0xA5A0, 0xE646}, {0xA5F7, 0xA5FE, 0xE77D}, {0xA640, 0xA6A0, 0xE6A6},
    {0xA6B9, 0xA6C0, 0xE785}, {0xA6D9, 0xA6DF, 0xE78D}, {0xA6EC, 0xA6ED, 0xE794},
    {0xA6F3, 0xA6F3, 0xE796}, {0xA6F6, 0xA6FE, 0xE797}, {0xA740, 0xA7A0, 0xE706},
    {0xA7C2, 0xA7D0, 0xE7A0}, {0xA7F2, 0xA7FE, 0xE7AF}, {0xA896, 0xA8A0, 0xE7BC},
    {0xA8BC, 0xA8BC, 0xE7C7}, {0xA8BF, 0xA8BF, 0xE7C8}, {0xA8C1, 0xA8C4, 0xE7C9},
    {0xA8EA, 0xA8FE, 0xE7CD}, {0xA958, 0xA958, 0xE7E2}, {0xA95B, 0xA95B, 0xE7E3},
    {0xA95D, 0xA95F, 0xE7E4}, {0xA989, 0xA995, 0xE7E7}, {0xA997, 0xA9A3, 0xE7F4},
    {0xA9F0, 0xA9FE, 0xE801}, {0xAAA1, 0xAAFE, 0xE000}, {0xABA1, 0xABFE, 0xE05E},
    {0xACA1, 0xACFE, 0xE0BC}, {0xADA1, 0xADFE, 0xE11A}, {0xAEA1, 0xAEFE, 0xE178},
    {0xAFA1, 0xAFFE, 0xE1D6}, {0xD7FA, 0xD7FE, 0xE810}, {0xF8A1, 0xF8FE, 0xE234},
    {0xF9A1, 0xF9FE, 0xE292}, {0xFAA1, 0xFAFE, 0xE2F0}, {0xFBA1, 0xFBFE, 0xE34E},
    {0xFCA1, 0xFCFE, 0xE3AC}, {0xFDA1, 0xFDFE, 0xE40A}, {0xFE50, 0xFEA0, 0xE815},
    {0xFEA1, 0xFEFE, 0xE468},
};

#ifdef _WIN32
constexpr bool kPrivateUseDecodes = true;
#else
constexpr bool kPrivateUseDecodes = false;
#endif

Text Code(unsigned code) {
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

std::string Utf8(char32_t cp) {  // BMP only
  if (cp < 0x80) return std::string(1, static_cast<char>(cp));
  if (cp < 0x800) {
    return {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

bool InPrivateUseRun(unsigned code) {
  for (const PrivateUseRun& run : kPrivateUseRuns) {
    if (code >= run.first && code <= run.last) return true;
  }
  return false;
}

TEST(Codepage, EachBuildFollowsItsSystemWhereTheyDiffer) {
  constexpr std::string_view kBad = "\xEF\xBF\xBD";
  int codes = 0;
  for (const PrivateUseRun& run : kPrivateUseRuns) {
    char32_t cp = run.firstCodePoint;
    for (unsigned code = run.first; code <= run.last; ++code) {
      if ((code & 0xFF) == 0x7F) continue;
      ++codes;
      const unsigned trail = code & 0xFF;
      if (kPrivateUseDecodes) {
        EXPECT_EQ(GbkToUtf8(Code(code)), Utf8(cp)) << std::hex << code;
        EXPECT_EQ(Utf8ToGbk(Utf8(cp)), Code(code)) << std::hex << code;
      } else {
        // Only the lead byte is lost; the trail byte reads on its own.
        const std::string rest =
            trail < 0x80 ? std::string(1, static_cast<char>(trail)) : std::string(kBad);
        EXPECT_EQ(GbkToUtf8(Code(code)), std::string(kBad) + rest) << std::hex << code;
        EXPECT_EQ(Utf8ToGbk(Utf8(cp)), "?") << std::hex << code;
      }
      ++cp;
    }
  }
  EXPECT_EQ(codes, 2149);
}

// FNV-1a over everything outside the differences: every double-byte code decoded and every BMP
// character encoded. Both builds reach the same figure; a table read wrongly on either side would
// not.
TEST(Codepage, BothSystemsAgreeOutsideTheDifferences) {
  std::uint64_t hash = 14695981039346656037u;
  const auto add = [&](std::string_view bytes) {
    for (const char c : bytes) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    hash = (hash ^ 0x100) * 1099511628211u;
  };
  for (unsigned code = 0x8100; code <= 0xFEFF; ++code) {
    if (!InPrivateUseRun(code)) add(GbkToUtf8(Code(code)));
  }
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    const bool privateUse = cp >= 0xE000 && cp <= 0xE864;
    if (!privateUse && (cp < 0xD800 || cp > 0xDFFF)) add(Utf8ToGbk(Utf8(cp)));
  }
  EXPECT_EQ(hash, 0x4666A0E08CB6537Cu);
}

}  // namespace
}  // namespace vendrel
