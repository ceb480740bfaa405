// The window by keyboard and screen reader: names for the controls no label names, shortcuts,
// the status line as a live region, where the focus starts and comes back to, the list's menu at
// the focused row, and a client area that scrolls on a screen too small for the window.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/window_model/accessibility.h"
#include "core/window_model/window_layout.h"
#include "window/win32/native_controls.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

// WM_COMMAND ids of the shortcuts, by their place in kShortcutKeys.
constexpr int kFirstShortcutId = 600;
constexpr int kLineStep = 24;  // pixels a scroll bar's arrow moves, at 96 DPI

// The annotation service and UI Automation's live setting, named here so that nothing beyond
// ole32 is linked: the service is asked for at run time, and goes unused where it is missing.
constexpr GUID kAccPropServicesClass = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kAccPropServicesInterface = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kLivePolite = 1;

constexpr GUID kDescriptionProperty = {
    0x4d48dfe4, 0xbd3f, 0x491f, {0xa6, 0x48, 0x49, 0x2d, 0x6f, 0x20, 0xc5, 0x88}};

// The annotation service, for the set-up (the caller releases it); null where it is missing.
IAccPropServices* AnnotationService() {
  // The thread's COM stays as it was found, or as opened here for the program's life.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                              kAccPropServicesInterface, reinterpret_cast<void**>(&services)))) {
    return nullptr;
  }
  return services;
}

std::vector<ACCEL> ShortcutTable() {
  std::vector<ACCEL> table;
  for (std::size_t i = 0; i < std::size(kShortcutKeys); ++i) {
    const auto chord = ParseKeys(kShortcutKeys[i].keys);
    if (!chord) continue;
    ACCEL accel{};
    accel.fVirt = static_cast<BYTE>(FVIRTKEY | (chord->ctrl ? FCONTROL : 0) |
                                    (chord->shift ? FSHIFT : 0) | (chord->alt ? FALT : 0));
    accel.key = static_cast<WORD>(chord->letter != 0 ? chord->letter : VK_F1 + chord->function - 1);
    accel.cmd = static_cast<WORD>(kFirstShortcutId + static_cast<int>(i));
    table.push_back(accel);
  }
  return table;
}

}  // namespace

void MainWindow::SetUpKeyboardAndNames() {
  // Names for controls without a label: their window texts, which they never draw.
  SetWindowTextW(超级列表框1, WideFromUtf8(kListName).c_str());
  SetWindowTextW(progressBar_, WideFromUtf8(kProgressBarName).c_str());
  // Where the system has the annotation service: the status line a polite live region for UI
  // Automation clients, the keys that open a token dialog in its box's description, a button's
  // shortcut in its own. Without it, the live-region and name-change events still tell readers.
  std::vector<std::pair<HWND, std::wstring>> descriptions;
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken}) {
    descriptions.emplace_back(EditBoxOf(box), WideFromUtf8(TokenActionDescription()));
  }
  for (const ShortcutKeys& shortcut : kShortcutKeys) {
    if (const HWND control = Control(shortcut.name)) {
      descriptions.emplace_back(control, WideFromUtf8(shortcut.keys));
      AddTooltip(control, descriptions.back().second);
    }
  }
  if (IAccPropServices* services = AnnotationService()) {
    VARIANT live;
    VariantInit(&live);
    live.vt = VT_I4;
    live.lVal = kLivePolite;
    services->SetHwndProp(statusLine_, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                          kLiveSettingProperty, live);
    for (const auto& [control, text] : descriptions) {
      services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                               kDescriptionProperty, text.c_str());
    }
    services->Release();
  }
  std::vector<ACCEL> table = ShortcutTable();
  shortcuts_ = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
  // Focus rectangles and access keys always shown, not only after the first key.
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  lastFocus_ = StartFocus();
  FitOnScreen();
}

void MainWindow::AddTooltip(HWND control, const std::wstring& text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());  // the tooltip keeps a copy
  SendMessageW(tokenTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

HWND MainWindow::StartFocus() const {
  const auto empty = [this](EditBox box) { return GetWindowTextLengthW(EditBoxOf(box)) == 0; };
  return Control(vendrel::StartFocus(RowCount() > 0, empty(EditBox::OriginalToken),
                                     empty(EditBox::NewToken), empty(EditBox::OriginalAppId)));
}

bool MainWindow::TranslateKeys(MSG& message) {
  if (hwnd_ == nullptr) return false;
  if (shortcuts_ != nullptr && TranslateAcceleratorW(hwnd_, shortcuts_, &message)) return true;
  const HWND before = GetFocus();
  if (!IsDialogMessageW(hwnd_, &message)) return false;
  if (const HWND now = GetFocus(); now != before && now != nullptr) ScrollIntoView(now);
  return true;
}

void MainWindow::OnShortcut(std::size_t index) {
  if (index >= std::size(kShortcutKeys)) return;
  const std::string_view name = kShortcutKeys[index].name;
  for (std::size_t i = 0; i < kListMenu.size(); ++i) {
    if (kListMenu[i].name == name) return RunMenuEntry(static_cast<MenuEntry>(i));
  }
  const HWND control = Control(name);
  if (control != nullptr && IsWindowEnabled(control)) OnCommand(GetDlgCtrlID(control));
}

void MainWindow::AnnounceStatus() {
  // Narrators read a live region's new text; older readers hear the name change.
  NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, statusLine_, OBJID_CLIENT, CHILDID_SELF);
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, statusLine_, OBJID_CLIENT, CHILDID_SELF);
}

POINT MainWindow::MenuPointAtFocusedRow() const {
  POINT at{Scale(8), Scale(8)};
  const int row = ListView_GetNextItem(超级列表框1, -1, LVNI_FOCUSED);
  if (row >= 0) {
    ListView_EnsureVisible(超级列表框1, row, FALSE);
    RECT bounds{};
    if (ListView_GetItemRect(超级列表框1, row, &bounds, LVIR_BOUNDS)) {
      at = {bounds.left + Scale(8), bounds.bottom};
    }
  }
  ClientToScreen(超级列表框1, &at);
  return at;
}

void MainWindow::FitOnScreen() {
  // The client area at full size, from the table's outer size less the frame: the window system
  // may have cut the window down to the screen already.
  RECT frame{};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)), dpi_);
  const Rect full{kWindowFrame.left, kWindowFrame.top, Scale(kWindowFrame.width),
                  Scale(kWindowFrame.height)};
  content_ = {full.width - (frame.right - frame.left), full.height - (frame.bottom - frame.top)};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  const Rect fitted = vendrel::FitOnScreen(
      full, {work.left, work.top, work.right - work.left, work.bottom - work.top});
  SetWindowPos(hwnd_, nullptr, fitted.left, fitted.top, fitted.width, fitted.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  UpdateScrollBars();
}

void MainWindow::UpdateScrollBars() {
  if (content_.cx == 0) return;
  for (int pass = 0; pass < 2; ++pass) {  // a bar shown takes room from the other direction
    RECT client{};
    GetClientRect(hwnd_, &client);
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    info.nMax = content_.cx - 1;
    info.nPage = static_cast<UINT>(client.right);
    info.nPos = scrollX_;
    SetScrollInfo(hwnd_, SB_HORZ, &info, TRUE);
    info.nMax = content_.cy - 1;
    info.nPage = static_cast<UINT>(client.bottom);
    info.nPos = scrollY_;
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
  }
  ScrollTo(scrollX_, scrollY_);  // within the new range
}

void MainWindow::ScrollTo(int x, int y) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  x = std::clamp(x, 0, std::max(0, static_cast<int>(content_.cx - client.right)));
  y = std::clamp(y, 0, std::max(0, static_cast<int>(content_.cy - client.bottom)));
  if (x == scrollX_ && y == scrollY_) return;
  ScrollWindowEx(hwnd_, scrollX_ - x, scrollY_ - y, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  scrollX_ = x;
  scrollY_ = y;
  SetScrollPos(hwnd_, SB_HORZ, x, TRUE);
  SetScrollPos(hwnd_, SB_VERT, y, TRUE);
}

void MainWindow::ScrollIntoView(HWND control) {
  if (content_.cx == 0 || GetParent(control) != hwnd_) return;
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&place), 2);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int margin = Scale(8);
  // Its top left corner, and as much of it as the client area holds.
  const auto axis = [margin](int at, int low, int high, int view) {
    const int size = std::min(high - low, view - 2 * margin);
    if (low - margin < 0) return at + low - margin;
    if (low + size + margin > view) return at + low + size + margin - view;
    return at;
  };
  ScrollTo(axis(scrollX_, place.left, place.right, client.right),
           axis(scrollY_, place.top, place.bottom, client.bottom));
}

std::optional<LRESULT> MainWindow::HandleAccessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == 1 && LOWORD(wParam) >= kFirstShortcutId) {  // from the shortcuts
        OnShortcut(static_cast<std::size_t>(LOWORD(wParam) - kFirstShortcutId));
        return 0;
      }
      return std::nullopt;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return std::nullopt;
      }
      // Back where the operator left it, or where the next step starts.
      if (HIWORD(wParam) == 0) {
        const HWND focus =
            lastFocus_ != nullptr && IsWindow(lastFocus_) ? lastFocus_ : StartFocus();
        SetFocus(focus);
        ScrollIntoView(focus);
        return 0;
      }
      return std::nullopt;
    case WM_NEXTDLGCTL: {
      // The dialog manager moves the focus so for a label's access key (to the label, then on to
      // the box after it), as a dialog's own procedure would.
      const HWND to = LOWORD(lParam) != 0
                          ? reinterpret_cast<HWND>(wParam)
                          : GetNextDlgTabItem(hwnd_, GetFocus(), wParam != 0 ? TRUE : FALSE);
      if (to != nullptr) SetFocus(to);
      return 0;
    }
    case WM_SIZE:
      UpdateScrollBars();
      return std::nullopt;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      if (lParam != 0) return std::nullopt;  // a scroll bar control's, not the window's
      const int bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
      SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(hwnd_, bar, &info);
      int at = info.nPos;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          at -= Scale(kLineStep);
          break;
        case SB_LINEDOWN:
          at += Scale(kLineStep);
          break;
        case SB_PAGEUP:
          at -= static_cast<int>(info.nPage);
          break;
        case SB_PAGEDOWN:
          at += static_cast<int>(info.nPage);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          at = info.nTrackPos;
          break;
        case SB_TOP:
          at = 0;
          break;
        case SB_BOTTOM:
          at = info.nMax;
          break;
        default:
          break;
      }
      if (bar == SB_HORZ) {
        ScrollTo(at, scrollY_);
      } else {
        ScrollTo(scrollX_, at);
      }
      return 0;
    }
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      // A scheme chosen while the program runs (high contrast among them): its colours at once.
      InvalidateRect(hwnd_, nullptr, TRUE);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace vendrel
