// The Win32 window as a screen reader finds it through MSAA (Wine's oleacc), what it is told, and
// the window by keys as the message loop hands them on.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <cstdio>
#include <vector>

#include "core/window_model/accessibility.h"
#include "core/window_model/window_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/window/win32/window_probe.h"
#include "window/win32/native_controls.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

using testing::TempDir;
using testing::TextOf;

// IAccessible's own id, named here: libuuid and oleacc both define it, and the two do not link.
constexpr GUID kIAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct Accessible {
  bool found = false;
  std::wstring name;
  LONG role = 0;
};

Accessible Read(HWND control) {
  Accessible read;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                        reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return read;
  }
  read.found = true;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (object->get_accName(self, &name) == S_OK && name != nullptr) {
    read.name = name;
    SysFreeString(name);
  }
  VARIANT role;
  VariantInit(&role);
  if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) read.role = role.lVal;
  object->Release();
  return read;
}

// The events the status line sent, as an in-process hook sees them.
struct SeenEvent {
  DWORD event;
  HWND hwnd;
};
std::vector<SeenEvent> seen;
void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG, LONG, DWORD, DWORD) {
  seen.push_back({event, hwnd});
}

void Pump() {
  MSG message;
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
}

class Win32AccessibilityTest : public ::testing::Test {
 protected:
  Win32AccessibilityTest() : window(state, Config(), Dialogs()) { window.Show(SW_SHOWNOACTIVATE); }
  static WorkflowConfig Config() {
    WorkflowConfig config;
    config.apiBase = "http://127.0.0.1:1";  // nothing listens: a fetch stops at once
    config.proxyFor = [](std::string_view) { return ProxySetting{}; };
    return config;
  }
  WindowDialogs Dialogs() {
    return {[this](const std::wstring& message) { messages.push_back(message); },
            [this]() -> std::optional<SaveChoice> {
              ++saveAsked;
              return saveAnswer;
            },
            [](const std::wstring&) { return true; }, [] {}};
  }
  HWND Control(const char* name) const { return window.Control(std::string_view(name)); }
  // A key through the window's own translation, as its message loop does it.
  void Key(HWND to, UINT message, WPARAM key, LPARAM flags = 0) {
    MSG msg{to, message, key, flags, 0, {}};
    if (!window.TranslateKeys(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Pump();
  }

  WindowState state;
  std::vector<std::wstring> messages;
  int saveAsked = 0;
  std::optional<SaveChoice> saveAnswer;
  TempDir dir;
  MainWindow window;
};

TEST_F(Win32AccessibilityTest, ControlsReadTheirNamesThroughMsaa) {
  // What Wine's oleacc gives, in full, for the record; then what it must.
  struct Expected {
    const char* control;
    std::string name;  // empty: whatever Wine gives
  };
  const std::vector<Expected> expected = {
      {"超级列表框1", std::string(kListName)},
      {"编辑框_原token", "原公众号token"},
      {"按钮_获取原openid", "获取用户OPENID"},
      {"编辑框_新token", "新公众号token"},
      {"编辑框_原appid", "原公众号APPID"},
      {"按钮_获取新openid", "获取新OPENID"},
      {"按钮1", "导出原OPENID数据"},
      {"按钮2", "导出全部数据"},
      {"标签5", std::string(LayoutOf(ControlId::Note).text)},
      {"progressBar", std::string(kProgressBarName)},
  };
  for (const Expected& e : expected) {
    const Accessible read = Read(Control(e.control));
    std::printf("%s: %s, role %ld, \"%s\"\n", e.control, read.found ? "found" : "no object",
                read.role, Utf8FromWide(read.name).c_str());
    if (!read.found) continue;  // Wine without oleacc's window objects
    // An edit box takes its name from the label before it, where oleacc looks for one; Wine's
    // gives an edit box's own text instead, empty here.
    const bool edit = std::string_view(e.control).starts_with("编辑框");
    if (edit && read.name.empty()) continue;
    EXPECT_EQ(Utf8FromWide(read.name), e.name) << e.control;
  }
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken}) {
    const HWND edit = Control(box == EditBox::OriginalToken ? "编辑框_原token" : "编辑框_新token");
    const HWND key = GetWindow(edit, GW_CHILD);
    ASSERT_NE(key, nullptr);
    const Accessible read = Read(key);
    if (read.found) {
      EXPECT_EQ(Utf8FromWide(read.name), TokenActionDescription());
    }
    // The label before each box comes before it among the window's children, as oleacc needs.
    EXPECT_EQ(GetWindow(edit, GW_HWNDPREV),
              Control(box == EditBox::OriginalToken ? "标签1" : "标签2"));
  }
}

TEST_F(Win32AccessibilityTest, TheStatusLineIsALiveRegionForAFinishedRunAndAStop) {
  const HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, &OnEvent,
                      GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  const HWND status = Control("statusLine");
  const auto told = [&](DWORD event) {
    for (const SeenEvent& e : seen) {
      if (e.event == event && e.hwnd == status) return true;
    }
    return false;
  };
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  window.ReplaceRows({"oA", "oB"});
  const std::vector<Step> steps = {
      // A finished run: an export of all data.
      {"export",
       [&] {
         saveAnswer = SaveChoice(dir / "all");
         SendMessageW(window.Handle(), WM_COMMAND,
                      MAKEWPARAM(GetDlgCtrlID(Control("按钮2")), BN_CLICKED),
                      reinterpret_cast<LPARAM>(Control("按钮2")));
       }},
      // A stop with its reason: the platform does not answer.
      {"stopped fetch",
       [&] {
         SetWindowTextW(Control("编辑框_原token"), L"TOKEN");
         SendMessageW(window.Handle(), WM_COMMAND,
                      MAKEWPARAM(GetDlgCtrlID(Control("按钮_获取原openid")), BN_CLICKED),
                      reinterpret_cast<LPARAM>(Control("按钮_获取原openid")));
         for (int i = 0; i < 500 && window.Running(); ++i) Pump();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    seen.clear();
    const std::wstring before = TextOf(status);
    step.run();
    Pump();
    std::printf("%s: \"%s\"\n", step.what, Utf8FromWide(TextOf(status)).c_str());
    ASSERT_NE(TextOf(status), before);
    EXPECT_TRUE(told(EVENT_OBJECT_LIVEREGIONCHANGED));
    EXPECT_TRUE(told(EVENT_OBJECT_NAMECHANGE));
  }
  EXPECT_TRUE(window.StatusIsError());
  UnhookWinEvent(hook);
}

TEST_F(Win32AccessibilityTest, KeysReachEveryStepAndTheRedReads) {
  // Activated, the window puts the focus where the next step starts: the fetch's box.
  SetForegroundWindow(window.Handle());
  SetActiveWindow(window.Handle());
  Pump();
  SendMessageW(window.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), Control("编辑框_原token"));
  // Alt+K, 新公众号to&ken's key: to its box.
  Key(GetFocus(), WM_SYSCHAR, 'k', 1 << 29);
  EXPECT_EQ(GetFocus(), Control("编辑框_新token"));
  // Return presses the focused button; Ctrl+S is 导出全部数据's shortcut.
  window.ReplaceRows({"oA"});
  SetFocus(Control("按钮2"));
  Key(GetFocus(), WM_KEYDOWN, VK_RETURN);
  EXPECT_EQ(saveAsked, 1);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  Key(GetFocus(), WM_KEYDOWN, 'S');
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(saveAsked, 2);
  // The shortcut in 导出全部数据's tooltip.
  bool tipped = false;
  for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip != nullptr;
       tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
    wchar_t text[64] = {};
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = window.Handle();
    info.uId = reinterpret_cast<UINT_PTR>(Control("按钮2"));
    info.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&info));
    tipped |= std::wstring(text) == L"Ctrl+S";
  }
  EXPECT_TRUE(tipped);
  // The menu's entries show their shortcuts; the list's menu key opens at the focused row.
  window.ReplaceRows({"oA", "oB", "oC"});
  ListView_SetItemState(Control("超级列表框1"), 2, LVIS_FOCUSED, LVIS_FOCUSED);
  RECT row{};
  ListView_GetItemRect(Control("超级列表框1"), 2, &row, LVIR_BOUNDS);
  MapWindowPoints(Control("超级列表框1"), nullptr, reinterpret_cast<POINT*>(&row), 2);
  HWND menu = nullptr;
  testing::InModalLoop(
      [&] {
        SendMessageW(window.Handle(), WM_CONTEXTMENU,
                     reinterpret_cast<WPARAM>(Control("超级列表框1")), MAKELPARAM(-1, -1));
      },
      [&] {
        menu = FindWindowW(L"#32768", nullptr);
        if (menu == nullptr) return false;
        RECT shown{};
        GetWindowRect(menu, &shown);
        EXPECT_EQ(shown.top, row.bottom);
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
      });
  EXPECT_NE(menu, nullptr);

  // The red texts on the window's grey.
  const COLORREF red = WarningTextColour();
  const COLORREF grey = GetSysColor(COLOR_BTNFACE);
  const auto rgb = [](COLORREF c) { return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}; };
  std::printf("red %06lx on %06lx: %.2f:1\n", static_cast<unsigned long>(red),
              static_cast<unsigned long>(grey), ContrastRatio(rgb(red), rgb(grey)));
  EXPECT_GE(ContrastRatio(rgb(red), rgb(grey)), kMinimumTextContrast);
}

}  // namespace
}  // namespace vendrel
