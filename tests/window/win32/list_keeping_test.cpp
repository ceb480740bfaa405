// The list kept on disk through the real Win32 window: back at the next start, an earlier list
// opened from its dialog, the end of the session.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/texts/work_file_texts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32_drop.h"
#include "tests/window/win32/window_probe.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

using testing::DropOf;
using testing::InModalLoop;
using testing::TempDir;
using testing::WriteBytes;

// Each Start builds a new MainWindow over the same state and the same data folder, so resetting
// the window and starting again plays a restart of the program.
class Win32ListKeepingTest : public ::testing::Test {
 protected:
  void Start() {
    WorkflowConfig config;
    config.workFolder = dir / "data";
    WindowDialogs dialogs;
    // A question is only recorded and answered with false, so a test can show afterwards that none
    // was asked.
    dialogs.askQuit = [this](const std::wstring& question) {
      questions.push_back(question);
      return false;
    };
    window = std::make_unique<MainWindow>(state, std::move(config), std::move(dialogs));
    window->Show(SW_SHOWNOACTIVATE);
  }
  void Drop(const char* name, std::string_view content) {
    WriteBytes(dir / name, content);
    // Sent, not posted: the window has handled the drop by the time this returns, so callers can
    // read the rows at once.
    SendMessageW(window->Control("超级列表框1"), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(DropOf({dir / name})), 0);
  }
  std::vector<std::pair<Text, Text>> Rows() const {
    std::vector<std::pair<Text, Text>> rows;
    for (int row = 0; row < window->RowCount(); ++row) {
      rows.emplace_back(window->CellText(row, ColumnOriginalOpenId),
                        window->CellText(row, ColumnNewOpenId));
    }
    return rows;
  }
  // Opens 以前的列表… and runs `steps` on its dialog inside the dialog's loop.
  void WithDialog(const std::function<void(HWND dialog, HWND list)>& steps) {
    bool opened = false;
    // RunMenuEntry does not return while the dialog is up, so the steps have to run from the
    // second callable; it returns false while the dialog is not there or not yet visible.
    InModalLoop([&] { window->RunMenuEntry(MenuEntry::EarlierLists); },
                [&] {
                  const HWND dialog =
                      FindWindowW(L"#32770", WideFromUtf8(kEarlierListsTitle).c_str());
                  if (dialog == nullptr || !IsWindowVisible(dialog)) return false;
                  opened = true;
                  steps(dialog, FindWindowExW(dialog, nullptr, WC_LISTVIEWW, nullptr));
                  // Steps that closed the dialog themselves need no cancel. One still open must
                  // get it, or the modal loop would go on and the test would hang.
                  if (IsWindow(dialog) && IsWindowVisible(dialog)) {
                    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                  }
                  return true;
                });
    EXPECT_TRUE(opened);
  }
  static std::wstring Cell(HWND list, int row, int column) {
    wchar_t text[256] = {};
    ListView_GetItemText(list, row, column, text, 256);
    return text;
  }

  // Members are destroyed in reverse order: the window goes first, while its state and its folder
  // still exist.
  TempDir dir;
  WindowState state;
  std::unique_ptr<MainWindow> window;
  std::vector<std::wstring> questions;
};

TEST_F(Win32ListKeepingTest, TheListComesBackAndAnEarlierOneOpens) {
  Start();
  // Three lines make three rows and one of them gets a new OPENID, which gives the 3 and the 1 in
  // the status line and in the dialog's columns below.
  Drop("first.txt", "oA\r\noB\r\noC");
  window->SetCellText(1, ColumnNewOpenId, "nB");  // as a run writes it
  const auto first = Rows();

  // Without this, Start would build the second window before the assignment destroyed the first,
  // and the two would share the folder.
  window.reset();
  Start();
  EXPECT_EQ(Rows(), first);
  EXPECT_EQ(window->StatusText().rfind(L"已恢复上次的列表：3行，其中1个新OPENID（", 0), 0u)
      << Utf8FromWide(window->StatusText());
  EXPECT_TRUE(window->HasUnexportedNewOpenIds());

  Drop("second.txt", "oX");
  ASSERT_EQ(window->RowCount(), 1);
  WithDialog([&](HWND dialog, HWND list) {
    ASSERT_EQ(ListView_GetItemCount(list), 1);
    EXPECT_EQ(Cell(list, 0, 1), L"3");
    EXPECT_EQ(Cell(list, 0, 2), L"1");
    EXPECT_EQ(Cell(list, 0, 3), L"未导出");
    EXPECT_EQ(Cell(list, 0, 4), L"未导出，一直保留");  // why pruning leaves it
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);         // 打开
  });
  EXPECT_EQ(Rows(), first);
  EXPECT_EQ(window->StatusText().rfind(L"已打开以前的列表：3行", 0), 0u);
}

TEST_F(Win32ListKeepingTest, TheEndOfTheSessionAsksNothingAndKeepsTheList) {
  Start();
  Drop("list.txt", "oA\r\noB");
  window->SetCellText(0, ColumnNewOpenId, "nA");
  const auto kept = Rows();
  // Taken now because IsWindow needs the old handle once the window is gone.
  const HWND hwnd = window->Handle();
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
  // TRUE in wParam says that the session really ends; FALSE would mean that the end was called
  // off.
  SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(questions.empty());
  MSG message;
  // Empties the thread's queue without dispatching, so that nothing left by the first window, such
  // as a WM_QUIT, reaches the second.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  window.reset();
  Start();
  EXPECT_EQ(Rows(), kept);
}

}  // namespace
}  // namespace vendrel
