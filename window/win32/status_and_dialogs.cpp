// The status line in the strip left of 标签5, and the window's modal dialogs: message box, the
// save dialog 通用对话框1 and the question before results are lost.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "core/list/csv_format.h"
#include "core/window_model/window_layout.h"
#include "window/win32/native_controls.h"
#include "window/win32/win_text.h"

namespace vendrel {

void MainWindow::ShowStatus(const Text& text, StatusTone tone) {
  ShowStatusWithDetail(text, text, tone);
}

void MainWindow::ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) {
  SetStatus(text, detail, tone, false);
  // Painted now: the fetch blocks the window and handles no messages.
  UpdateWindow(statusLine_);
}

void MainWindow::ShowProgress(const Text& text, long long done, long long total) {
  ShowProgressWithDetail(text, text, done, total);
}

void MainWindow::ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                                        long long total) {
  SetStatus(text, detail, StatusTone::Normal, true);
  // The bar counts in thousandths, whatever the number of rows.
  const long long permille = total > 0 ? std::clamp(done, 0LL, total) * 1000 / total : 0;
  SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
  // A run handles messages between its rows: both are painted then, with the list.
}

void MainWindow::SetStatus(const Text& text, const Text& detail, StatusTone tone, bool withBar) {
  if (hwnd_ == nullptr) return;
  statusGiven_ = text;
  statusGivenDetail_ = detail;
  statusGivenTone_ = tone;
  // While the mark stands it heads the line, which is red whatever it shows.
  const bool marked = !statusMark_.empty();
  statusText_ = statusMark_ + WideFromGbk(text);
  statusDetail_ = (marked ? statusMarkDetail_ + L"\n" : std::wstring()) +
                  WideFromGbk(detail.empty() ? text : detail);
  statusTone_ = marked ? StatusTone::Error : tone;
  const Rect strip = kStatusStrip;
  // The text takes the whole strip, level with 标签5; the bar runs along its bottom edge.
  MoveTo(statusLine_, strip.left, strip.top, strip.width,
         strip.height - (withBar ? kStatusBarHeight : 0));
  MoveTo(progressBar_, strip.left, strip.top + strip.height - kStatusBarHeight, strip.width,
         kStatusBarHeight);
  ShowWindow(progressBar_, withBar ? SW_SHOWNA : SW_HIDE);
  const bool changed = WindowText(statusLine_) != statusText_;
  SetWindowTextW(statusLine_, statusText_.c_str());
  if (changed) AnnounceStatus();
  // The strip alone, with the line and the bar in it: a run refreshes it five times a second, and
  // the whole window, every control repainted, took 50 ms each time under Wine.
  RECT area{Scale(strip.left), Scale(strip.top), Scale(strip.left) + Scale(strip.width),
            Scale(strip.top) + Scale(strip.height)};
  OffsetRect(&area, -scrollX_, -scrollY_);
  RedrawWindow(hwnd_, &area, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

std::wstring MainWindow::StatusText() const {
  return statusText_;
}

void MainWindow::SetStatusMark(const Text& mark, const Text& detail) {
  statusMark_ = WideFromGbk(mark);
  statusMarkDetail_ = WideFromGbk(detail);
  SetStatus(statusGiven_, statusGivenDetail_, statusGivenTone_,
            IsWindowVisible(progressBar_) != FALSE);
}

void MainWindow::RequestAttention() {
  if (dialogs_.requestAttention) {
    dialogs_.requestAttention();
    return;
  }
  FLASHWINFO flash{sizeof flash, hwnd_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
  FlashWindowEx(&flash);
}

void MainWindow::ShowMessage(const Text& message) {
  const std::wstring text = WideFromGbk(message);
  if (dialogs_.showMessage) {
    dialogs_.showMessage(text);
    return;
  }
  // One OK button, no icon; the caption is the window's.
  const std::wstring caption = WideFromUtf8(kWindowCaption);
  MessageBoxW(hwnd_, text.c_str(), caption.c_str(), MB_OK);
}

std::optional<SaveChoice> MainWindow::AskSaveFileName() {
  return AskSave(false);
}

std::optional<SaveChoice> MainWindow::AskSaveAllDataFileName() {
  return AskSave(true);
}

std::optional<SaveChoice> MainWindow::AskSave(bool offerSql) {
  if (dialogs_.askSaveFileName) return dialogs_.askSaveFileName();
  // 通用对话框1: TXT文本 (the default) and CSV文件 (and SQL脚本), no title, folder or extension of
  // its own.
  std::wstring filter;
  for (const std::string_view part : {kSaveFilterName, kSaveFilterPattern, kCsvFilterName,
                                      kCsvFilterPattern, kSqlFilterName, kSqlFilterPattern}) {
    if (!offerSql && (part == kSqlFilterName || part == kSqlFilterPattern)) continue;
    filter += WideFromUtf8(part);
    filter.push_back(L'\0');
  }
  std::vector<wchar_t> file(32768, L'\0');  // room for long paths
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&dialog) || file[0] == L'\0') return std::nullopt;
  return ChosenSaveFile(std::filesystem::path(file.data()),
                        dialog.nFilterIndex == 2   ? SaveFileType::Csv
                        : dialog.nFilterIndex == 3 ? SaveFileType::Sql
                                                   : SaveFileType::Txt);
}

bool MainWindow::AskQuit(const std::string& text) {
  const std::wstring question = WideFromUtf8(text);
  if (dialogs_.askQuit) return dialogs_.askQuit(question);
  const std::wstring caption = WideFromUtf8(kWindowCaption);
  const std::wstring quit = WideFromUtf8(kQuitAnswer);
  const std::wstring cancel = WideFromUtf8(kCancelAnswer);
  constexpr int kQuit = 100, kCancel = 101;
  const TASKDIALOG_BUTTON buttons[] = {{kQuit, quit.c_str()}, {kCancel, cancel.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = hwnd_;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = question.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = kCancel;
  int pressed = kCancel;
  if (SUCCEEDED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return pressed == kQuit;
  // Without the task dialog: Yes quits, No (the default) keeps the window.
  return MessageBoxW(hwnd_, question.c_str(), caption.c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace vendrel
