#include "core/workflows/restart_arguments.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell's header needs its types.
#include <shellapi.h>
#endif

#include <string>
#include <vector>

namespace vendrel {
namespace {

struct QuoteCase {
  std::string argument;
  std::string quoted;
};
const QuoteCase kQuoteCases[] = {
    {"", R"("")"},
    {"plain", R"("plain")"},
    {"two words", R"("two words")"},
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(C:\Users\Ann\Data\)", R"("C:\Users\Ann\Data\\")"},
    {R"(\\server\share\)", R"("\\server\share\\")"},
    {R"(a\\b)", R"("a\\b")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\"b)", R"("a\\\\\"b")"},
    {R"(end\\)", R"("end\\\\")"},
    {"\"", R"("\"")"},
    {"tab\there", "\"tab\there\""},
    {"数据 文件夹\\", "\"数据 文件夹\\\\\""},
};

TEST(RestartArguments, QuotingFollowsTheWindowsRules) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(QuotedWindowsArgument(c.argument), c.quoted) << c.argument;
  }
}

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          static_cast<int>(wide.size()))));
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  std::string utf8(4 * wcslen(wide), '\0');
  utf8.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(wcslen(wide)), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

// Windows itself reads each quoted argument back whole, among others on one line.
TEST(RestartArguments, WindowsReadsTheQuotedArgumentsBack) {
  std::string line = "vendrel.exe";
  for (const QuoteCase& c : kQuoteCases) line += " " + QuotedWindowsArgument(c.argument);
  const std::wstring wide = Wide(line);
  int count = 0;
  LPWSTR* read = CommandLineToArgvW(wide.c_str(), &count);
  ASSERT_NE(read, nullptr);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(read[i]));
  LocalFree(static_cast<HLOCAL>(read));
  ASSERT_EQ(arguments.size(), std::size(kQuoteCases));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(arguments[i], kQuoteCases[i].argument);
  }
}
#endif

// The restart carries the address setting wherever it came from, and the data folder; nothing
// that was not set, so that the defaults stay the defaults.
TEST(RestartArguments, CarryTheSettingsThatWereSet) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    const char* environment;
    std::string folder;
    std::string line;
  };
  const Case cases[] = {
      {{}, nullptr, "", ""},
      {{}, "http://127.0.0.1:5", "", R"(--api-base "http://127.0.0.1:5")"},
      {{"--api-base=https://a.example, https://b.example"},
       "http://127.0.0.1:5",
       R"(D:\V data\)",
       R"(--api-base "https://a.example, https://b.example" --data-dir "D:\V data\\")"},
      {{"--data-dir", "/tmp/v"}, nullptr, "/tmp/v", R"(--data-dir "/tmp/v")"},
  };
  for (const Case& c : cases) {
    const ApiSettingResult setting = ReadApiSetting(c.args, c.environment);
    ASSERT_TRUE(setting.addresses) << setting.error;
    EXPECT_EQ(RestartArguments(setting, c.folder), c.line);
  }
}

TEST(RestartArguments, TheDataFolderOptionIsReadOnce) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(ReadApiSetting(Args{"--data-dir", "x"}, nullptr).dataFolder, "x");
  EXPECT_EQ(ReadApiSetting(Args{"--data-dir=C:\\a b\\"}, nullptr).dataFolder, "C:\\a b\\");
  EXPECT_EQ(ReadApiSetting(Args{}, nullptr).dataFolder, "");
  struct Refused {
    Args args;
    std::string error;
  };
  const Refused refused[] = {
      {{"--data-dir"}, "参数 --data-dir 后缺少文件夹"},
      {{"--data-dir="}, "参数 --data-dir 为空"},
      {{"--data-dir", "a", "--data-dir=b"}, "参数 --data-dir 只能给一次"},
      {{"--data-dir", "a", "--api-base", "nonsense"}, "平台地址设置（参数 --api-base）中的地址"},
  };
  for (const Refused& r : refused) {
    const ApiSettingResult result = ReadApiSetting(r.args, nullptr);
    EXPECT_FALSE(result.addresses);
    EXPECT_TRUE(result.error.starts_with(r.error)) << result.error;
  }
  // Too long for Windows to keep: said, with the count.
  EXPECT_NE(RestartNotKeptText(1500).find("1500 个字符"), std::string::npos);
}

}  // namespace
}  // namespace vendrel
