// The token dialog: an account's AppID and AppSecret, asked of the platform by 获取.
#include "window/win32/token_dialog.h"
// After windows.h, which the dialog's header brings.
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/window_model/accessibility.h"
#include "core/window_model/window_layout.h"
#include "text/codepage.h"
#include "text/secret.h"
#include "window/win32/modal_dialog.h"
#include "window/win32/native_controls.h"
#include "window/win32/win_text.h"
#include "window/win32/window_fonts.h"

namespace vendrel {
namespace {

constexpr int kFirstControlId = 100;

// 获取 is the dialog's default button and 取消 its cancel button: Enter and Esc reach them.
int CommandIdOf(const ControlLayout& layout) {
  if (layout.name == "按钮_获取") return IDOK;
  if (layout.name == "按钮_取消") return IDCANCEL;
  return kFirstControlId + static_cast<int>(&layout - kTokenDialogControls.data());
}

bool Blank(std::wstring_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; });
}

// The AppSecret as typed, in GBK like every text the window reads; each copy on the way there is
// overwritten.
SecretText SecretOf(HWND edit) {
  std::vector<wchar_t> wide(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  const int got = std::max(GetWindowTextW(edit, wide.data(), static_cast<int>(wide.size())), 0);
  std::string utf8 = Utf8FromWide({wide.data(), static_cast<std::size_t>(got)});
  WipeBytes(wide.data(), wide.size() * sizeof(wchar_t));
  Text gbk = Utf8ToGbk(utf8);
  WipeText(utf8);
  SecretText secret(gbk);
  WipeText(gbk);
  return secret;
}

// The edit control keeps its text in a buffer of its own: filler of the same length overwrites it
// in place, then the box is emptied, leaving no copy for undo.
void WipeSecretBox(HWND edit) {
  const int length = GetWindowTextLengthW(edit);
  if (length > 0) {
    const std::wstring filler(static_cast<std::size_t>(length), L'*');
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(filler.c_str()));
  }
  SetWindowTextW(edit, L"");
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

// The AppSecret leaves its box only through 获取: no copy, no cut, no menu offering them.
LRESULT CALLBACK SecretBoxProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                               DWORD_PTR /*unused*/) {
  switch (message) {
    case WM_COPY:
    case WM_CUT:
    case WM_CONTEXTMENU:
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, &SecretBoxProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

class TokenDialog {
 public:
  TokenDialog(UINT dpi, HFONT font, EditBox box, const TokenFetch& fetch,
              const std::function<void()>& stop)
      : dpi_(dpi), font_(font), box_(box), fetch_(fetch), stop_(stop) {}
  ~TokenDialog() { *alive_ = false; }
  TokenDialog(const TokenDialog&) = delete;
  TokenDialog& operator=(const TokenDialog&) = delete;

  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_INITDIALOG:
        CreateControls();
        // The client area as the table has it.
        PlaceOverOwner(hwnd_, GetWindow(hwnd_, GW_OWNER), kTokenDialogWidth, kTokenDialogHeight,
                       dpi_);
        SetFocus(Control("编辑框_AppID"));
        return FALSE;  // the focus is set
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && !asking_) Fetch();
        if (LOWORD(wParam) == IDCANCEL) {
          if (asking_ && stop_) stop_();
          EndDialog(hwnd_, IDCANCEL);
        }
        return TRUE;
      case WM_DRAWITEM:
        DrawWrappedLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      case WM_DESTROY:
        WipeSecretBox(Control("编辑框_AppSecret"));
        return FALSE;
      default:
        return FALSE;
    }
  }

 private:
  HWND Control(std::string_view name) const { return controls_.at(name); }

  void CreateControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    SetWindowTextW(hwnd_, WideFromUtf8(box_ == EditBox::OriginalToken ? kTokenDialogCaptionOriginal
                                                                      : kTokenDialogCaptionNew)
                              .c_str());
    // In the table's order, which is the tab order.
    for (const ControlLayout& layout : kTokenDialogControls) {
      const NativeControl kind = NativeControlOf(layout);
      const std::wstring text = WideFromUtf8(CaptionWithAccessKey(layout));
      const Rect& place = layout.place;
      HWND control = CreateWindowExW(
          kind.exStyle, kind.className, text.c_str(), kind.style, Scaled(place.left, dpi_),
          Scaled(place.top, dpi_), Scaled(place.width, dpi_), Scaled(place.height, dpi_), hwnd_,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(CommandIdOf(layout))), instance, nullptr);
      if (control == nullptr) throw std::runtime_error("CreateWindowExW failed for a control");
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
      controls_.emplace(layout.name, control);
      if (layout.style == TextStyle::Password) {
        SetWindowSubclass(control, &SecretBoxProc, 1, 0);
      }
    }
    SendMessageW(hwnd_, DM_SETDEFID, IDOK, 0);
  }

  void SetLabel(HWND label, const std::wstring& text) {
    SetWindowTextW(label, text.c_str());
    InvalidateRect(label, nullptr, TRUE);
  }

  void Fetch() {
    SetLabel(Control("标签_结果"), WideFromUtf8(kTokenDialogAsking));
    EnableWindow(Control("按钮_获取"), FALSE);
    asking_ = true;
    // The answer comes later, through the main window's queue; the dialog may be gone by then.
    const std::shared_ptr<bool> alive = alive_;
    try {
      fetch_(GbkFromWide(WindowText(Control("编辑框_AppID"))),
             SecretOf(Control("编辑框_AppSecret")),
             [this, alive](const Workflows::TokenDialogResult& answer) {
               if (*alive) Answered(answer);
             });
    } catch (...) {
      Answered({});  // nothing to say but that no token came: the operator may ask again
    }
  }

  void Answered(const Workflows::TokenDialogResult& answer) {
    asking_ = false;
    EnableWindow(Control("按钮_获取"), TRUE);
    if (answer.filled) {
      EndDialog(hwnd_, IDOK);
      return;
    }
    HWND appIdBox = Control("编辑框_AppID");
    SetLabel(Control("标签_结果"), WithCrLf(WideFromGbk(answer.message)));
    // Back to what is to be mended, with what was typed: the AppID when there is none, else the
    // AppSecret, the value most often mistyped.
    HWND mend = Blank(WindowText(appIdBox)) ? appIdBox : Control("编辑框_AppSecret");
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(mend), TRUE);
    // Readers say the reason now, wherever they are.
    NotifyWinEvent(EVENT_SYSTEM_ALERT, Control("标签_结果"), OBJID_CLIENT, CHILDID_SELF);
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, Control("标签_结果"), OBJID_CLIENT, CHILDID_SELF);
  }

  void DrawWrappedLabel(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const std::wstring text = WindowText(item.hwndItem);
    if (text.empty()) return;
    const auto index = static_cast<std::size_t>(static_cast<int>(item.CtlID) - kFirstControlId);
    const bool red = index < kTokenDialogControls.size() &&
                     kTokenDialogControls[index].style == TextStyle::RedWrapped;
    const HGDIOBJ old = SelectObject(item.hDC, font_);
    SetTextColor(item.hDC, red ? WarningTextColour() : GetSysColor(COLOR_WINDOWTEXT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(item.hDC, &metrics);
    DrawInstructions(item.hDC, item.rcItem, text, metrics.tmHeight);
    SelectObject(item.hDC, old);
  }

  UINT dpi_;
  HFONT font_;
  EditBox box_;
  const TokenFetch& fetch_;
  const std::function<void()>& stop_;
  bool asking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HWND hwnd_ = nullptr;
  std::map<std::string_view, HWND, std::less<>> controls_;
};

}  // namespace

void RunTokenDialog(HWND owner, UINT dpi, HFONT font, EditBox box, const TokenFetch& fetch,
                    const std::function<void()>& stop) {
  TokenDialog dialog(dpi, font, box, fetch, stop);
  RunModalDialog(owner, dialog);
}

}  // namespace vendrel
