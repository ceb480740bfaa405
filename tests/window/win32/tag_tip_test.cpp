// A row's tags, remark, blacklist and UnionID in the Win32 list's tooltip, and the read's result
// in its box, once the read entry has run against a platform in memory; a read-only tags file
// during a read.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/storage/work_file.h"
#include "core/texts/work_file_texts.h"
#include "http/http_transport.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

using Clock = std::chrono::steady_clock;

// The original account: tag VIP for every follower, a remark and a UnionID for the first, the
// second on the blacklist.
class TagReplies final : public HttpTransport {
 public:
  ExchangeResult Exchange(const PreparedRequest& request) override {
    const std::string body(request.body.begin(), request.body.end());
    std::string reply = R"({"tags":[{"id":100,"name":"VIP","count":2}]})";
    if (request.path.find("/cgi-bin/tags/members/getblacklist") == 0) {
      reply = body.find("oSECOND") == std::string::npos
                  ? R"({"total":1,"count":1,"data":{"openid":["oSECOND"]},"next_openid":"oSECOND"})"
                  : R"({"total":1,"count":0,"next_openid":""})";
    }
    if (request.path.find("/cgi-bin/user/info/batchget") == 0) {
      reply = R"({"user_info_list":[)";
      for (const char* id : {"oFIRST", "oSECOND"}) {
        if (body.find(id) == std::string::npos) continue;
        if (reply.back() != '[') reply += ',';
        reply += std::string(R"({"subscribe":1,"openid":")") + id + R"(","remark":")" +
                 (id[1] == 'F' ? R"(老朋友","unionid":"oUNION1)" : "") + R"(","tagid_list":[100]})";
      }
      reply += "]}";
    }
    ExchangeResult result;
    result.rawHeaders = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    result.body = BytesFromText(reply);
    return result;
  }
};

// Handles the window's messages until `done` holds, or `limit` has passed: false then.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto start = Clock::now();
  while (!done()) {
    if (Clock::now() - start > limit) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
  return true;
}

// tags.vendrel read-only during a read of tags (and held open by another program, so that a
// test run as root finds it unwritable too): the box once, the mark before the status line, the
// close question; once it can be written, every follower's tags are on the disk, the old file
// kept aside as it was.
TEST(Win32TagsOnDisk, AReadOnlyTagsFileIsSaidAndTheTagsReachTheDiskOnceWritable) {
  TagReplies platform;
  testing::TempDir dir;
  WorkflowConfig config;
  config.apiBase = "http://127.0.0.1:9";
  config.transport = &platform;
  config.proxyFor = [](std::string_view) { return ProxySetting{}; };
  config.workFolder = dir / "data";
  std::vector<std::wstring> messages, questions;
  WindowDialogs dialogs;
  dialogs.showMessage = [&](const std::wstring& message) { messages.push_back(message); };
  dialogs.askQuit = [&](const std::wstring& question) {
    questions.push_back(question);
    return false;
  };
  dialogs.requestAttention = [] {};
  WindowState state;
  const auto read = [&](MainWindow& window, std::vector<Text> rows) {
    window.ReplaceRows(std::move(rows));
    SetWindowTextW(window.Control(ControlId::OriginalTokenBox), L"TOKEN");
    window.RunMenuEntry(MenuEntry::ReadTags);
    ASSERT_TRUE(PumpUntil([&] { return !window.Running(); }));
  };
  const std::filesystem::path tags = config.workFolder / "tags.vendrel";
  {
    MainWindow first(state, config, dialogs);
    read(first, {"oFIRST"});
  }
  messages.clear();  // the read's result box
  const std::string before = testing::ReadBytes(tags);
  ASSERT_TRUE(SetFileAttributesW(tags.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE held = CreateFileW(tags.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  MainWindow window(state, config, dialogs);
  window.Show(SW_SHOWNOACTIVATE);
  read(window, {"oFIRST", "oSECOND"});
  // The disk's box, beside the read's result box.
  const std::wstring unsaved =
      WideFromUtf8(UnsavedMessage(WorkFileProblem::CannotCreate, false, true));
  const auto unsavedBoxes = [&] { return std::ranges::count(messages, unsaved); };
  ASSERT_TRUE(PumpUntil([&] { return unsavedBoxes() > 0; }));
  const std::wstring mark = WideFromUtf8(kUnsavedMark);
  EXPECT_EQ(window.StatusText().rfind(mark, 0), 0u) << Utf8FromWide(window.StatusText());
  EXPECT_TRUE(window.StatusIsError());
  SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window.Handle()));
  EXPECT_EQ(questions, std::vector<std::wstring>{WideFromUtf8(UnsavedQuitQuestion(false, true))});

  CloseHandle(held);
  ASSERT_TRUE(SetFileAttributesW(tags.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(PumpUntil([&] { return window.StatusText().rfind(mark, 0) != 0; }));
  EXPECT_EQ(window.StatusText(), WideFromUtf8(SavedAgainText("标签和备注")));
  std::vector<std::string> onDisk;
  EXPECT_EQ(ReadTagFile(testing::ReadBytes(tags),
                        [&](const FollowerTags& follower) { onDisk.emplace_back(follower.openId); })
                .outcome,
            WorkFileOutcome::Complete);
  EXPECT_EQ(onDisk, (std::vector<std::string>{"oFIRST", "oSECOND"}));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(config.workFolder)) {
    if (!entry.path().filename().wstring().starts_with(L"tags-unwritable-")) continue;
    ++aside;
    EXPECT_EQ(testing::ReadBytes(entry.path()), before);
  }
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(unsavedBoxes(), 1);
}

TEST(Win32TagTip, ARowsTipShowsItsTagsAndRemarkAndTheResultItsBox) {
  TagReplies platform;
  WorkflowConfig config;
  config.apiBase = "http://127.0.0.1:9";
  config.transport = &platform;
  config.proxyFor = [](std::string_view) { return ProxySetting{}; };
  WindowState state;
  std::vector<std::wstring> boxes;
  WindowDialogs dialogs;
  dialogs.showMessage = [&](const std::wstring& message) { boxes.push_back(message); };
  MainWindow window(state, config, dialogs);
  window.Show(SW_SHOWNOACTIVATE);
  window.ReplaceRows({"oFIRST", "oSECOND"});
  SetWindowTextW(window.Control(ControlId::OriginalTokenBox), L"TOKEN");
  window.RunMenuEntry(MenuEntry::ReadTags);
  const auto start = Clock::now();
  while (window.Running() && Clock::now() - start < std::chrono::seconds(20)) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
  ASSERT_FALSE(window.Running());
  // The box comes once the run has ended.
  for (int i = 0; i < 200 && boxes.empty(); ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(L"获取标签和备注完成：2 位粉丝\n2 位有标签"), std::wstring::npos)
      << Utf8FromWide(boxes[0]);
  EXPECT_NE(boxes[0].find(L"1 个OPENID在黑名单中"), std::wstring::npos);

  const HWND list = window.Control("超级列表框1");
  const auto tip = [&](int row) {
    wchar_t text[1024] = {};
    NMLVGETINFOTIPW info{};
    info.hdr.hwndFrom = list;
    info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    info.hdr.code = LVN_GETINFOTIPW;
    info.pszText = text;
    info.cchTextMax = 1024;
    info.iItem = row;
    SendMessageW(window.Handle(), WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    return std::wstring(text);
  };
  EXPECT_NE(tip(0).find(L"标签：VIP\r\n备注：老朋友\r\nUnionID：oUNION1"), std::wstring::npos)
      << Utf8FromWide(tip(0));
  EXPECT_NE(tip(1).find(L"标签：VIP\r\n在原公众号的黑名单中"), std::wstring::npos)
      << Utf8FromWide(tip(1));
  EXPECT_EQ(tip(1).find(L"备注"), std::wstring::npos);
}

}  // namespace
}  // namespace vendrel
