// 转换文件中的OPENID…: its dialog, and the file dialogs around it.
#include "window/win32/apply_file_dialog.h"
// After windows.h, which the dialog's header brings.
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window/win32/main_window.h"
#include "window/win32/modal_dialog.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

// kReplaceId and kAddId must stay next to each other: CheckRadioButton clears every button from
// the first to the last id it is given.
constexpr int kAboutId = 400, kLabelId = 401, kColumnsId = 402, kReplaceId = 403, kAddId = 404,
              kUnknownId = 405;

// The state of one run of the dialog. Attach supplies the window handle that the other methods
// work through, so it has to come before the first message reaches Handle.
class ApplyFileDialog {
 public:
  ApplyFileDialog(UINT dpi, HFONT font, const ApplyQuestion& question)
      : dpi_(dpi), font_(font), question_(question) {}

  // Stays empty unless IDOK arrives, so every other way of closing reads as no choice.
  std::optional<ApplyChoice> chosen;

  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
      case WM_INITDIALOG:
        CreateControls();
        SetFocus(GetDlgItem(hwnd_, kColumnsId));
        return FALSE;  // the focus is set
      case WM_COMMAND:
        // The dialog manager sends IDOK for Enter and IDCANCEL for Esc, so the keys take the same
        // path as the two buttons.
        if (LOWORD(wParam) == IDOK) {
          // Read while the controls still exist; the caller sees only this copy.
          chosen = Choice();
          EndDialog(hwnd_, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
          EndDialog(hwnd_, IDCANCEL);
        }
        return TRUE;
      default:
        return FALSE;
    }
  }

 private:
  void CreateControls() {
    SetWindowTextW(hwnd_, WideFromUtf8(kApplyDialogCaption).c_str());
    // An empty text means there is nothing to offer, and the check box is then not created at all.
    const bool unknown = !question_.addUnknownText.empty();
    struct Place {
      int id;
      const wchar_t* className;
      DWORD style;
      int left, top, width, height;
      std::wstring text;
    };
    // The order here is the Tab order, since each control is created after the one before it.
    // WS_GROUP on the first radio button opens the group the arrow keys move in, and the next
    // WS_GROUP closes it: the check box's, or the convert button's when the check box is left out.
    const Place places[] = {
        {kAboutId, L"STATIC", SS_LEFT, 10, 10, 540, 34, WideFromUtf8(question_.about)},
        {kLabelId, L"STATIC", SS_LEFT, 10, 48, 540, 18, WideFromUtf8(kApplyColumnsLabel)},
        {kColumnsId, WC_LISTVIEWW,
         WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL |
             LVS_SHOWSELALWAYS,
         10, 68, 540, 160, L""},
        {kReplaceId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 10, 236, 540, 22,
         WideFromUtf8(kApplyReplaceChoice)},
        {kAddId, L"BUTTON", BS_AUTORADIOBUTTON, 10, 260, 540, 22,
         WideFromUtf8(kApplyAddColumnChoice)},
        {kUnknownId, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 10, 288, 540, 22,
         WideFromUtf8(question_.addUnknownText)},
        {IDOK, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 392, 324, 76, 26,
         WideFromUtf8(kApplyConvertAnswer)},
        {IDCANCEL, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 474, 324, 76, 26,
         WideFromUtf8(kCancelAnswer)},
    };
    for (const Place& place : places) {
      if (place.id == kUnknownId && !unknown) continue;
      // For a child window the menu argument carries the control's id, which GetDlgItem and
      // WM_COMMAND use later.
      HWND control = CreateWindowExW(place.id == kColumnsId ? WS_EX_CLIENTEDGE : 0, place.className,
                                     place.text.c_str(), WS_CHILD | WS_VISIBLE | place.style,
                                     Scaled(place.left, dpi_), Scaled(place.top, dpi_),
                                     Scaled(place.width, dpi_), Scaled(place.height, dpi_), hwnd_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                     GetModuleHandleW(nullptr), nullptr);
      // The control does not take ownership of the font, so the caller's font has to last as long
      // as the dialog.
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    CheckRadioButton(hwnd_, kReplaceId, kAddId, kReplaceId);
    HWND list = GetDlgItem(hwnd_, kColumnsId);
    // The check box style comes before the rows: it brings the state images that
    // ListView_SetCheckState switches between.
    ListView_SetExtendedListViewStyle(
        list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // Out of the list's width of 540 this leaves 24 for the borders and a vertical scroll bar.
    column.cx = Scaled(516, dpi_);
    ListView_InsertColumn(list, 0, &column);
    // Row k shows columnLines[k], and Choice reads the rows back by the same index, so the list
    // must not be sorted or filtered.
    for (std::size_t k = 0; k < question_.columnLines.size(); ++k) {
      std::wstring text = WideFromUtf8(question_.columnLines[k]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(k);
      item.pszText = text.data();
      ListView_InsertItem(list, &item);
      // question_.chosen holds row indexes: with {0, 2} and four lines, rows 0 and 2 start checked
      // and rows 1 and 3 do not.
      const bool on =
          std::find(question_.chosen.begin(), question_.chosen.end(), k) != question_.chosen.end();
      ListView_SetCheckState(list, static_cast<int>(k), on ? TRUE : FALSE);
    }
    // With a row focused from the start, Space and the arrow keys work at once. An empty list has
    // no row 0 to select.
    if (!question_.columnLines.empty()) {
      ListView_SetItemState(list, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    }
    PlaceOverOwner(hwnd_, GetWindow(hwnd_, GW_OWNER), kApplyDialogWidth, kApplyDialogHeight, dpi_);
  }

  // Turns the state of the controls into the answer. The column indexes come out in ascending
  // order, and there are none when no row is checked.
  ApplyChoice Choice() const {
    ApplyChoice choice;
    HWND list = GetDlgItem(hwnd_, kColumnsId);
    for (std::size_t k = 0; k < question_.columnLines.size(); ++k) {
      if (ListView_GetCheckState(list, static_cast<int>(k))) choice.columns.push_back(k);
    }
    choice.way =
        IsDlgButtonChecked(hwnd_, kAddId) == BST_CHECKED ? ApplyWay::AddColumn : ApplyWay::Replace;
    // Without the check box there is no control to ask, the result is 0 and addUnknown is false.
    choice.addUnknown = IsDlgButtonChecked(hwnd_, kUnknownId) == BST_CHECKED;
    return choice;
  }

  UINT dpi_;
  HFONT font_;
  // Held by reference: the question must outlive the dialog, as RunApplyFileDialog's argument
  // does.
  const ApplyQuestion& question_;
  HWND hwnd_ = nullptr;
};

// The common file dialog: open, or save with the question before a file is replaced.
std::optional<std::filesystem::path> AskFile(HWND owner, bool save,
                                             const std::filesystem::path& proposed) {
  // The filter is a run of pairs, a name and then its pattern, each ended by a null character. The
  // nulls are pushed one by one because appending a literal stops at its first null.
  std::wstring filter = WideFromUtf8(kOwnFileFilterName);
  filter.push_back(L'\0');
  filter += WideFromUtf8(kOwnFileFilterPattern);
  std::replace(filter.begin(), filter.end(), L' ', L';');
  filter.push_back(L'\0');
  filter += L"*.*";
  filter.push_back(L'\0');
  filter += L"*.*";
  // This null ends the last pattern; the one c_str() adds after it makes the double null that ends
  // the whole list.
  filter.push_back(L'\0');
  std::vector<wchar_t> file(32768, L'\0');  // room for long paths
  const std::wstring start = proposed.wstring();
  // At most 32767 characters are copied, so the last element stays null and the text is always
  // ended. An empty path copies nothing and the name box starts blank.
  std::copy_n(start.begin(), std::min(start.size(), file.size() - 1), file.begin());
  const std::wstring title = WideFromUtf8(kApplyDialogCaption);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = save ? nullptr : filter.c_str();
  // The buffer works both ways: it brings in the proposed name and receives the chosen path.
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL ok = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  // Cancelling and a failure of the dialog both come back as no file; the caller cannot tell them
  // apart.
  if (!ok || file[0] == L'\0') return std::nullopt;
  return std::filesystem::path(file.data());
}

}  // namespace

std::optional<ApplyChoice> RunApplyFileDialog(HWND owner, UINT dpi, HFONT font,
                                              const ApplyQuestion& question) {
  ApplyFileDialog dialog(dpi, font, question);
  RunModalDialog(owner, dialog);
  return dialog.chosen;
}

// A function set in dialogs_ answers in place of the real dialog, and its result is returned
// unchanged. The two methods below work the same way.
std::optional<std::filesystem::path> MainWindow::AskOpenFileName() {
  if (dialogs_.askOpenFileName) return dialogs_.askOpenFileName();
  return AskFile(hwnd_, false, {});
}

std::optional<ApplyChoice> MainWindow::AskApplyChoice(const ApplyQuestion& question) {
  if (dialogs_.askApplyChoice) return dialogs_.askApplyChoice(question);
  return RunApplyFileDialog(hwnd_, dpi_, font_, question);
}

std::optional<std::filesystem::path> MainWindow::AskCopyFileName(
    const std::filesystem::path& proposed) {
  if (dialogs_.askCopyFileName) return dialogs_.askCopyFileName(proposed);
  return AskFile(hwnd_, true, proposed);
}

}  // namespace vendrel
