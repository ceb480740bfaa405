/*
 * Shows the earlier lists that the workflows report, and lets one be picked for opening or be
 * deleted. Refresh loads lists_ and fills the rows from it, so a row number is also an index into
 * lists_; Chosen relies on that to turn the selection back into a list. Opening copies the list
 * into chosen and ends the dialog, while deleting asks first, then loads everything again. The
 * buttons follow the selection through the list view's notifications.
 */
#include "window/win32/earlier_lists_dialog.h"
// After windows.h, which the dialog's header brings.
#include <commctrl.h>

#include <chrono>
#include <vector>

#include "core/texts/work_file_texts.h"
#include "window/win32/modal_dialog.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

constexpr int kNoteId = 300, kListId = 301, kDeleteId = 302;
// The client area and its controls at 96 DPI.
constexpr int kWidth = 700, kHeight = 320;
struct Place {
  int id;
  const wchar_t* className;
  DWORD style;
  int left, top, width, height;
};

class EarlierListsDialog {
 public:
  EarlierListsDialog(UINT dpi, HFONT font, Workflows& workflows,
                     const std::function<bool(const std::wstring&)>& confirmDelete)
      : dpi_(dpi), font_(font), workflows_(workflows), confirmDelete_(confirmDelete) {}

  // A copy rather than a pointer into lists_, which goes away with the dialog object.
  std::optional<EarlierList> chosen;

  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_INITDIALOG:
        // CreateControls sets list_, which Refresh fills and SetFocus needs, so it has to run
        // first.
        CreateControls();
        Refresh();
        SetFocus(list_);
        return FALSE;  // the focus is set
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK:
            OpenChosen();
            break;
          case kDeleteId:
            DeleteChosen();
            break;
          case IDCANCEL:
            EndDialog(hwnd_, IDCANCEL);
            break;
          default:
            break;
        }
        return TRUE;
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Until CreateControls has stored list_ it is null, so notifications sent while the
        // controls are being made are passed over here.
        if (header->hwndFrom != list_) return FALSE;
        // This also arrives while Refresh fills the rows. EnableButtons only reads the selection
        // and sets two states, so running it repeatedly does no harm.
        if (header->code == LVN_ITEMCHANGED) EnableButtons();
        if (header->code == NM_DBLCLK) OpenChosen();
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

 private:
  void CreateControls() {
    SetWindowTextW(hwnd_, WideFromUtf8(kEarlierListsTitle).c_str());
    const Place places[] = {
        {kNoteId, L"STATIC", SS_LEFT, 10, 10, 680, 40},
        {kListId, WC_LISTVIEWW,
         WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 10, 54, 680, 220},
        {IDOK, L"BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, 450, 284, 76, 26},
        {kDeleteId, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 532, 284, 76, 26},
        {IDCANCEL, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 614, 284, 76, 26},
    };
    // Matched to places by index, so a control added or moved there needs its text moved here too.
    // The entries are bare pointers: the strings below must live until the loop has created the
    // controls.
    const wchar_t* texts[] = {nullptr, L"", nullptr, nullptr, nullptr};
    const std::wstring note = WideFromUtf8(kEarlierListsNote);
    const std::wstring open = WideFromUtf8(kOpenEarlierAnswer);
    const std::wstring remove = WideFromUtf8(kDeleteEarlierAnswer);
    const std::wstring close = WideFromUtf8(kCloseEarlierAnswer);
    texts[0] = note.c_str();
    texts[2] = open.c_str();
    texts[3] = remove.c_str();
    texts[4] = close.c_str();
    for (std::size_t i = 0; i < std::size(places); ++i) {
      const Place& place = places[i];
      HWND control = CreateWindowExW(place.id == kListId ? WS_EX_CLIENTEDGE : 0, place.className,
                                     texts[i], WS_CHILD | WS_VISIBLE | place.style,
                                     Scaled(place.left, dpi_), Scaled(place.top, dpi_),
                                     Scaled(place.width, dpi_), Scaled(place.height, dpi_), hwnd_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                                     GetModuleHandleW(nullptr), nullptr);
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    list_ = GetDlgItem(hwnd_, kListId);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    // The insertion order gives each column the number that Refresh uses as iSubItem, so titles,
    // widths and cells must all keep the same order.
    for (std::size_t column = 0; column < kEarlierListsColumns.size(); ++column) {
      std::wstring header = WideFromUtf8(kEarlierListsColumns[column]);
      LVCOLUMNW item{};
      item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      item.fmt = column == 1 || column == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      item.cx = Scaled(kEarlierListsColumnWidths[column], dpi_);
      item.pszText = header.data();
      ListView_InsertColumn(list_, static_cast<int>(column), &item);
    }
    PlaceOverOwner(hwnd_, GetWindow(hwnd_, GW_OWNER), kWidth, kHeight, dpi_);
  }

  void Refresh() {
    // Replacing lists_ invalidates any pointer that Chosen returned earlier.
    lists_ = workflows_.EarlierLists();
    ListView_DeleteAllItems(list_);
    // Taken once, so that every row is worked out against the same moment.
    const auto now = std::chrono::system_clock::now();
    const auto add = [&](int row,
                         const std::array<std::string, kEarlierListsColumns.size()>& cells) {
      for (std::size_t column = 0; column < cells.size(); ++column) {
        std::wstring text = WideFromUtf8(cells[column]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = static_cast<int>(column);
        item.pszText = text.data();
        // Column 0 creates the row; the other cells can only be set on a row that exists, so the
        // cells must be added from the left.
        if (column == 0) {
          ListView_InsertItem(list_, &item);
        } else {
          ListView_SetItem(list_, &item);
        }
      }
    };
    for (std::size_t i = 0; i < lists_.size(); ++i) {
      add(static_cast<int>(i), EarlierListCells(lists_[i], now));
    }
    if (lists_.empty()) {
      // A row that only carries a message. lists_ is empty, so Chosen finds row 0 out of range and
      // both buttons stay disabled even if it is selected.
      add(0, {std::string(kEarlierListsEmpty), "", "", "", ""});
    } else {
      // After a deletion too, the selection goes back to the first row, not to the neighbour of
      // the deleted one.
      ListView_SetItemState(list_, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Called outright because an empty list selects nothing, and the buttons must not keep the
    // state of the row just deleted.
    EnableButtons();
  }

  // The selected list, or null. No selection gives row -1, and the message row gives 0 with a size
  // of 0; both fail the range check. The pointer is good only until the next Refresh.
  const EarlierList* Chosen() const {
    const int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (row < 0 || row >= static_cast<int>(lists_.size())) return nullptr;
    return &lists_[static_cast<std::size_t>(row)];
  }

  void EnableButtons() {
    const EarlierList* list = Chosen();
    // A list that cannot be read can still be deleted, but not opened.
    EnableWindow(GetDlgItem(hwnd_, IDOK), list != nullptr && list->readable);
    EnableWindow(GetDlgItem(hwnd_, kDeleteId), list != nullptr);
  }

  void OpenChosen() {
    const EarlierList* list = Chosen();
    // Checked again here because a double click gets this far without passing the disabled button.
    if (list == nullptr || !list->readable) return;
    chosen = *list;
    EndDialog(hwnd_, IDOK);
  }

  void DeleteChosen() {
    const EarlierList* list = Chosen();
    if (list == nullptr) return;
    const std::wstring question =
        WideFromUtf8(DeleteEarlierQuestion(*list, std::chrono::system_clock::now()));
    // Called without a test for an empty function, which would throw, so the caller must always
    // supply one.
    if (!confirmDelete_(question)) return;
    // The last use of list: Refresh replaces the vector it points into.
    workflows_.DeleteEarlierList(*list);
    Refresh();
  }

  UINT dpi_;
  HFONT font_;
  Workflows& workflows_;
  // Only a reference is kept. The function passed to RunEarlierListsDialog lives until that call
  // returns, which covers the whole modal run.
  const std::function<bool(const std::wstring&)>& confirmDelete_;
  HWND hwnd_ = nullptr;
  HWND list_ = nullptr;
  std::vector<EarlierList> lists_;
};

}  // namespace

std::optional<EarlierList> RunEarlierListsDialog(
    HWND owner, UINT dpi, HFONT font, Workflows& workflows,
    const std::function<bool(const std::wstring& question)>& confirmDelete) {
  EarlierListsDialog dialog(dpi, font, workflows, confirmDelete);
  RunModalDialog(owner, dialog);
  return dialog.chosen;
}

}  // namespace vendrel
