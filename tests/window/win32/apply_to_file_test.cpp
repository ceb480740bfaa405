// 转换文件中的OPENID… through the Win32 window in this process, after a batch run against a
// platform in memory.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/texts/apply_texts.h"
#include "http/http_transport.h"
#include "tests/support/member_files.h"
#include "tests/support/platform_calls.h"
#include "tests/support/temp_dir.h"
#include "tests/window/win32/window_probe.h"
#include "text/codepage.h"
#include "window/win32/apply_file_dialog.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

using testing::MemberFile;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Under Wine a smaller list than the Linux window's 25,000 rows: the same paths, in less time.
constexpr int kMembers = 5'000;

// The conversion call: every follower's new OPENID, but every 500th has left.
bool Left(std::string_view openId) {
  // The number between the first character and the 'x' decides: "o507x…" gives 507, and 507 % 500
  // is 7, so that member has left. An id with no number there makes std::stoi throw.
  return std::stoi(std::string(openId.substr(1, openId.find('x') - 1))) % 500 == 7;
}
// What a converted file should hold for this id: one that has left keeps its old OPENID, because
// the platform gives no new one for it.
std::string NewOf(const std::string& openId) {
  return Left(openId) ? openId : test::Mapped(openId);
}

class Conversions final : public HttpTransport {
 public:
  // Answers from the request body alone and keeps no state, so a second batch run gets the same
  // new OPENIDs as the first.
  ExchangeResult Exchange(const PreparedRequest& request) override {
    const test::Call call = test::CallOf(request);
    std::string items;
    const std::size_t list = call.body.find("openid_list");
    // Adding 12 skips the 11 letters of openid_list and its closing quote, so the search starts in
    // the list itself. Without a list the loop does not run and result_list stays empty.
    for (std::size_t at = call.body.find("\"o", list + 12);
         list != std::string::npos && at != std::string::npos; at = call.body.find("\"o", at + 1)) {
      // The match is on the quote before an id, so the 28 characters of the id start one further
      // on.
      const std::string id = call.body.substr(at + 1, 28);
      items += std::string(items.empty() ? "" : ",") + R"({"ori_openid":")" + id + "\"" +
               (Left(id) ? R"(,"err_msg":"ori_openid error"})"
                         : R"(,"new_openid":")" + test::Mapped(id) + R"(","err_msg":"ok"})");
      // Moves to the id's last character; the search then goes on from its closing quote and
      // cannot match inside the id.
      at += 28;
    }
    ExchangeResult result;
    result.rawHeaders = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    result.body = BytesFromText(R"({"errcode":0,"errmsg":"ok","result_list":[)" + items + "]}");
    return result;
  }
};

class Win32ApplyTest : public ::testing::Test {
 protected:
  Win32ApplyTest() : window(state, Config(), Dialogs()) { window.Show(SW_SHOWNOACTIVATE); }

  WorkflowConfig Config() {
    WorkflowConfig config;
    config.apiBase = "http://127.0.0.1:9";
    // The window gets the address of a fixture member, so platform has to outlive it.
    config.transport = &platform;
    config.proxyFor = [](std::string_view) { return ProxySetting{}; };
    return config;
  }
  WindowDialogs Dialogs() {
    WindowDialogs dialogs{[this](const std::wstring& message) { messages.push_back(message); },
                          [] { return std::optional<SaveChoice>(); },
                          [](const std::wstring&) { return true; }, [] {}};
    dialogs.askOpenFileName = [this] { return openAnswer; };
    // Keeps the question for the test to look at, and answers with the columns it proposed. A test
    // steers the rest by setting way and addUnknown before it calls Apply.
    dialogs.askApplyChoice = [this](const ApplyQuestion& question) -> std::optional<ApplyChoice> {
      asked = question;
      return ApplyChoice{question.chosen, way, addUnknown};
    };
    // Taking the proposed name unchanged lets a test work out where the copy goes.
    dialogs.askCopyFileName = [](const std::filesystem::path& proposed) { return proposed; };
    return dialogs;
  }

  // Starts the batch and then pumps this thread's messages until the run ends, since it goes on
  // after RunMenuEntry returns. Two minutes without an end fail the test.
  void RunBatch() {
    SetWindowTextW(window.Control(ControlId::NewTokenBox), L"NEW");
    SetWindowTextW(window.Control(ControlId::AppIdBox), L"wxORIGINAL");
    window.RunMenuEntry(MenuEntry::BatchConvert);
    const auto start = std::chrono::steady_clock::now();
    while (window.Running() && std::chrono::steady_clock::now() - start < std::chrono::minutes(2)) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(5);
    }
    ASSERT_FALSE(window.Running());
  }
  // Gives the last message of this one conversion, or an empty string if there was none. Earlier
  // messages are cleared first, so an old result cannot pass for a new one.
  std::wstring Apply(const std::filesystem::path& file) {
    openAnswer = file;
    messages.clear();
    window.RunMenuEntry(MenuEntry::ApplyToFile);
    return messages.empty() ? std::wstring() : messages.back();
  }
  // Builds the expected message with the window's own text function, so a comparison checks the
  // copy's name and the counts, not the wording.
  static std::wstring Done(const std::filesystem::path& copy, long long replaced,
                           long long withoutNew, long long unknown) {
    ApplyResult result;
    result.replaced = replaced;
    result.withoutNew = withoutNew;
    result.unknown = unknown;
    return WideFromUtf8(ApplyDoneText(copy, {}, result));
  }

  // These come before window because its constructor calls Config and Dialogs, which point to
  // them; members are built in this order and destroyed in reverse.
  Conversions platform;
  WindowState state;
  std::vector<std::wstring> messages;
  std::optional<std::filesystem::path> openAnswer;
  ApplyQuestion asked;
  ApplyWay way = ApplyWay::Replace;
  bool addUnknown = true;
  MainWindow window;
  TempDir dir;
};

// A member list in GBK whose last 20 members the list lacks, and one in UTF-16 (Excel's
// "Unicode 文本"): converted, the counts said, the 20 added, converted and the file again.
TEST_F(Win32ApplyTest, GbkAndUtf16MemberListsConvertedAfterABatchRun) {
  constexpr int kListed = kMembers - 20;
  std::vector<Text> originals;
  for (int i = 0; i < kListed; ++i) originals.push_back(test::OpenId(i));
  window.ReplaceRows(originals);
  RunBatch();
  int left = 0, leftAll = 0;
  for (int i = 0; i < kMembers; ++i) {
    if (Left(test::OpenId(i))) (i < kListed ? left : leftAll) += 1;
  }
  // Until here leftAll counts only the members past kListed; now it covers the whole file.
  leftAll += left;

  const auto gbk = dir.path() / u8"会员.csv";
  WriteBytes(gbk, MemberFile(kMembers, test::OpenId, FileEncoding::Gbk));
  const auto copy = dir.path() / u8"会员.新OPENID.csv";
  // The 4,980 listed members split into replaced and left; the other 20 are unknown, and a second
  // paragraph says they were added.
  EXPECT_EQ(Apply(gbk),
            Done(copy, kListed - left, left, 20) + L"\n\n" + WideFromUtf8(UnknownAddedText(20)));
  // Columns count from 0, so the third one was proposed.
  EXPECT_EQ(asked.chosen, std::vector<std::size_t>{2});
  // Compared byte for byte, so everything besides the OPENIDs must also come through unchanged,
  // still in GBK. The 20 unknown members keep their old OPENIDs in this copy.
  EXPECT_EQ(
      ReadBytes(copy),
      MemberFile(
          kMembers, [&](int i) { return i < kListed ? NewOf(test::OpenId(i)) : test::OpenId(i); },
          FileEncoding::Gbk));
  ASSERT_EQ(window.RowCount(), kMembers);
  EXPECT_EQ(window.CellText(0, ColumnNewOpenId), test::Mapped(test::OpenId(0)));

  // The list now holds the 20 added members, so this run converts them too and the same source
  // file leaves none unknown.
  RunBatch();
  addUnknown = false;
  EXPECT_EQ(Apply(gbk), Done(copy, kMembers - leftAll, leftAll, 0));
  EXPECT_EQ(ReadBytes(copy),
            MemberFile(
                kMembers, [&](int i) { return NewOf(test::OpenId(i)); }, FileEncoding::Gbk));

  const auto utf16 = dir.path() / u8"会员.txt";
  WriteBytes(utf16, MemberFile(kMembers, test::OpenId, FileEncoding::Utf16Le, '\t'));
  EXPECT_EQ(Apply(utf16), Done(dir.path() / u8"会员.新OPENID.txt", kMembers - leftAll, leftAll, 0));
  EXPECT_EQ(
      ReadBytes(dir.path() / u8"会员.新OPENID.txt"),
      MemberFile(
          kMembers, [&](int i) { return NewOf(test::OpenId(i)); }, FileEncoding::Utf16Le, '\t'));
}

// The dialog itself: the columns with originals checked, replace chosen; the operator's changes
// come back as the choice.
TEST(Win32ApplyDialog, ShowsTheColumnsAndGivesBackTheChoice) {
  FileSurvey survey;
  survey.encoding = FileEncoding::Utf16Le;
  survey.delimiter = '\t';
  survey.header = true;
  survey.records = 3;
  survey.columns = {{"名", 0, 0, 0}, {"openid", 2, 1, 1}, {"积分", 0, 0, 0}};
  const ApplyQuestion question = ApplyQuestionFor(std::filesystem::path(u8"会员.txt"), survey);
  std::optional<ApplyChoice> choice;
  bool seen = false;
  // The dialog blocks its caller, so the second function works on it from inside its modal loop;
  // returning false means it is not up yet.
  testing::InModalLoop(
      [&] { choice = RunApplyFileDialog(nullptr, 96, nullptr, question); },
      [&] {
        const HWND dialog = FindWindowW(L"#32770", WideFromUtf8(kApplyDialogCaption).c_str());
        if (dialog == nullptr || !IsWindowVisible(dialog)) return false;
        const HWND list = FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr);
        EXPECT_EQ(ListView_GetItemCount(list), 3);
        EXPECT_FALSE(ListView_GetCheckState(list, 0));
        EXPECT_TRUE(ListView_GetCheckState(list, 1));
        wchar_t line[256] = {};
        ListView_GetItemText(list, 1, 0, line, 256);
        EXPECT_EQ(std::wstring(line), WideFromUtf8(question.columnLines[1]));
        const auto button = [&](std::string_view text) {
          return FindWindowExW(dialog, nullptr, L"Button", WideFromUtf8(text).c_str());
        };
        // The proposed state is checked before the clicks below change it.
        EXPECT_EQ(SendMessageW(button(kApplyReplaceChoice), BM_GETCHECK, 0, 0), BST_CHECKED);
        ListView_SetCheckState(list, 2, TRUE);
        SendMessageW(button(kApplyAddColumnChoice), BM_CLICK, 0, 0);
        SendMessageW(button(question.addUnknownText), BM_CLICK, 0, 0);
        seen = true;
        // Posted, not sent, so this function can return before the dialog handles OK and closes.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return true;
      });
  // Shows that the checks inside the modal loop really ran.
  ASSERT_TRUE(seen);
  ASSERT_TRUE(choice.has_value());
  // Column 1 was checked from the start and column 2 by the test.
  EXPECT_EQ(choice->columns, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(choice->way, ApplyWay::AddColumn);
  EXPECT_TRUE(choice->addUnknown);
}

}  // namespace
}  // namespace vendrel
