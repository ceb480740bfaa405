// A row's tags and remark in the Win32 list's tooltip, once the read entry has run against a
// platform in memory.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_transport.h"
#include "text/codepage.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

using Clock = std::chrono::steady_clock;

// The original account: tag VIP for every follower, a remark for the first.
class TagReplies final : public HttpTransport {
 public:
  ExchangeResult Exchange(const PreparedRequest& request) override {
    const std::string body(request.body.begin(), request.body.end());
    std::string reply = R"({"tags":[{"id":100,"name":"VIP","count":2}]})";
    if (request.path.find("/cgi-bin/user/info/batchget") == 0) {
      reply = R"({"user_info_list":[)";
      for (const char* id : {"oFIRST", "oSECOND"}) {
        if (body.find(id) == std::string::npos) continue;
        if (reply.back() != '[') reply += ',';
        reply += std::string(R"({"subscribe":1,"openid":")") + id + R"(","remark":")" +
                 (id[1] == 'F' ? "老朋友" : "") + R"(","tagid_list":[100]})";
      }
      reply += "]}";
    }
    ExchangeResult result;
    result.rawHeaders = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    result.body = BytesFromText(reply);
    return result;
  }
};

TEST(Win32TagTip, ARowsTipShowsItsTagsAndRemark) {
  TagReplies platform;
  WorkflowConfig config;
  config.apiBase = "http://127.0.0.1:9";
  config.transport = &platform;
  config.proxyFor = [](std::string_view) { return ProxySetting{}; };
  WindowState state;
  MainWindow window(state, config);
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
  EXPECT_NE(tip(0).find(L"标签：VIP\r\n备注：老朋友"), std::wstring::npos) << Utf8FromWide(tip(0));
  EXPECT_NE(tip(1).find(L"标签：VIP"), std::wstring::npos) << Utf8FromWide(tip(1));
  EXPECT_EQ(tip(1).find(L"备注"), std::wstring::npos);
}

}  // namespace
}  // namespace vendrel
