// The batch run through the real Win32 window against a raw WinHTTP loop, both over the same
// loopback server in this process: 100,000 rows (1,000 requests of 100 OPENIDs) converted from
// the list's menu with the list and the status line live, against a synchronous WinHTTP session
// sending the same 1,000 bodies and reading each reply with the same reader into a bare row store.
// Between the two, WebRequest over the program's WinHTTP transport with the same bodies and
// reader: the share of the transport in what the run costs beyond the raw loop.
// Before windows.h, which the window's header brings.
#include <winsock2.h>

#include "window/win32/main_window.h"
// After windows.h.
#include <commctrl.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/timing_and_report.h"
#include "core/list/row_store.h"
#include "core/platform/call_outcome.h"
#include "core/platform/platform_api.h"
#include "core/window_model/row_store_window_port.h"
#include "http/cancel_signal.h"
#include "http/request.h"
#include "http/web_request.h"

using namespace vendrel;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kToken = "NEW_TOKEN";
constexpr std::string_view kAppId = "wx0a1b2c3d4e5f6a7b";
constexpr std::string_view kPath = "/cgi-bin/changeopenid";
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

// The new OPENID the server gives for an original one of the list: its number kept.
std::string NewOpenIdOf(std::string_view original) {
  if (original.size() != 28) return {};
  return "oNEWNEWNEWNEWNEWNEWN" + std::string(original.substr(20));
}

// The OPENIDs of a conversion body ({"from_appid":"…","openid_list":["…",…]}) and its account;
// nothing for a body of another shape. The list's OPENIDs need no escapes, so none is read.
struct ChangeRequest {
  std::string appId;
  std::vector<std::string_view> openIds;
};
std::optional<ChangeRequest> ReadChangeRequest(std::string_view body) {
  constexpr std::string_view kAppIdKey = R"("from_appid":")";
  constexpr std::string_view kListKey = R"("openid_list":[)";
  ChangeRequest request;
  const std::size_t appIdAt = body.find(kAppIdKey);
  const std::size_t listAt = body.find(kListKey);
  if (appIdAt == std::string_view::npos || listAt == std::string_view::npos) return std::nullopt;
  const std::size_t appIdEnd = body.find('"', appIdAt + kAppIdKey.size());
  if (appIdEnd == std::string_view::npos) return std::nullopt;
  request.appId = body.substr(appIdAt + kAppIdKey.size(), appIdEnd - appIdAt - kAppIdKey.size());
  std::size_t at = listAt + kListKey.size();
  while (at < body.size() && body[at] != ']') {
    if (body[at] == ',') ++at;
    if (at >= body.size() || body[at] != '"') return std::nullopt;
    const std::size_t end = body.find('"', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view id = body.substr(at + 1, end - at - 1);
    if (id.find('\\') != std::string_view::npos) return std::nullopt;
    request.openIds.push_back(id);
    at = end + 1;
  }
  if (at >= body.size()) return std::nullopt;
  return request;
}

// The platform's reply to one conversion call, in the platform's shape.
std::string ConversionAnswer(std::string_view target, std::string_view body) {
  const std::string tokenQuery = "?access_token=" + std::string(kToken);
  if (target != std::string(kPath) + tokenQuery) {
    return R"({"errcode":40001,"errmsg":"invalid credential"})";
  }
  const std::optional<ChangeRequest> request = ReadChangeRequest(body);
  if (!request) return R"({"errcode":47001,"errmsg":"data format error"})";
  if (request->appId != kAppId) return R"({"errcode":63178,"errmsg":"appid wrong"})";
  if (request->openIds.empty()) return R"({"errcode":63182,"errmsg":"openid_list empty"})";
  if (request->openIds.size() > 100) {
    return R"({"errcode":40032,"errmsg":"invalid openid list size"})";
  }
  std::string reply = R"({"errcode":0,"errmsg":"ok","result_list":[)";
  for (std::size_t i = 0; i < request->openIds.size(); ++i) {
    if (i != 0) reply += ',';
    const std::string_view original = request->openIds[i];
    const std::string mapped = NewOpenIdOf(original);
    reply += R"({"ori_openid":")";
    reply += original;
    reply += mapped.empty() ? R"(","err_msg":"ori_openid error"})"
                            : R"(","new_openid":")" + mapped + R"(","err_msg":"ok"})";
  }
  reply += "]}";
  return reply;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The platform's conversion call on 127.0.0.1 (a port of its own), HTTP/1.1 with keep-alive, a
// thread for each connection. A request it cannot read gets 400 and its connection is closed;
// anything but POST to the conversion path gets 404.
class ConversionServer {
 public:
  ConversionServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~ConversionServer() {
    closesocket(listener_);  // ends the wait in accept
    if (acceptor_.joinable()) acceptor_.join();
    {
      // Idle keep-alive connections end their reads.
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const SOCKET client : clients_) shutdown(client, SD_BOTH);
    }
    for (std::thread& thread : threads_) thread.join();
    WSACleanup();
  }
  ConversionServer(const ConversionServer&) = delete;
  ConversionServer& operator=(const ConversionServer&) = delete;

  int Port() const { return port_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  long long Calls() const { return calls_.load(); }

  // Where the time of the requests went since the last call, seen from here: the client's part
  // (from a reply sent to the next request's header lines in, on the same connection), the body
  // following its header lines, and the answer.
  struct Times {
    long long requests = 0;
    double client = 0, bodyAfterHead = 0, answer = 0;  // seconds
  };
  Times TakeTimes() {
    const std::lock_guard lock(mutex_);
    ++generation_;
    return std::exchange(times_, {});
  }

 private:
  void Accept() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      // A reply in one piece, sent at once: no wait for the client's acknowledgement.
      const BOOL noDelay = TRUE;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        closesocket(client);
        return;
      }
      clients_.push_back(client);
      threads_.emplace_back([this, client] {
        Serve(client);
        closesocket(client);
      });
    }
  }

  // Requests of one connection, in order, until the client closes it or a request is bad.
  void Serve(SOCKET client) {
    std::string in;
    char buffer[16 * 1024];
    const auto receive = [&] {
      const int n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      in.append(buffer, static_cast<std::size_t>(n));
      return true;
    };
    // The last reply on this connection, and in which measurement it went out.
    std::optional<Clock::time_point> replied;
    unsigned repliedIn = 0;
    for (;;) {
      std::size_t headEnd;
      while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        if (in.size() > kMaxHead || !receive()) return;
      }
      const Clock::time_point headIn = Clock::now();
      const std::string_view head(in.data(), headEnd);
      std::optional<std::size_t> length;
      bool close = false, chunked = false;
      std::size_t lineStart = head.find("\r\n");
      const std::string_view requestLine = head.substr(0, lineStart);
      while (lineStart != std::string_view::npos) {
        lineStart += 2;
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        if (StartsWithNoCase(line, "content-length:")) {
          length = std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
        } else if (StartsWithNoCase(line, "transfer-encoding:")) {
          chunked = true;  // not read here
        } else if (StartsWithNoCase(line, "connection:") &&
                   line.find("close") != std::string_view::npos) {
          close = true;
        }
        lineStart = lineEnd;
      }
      const std::size_t firstSpace = requestLine.find(' ');
      const std::size_t lastSpace = requestLine.rfind(' ');
      if (firstSpace == std::string_view::npos || lastSpace <= firstSpace ||
          (length && *length > kMaxBody) || chunked) {
        Send(client, "400 Bad Request", R"({"errcode":-1,"errmsg":"bad request"})", true);
        return;
      }
      const std::size_t bodyStart = headEnd + 4;
      const std::size_t bodySize = length.value_or(0);
      while (in.size() < bodyStart + bodySize) {
        if (!receive()) return;
      }
      const Clock::time_point bodyIn = Clock::now();
      const std::string method(requestLine.substr(0, firstSpace));
      const std::string target(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
      const std::string_view body(in.data() + bodyStart, bodySize);
      const bool ours = method == "POST" && target.starts_with(std::string(kPath) + "?");
      ++calls_;
      if (!Send(client, ours ? "200 OK" : "404 Not Found",
                ours ? ConversionAnswer(target, body) : std::string(R"({"errcode":-1})"), close) ||
          close) {
        return;
      }
      in.erase(0, bodyStart + bodySize);
      const Clock::time_point answered = Clock::now();
      {
        const std::lock_guard lock(mutex_);
        const auto seconds = [](Clock::duration d) {
          return std::chrono::duration<double>(d).count();
        };
        ++times_.requests;
        if (replied && repliedIn == generation_) times_.client += seconds(headIn - *replied);
        times_.bodyAfterHead += seconds(bodyIn - headIn);
        times_.answer += seconds(answered - bodyIn);
        repliedIn = generation_;
      }
      replied = answered;
    }
  }

  static bool Send(SOCKET client, const char* status, const std::string& body, bool close) {
    std::string out = "HTTP/1.1 " + std::string(status) +
                      "\r\nContent-Type: application/json; encoding=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + (close ? "\r\nConnection: close" : "") +
                      "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < out.size();) {
      const int n = send(client, out.data() + sent, static_cast<int>(out.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<SOCKET> clients_;
  std::vector<std::thread> threads_;
  std::atomic<long long> calls_{0};
  Times times_;
  unsigned generation_ = 0;  // counted up by TakeTimes
};

// Handles the window's messages for up to `limit` until `done` holds, as its message loop would;
// whether it came to hold.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// The replies of one batch written into `rows`, as the run writes them into the list.
bool WriteReply(ConversionReplyReader& reader, std::string_view reply,
                const std::vector<Text>& openIds, int firstRow, RowStore& rows) {
  const ConversionReply read = reader.Read(reply);
  if (read.wholeCall) return false;
  for (std::size_t i = 0; i < openIds.size(); ++i) {
    const CallOutcome& outcome = read.OutcomeFor(openIds[i], i);
    if (outcome.kind != Outcome::Succeeded) return false;
    rows.SetCellText(firstRow + static_cast<int>(i), ColumnNewOpenId, outcome.newOpenId);
  }
  return true;
}

std::wstring Wide(std::string_view ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

// One synchronous WinHTTP session and connection; per request a request handle, the body sent,
// the response received and read whole. The header lines are the ones the program sends.
class RawWinHttp {
 public:
  RawWinHttp(int port, const std::string& url)
      : session_(WinHttpOpen(Wide(kDefaultAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
        connection_(session_ != nullptr ? WinHttpConnect(session_, L"127.0.0.1",
                                                         static_cast<INTERNET_PORT>(port), 0)
                                        : nullptr),
        path_(Wide(url.substr(url.find(kPath)))),
        headers_(Wide("Accept: */*\r\nReferer: " + url +
                      "\r\nAccept-Language: zh-cn\r\nContent-Type: "
                      "application/x-www-form-urlencoded")) {}
  ~RawWinHttp() {
    if (connection_ != nullptr) WinHttpCloseHandle(connection_);
    if (session_ != nullptr) WinHttpCloseHandle(session_);
  }
  RawWinHttp(const RawWinHttp&) = delete;
  RawWinHttp& operator=(const RawWinHttp&) = delete;

  // The reply body, or false when the exchange failed.
  bool Post(const std::string& body, std::string& reply) {
    reply.clear();
    if (connection_ == nullptr) return false;
    const HINTERNET request =
        WinHttpOpenRequest(connection_, L"POST", path_.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    if (request == nullptr) return false;
    const auto size = static_cast<DWORD>(body.size());
    bool ok = WinHttpSendRequest(request, headers_.c_str(), static_cast<DWORD>(headers_.size()),
                                 const_cast<char*>(body.data()), size, size, 0) &&
              WinHttpReceiveResponse(request, nullptr);
    for (DWORD read = 0; ok; reply.append(buffer_, read)) {
      ok = WinHttpReadData(request, buffer_, sizeof buffer_, &read);
      if (read == 0) break;
    }
    WinHttpCloseHandle(request);
    return ok;
  }

 private:
  HINTERNET session_;
  HINTERNET connection_;
  std::wstring path_;
  std::wstring headers_;
  char buffer_[64 * 1024];
};

// The core's window interface over a row store, as both windows have it, with nothing to show:
// its thread only runs what a run hands over.
class BareWindow final : public RowStoreWindowPort {
 public:
  Text EditText(EditBox box) const override { return edits_[static_cast<std::size_t>(box)]; }
  void SetEditText(EditBox box, const Text& text) override {
    edits_[static_cast<std::size_t>(box)] = text;
  }
  void ShowMessage(const Text&) override {}
  void ShowStatus(const Text&, StatusTone tone) override { error_ = tone == StatusTone::Error; }
  void ShowProgress(const Text&, long long, long long) override { error_ = false; }
  std::optional<SaveChoice> AskSaveFileName() override { return std::nullopt; }
  void PostToWindow(std::function<void()> task) override {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_one();
  }
  void SetRunning(RunKind, bool) override {}
  void FollowRow(int) override {}
  bool StatusIsError() const { return error_; }

  // Runs the tasks handed over until `done` holds with none queued; false after `limit`.
  template <typename Done>
  bool RunTasksUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!tasks_.empty()) {
        const std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      if (done()) return true;
      if (Clock::now() >= end) return false;
      posted_.wait_until(lock, end, [&] { return !tasks_.empty(); });
    }
  }

 protected:
  void RowsReplaced(const std::function<void()>& change) override { ChangeRows(change); }
  void RowAppended(int, const std::function<void()>& change) override { ChangeRows(change); }

 private:
  std::array<Text, 3> edits_;
  bool error_ = false;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// CPU time used so far, in seconds: by the process, and by the calling thread (the window's).
struct CpuTimes {
  double process = 0, thread = 0;
};
CpuTimes CpuNow() {
  const auto seconds = [](const FILETIME& kernel, const FILETIME& user) {
    const auto ticks = [](const FILETIME& t) {
      return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                 t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1e7;
  };
  FILETIME created, exited, kernel, user;
  CpuTimes now;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    now.process = seconds(kernel, user);
  }
  if (GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) {
    now.thread = seconds(kernel, user);
  }
  return now;
}

struct Batches {
  std::vector<std::string_view> originals;
  std::vector<std::vector<Text>> openIds;  // 100 a batch, in row order
  std::vector<std::string> bodies;
};

bool AllConverted(const RowStore& rows, const std::vector<std::string_view>& originals) {
  for (int row = 0; row < rows.RowCount(); ++row) {
    if (rows.NewOpenIdView(row) != NewOpenIdOf(originals[static_cast<std::size_t>(row)])) {
      return false;
    }
  }
  return rows.RowCount() == static_cast<int>(originals.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100'000;
  constexpr int kRounds = 3;
  const std::string listFile = bench::OpenIdListFile(rows);
  Batches batches;
  for (std::size_t at = 0; at < listFile.size(); at += 30) {
    batches.originals.push_back(std::string_view(listFile).substr(at, 28));
  }
  for (std::size_t first = 0; first < batches.originals.size(); first += 100) {
    const std::size_t end = std::min(first + 100, batches.originals.size());
    batches.openIds.emplace_back(batches.originals.begin() + static_cast<long>(first),
                                 batches.originals.begin() + static_cast<long>(end));
    batches.bodies.push_back(BatchChangeOpenIdBody(kAppId, batches.openIds.back()));
  }
  const int requests = static_cast<int>(batches.bodies.size());

  ConversionServer server;
  if (server.Port() == 0) {
    std::printf("the loopback server did not start\n");
    return 1;
  }
  const std::string url = ChangeOpenIdUrl(server.Base(), kToken);

  WindowState state;
  // No dialog may wait for an answer.
  WindowDialogs dialogs{[](const std::wstring&) {}, [] { return std::optional<SaveChoice>(); },
                        [](const std::wstring&) { return true; }, [] {}};
  WorkflowConfig config;
  config.apiBase = server.Base();
  MainWindow window(state, config, dialogs);
  window.Show(SW_SHOWNOACTIVATE);
  SetWindowTextW(window.Control(ControlId::NewTokenBox), Wide(kToken).c_str());
  SetWindowTextW(window.Control(ControlId::AppIdBox), Wide(kAppId).c_str());
  PumpUntil([] { return false; }, std::chrono::milliseconds(0));

  bool ok = true;
  // The menu's run over a fresh list, until the window has heard that it ended.
  const auto menuRun = [&] {
    window.ReplaceRowViews(batches.originals);
    PumpUntil([] { return false; }, std::chrono::milliseconds(0));
    const long long callsBefore = server.Calls();
    const auto started = Clock::now();
    window.RunMenuEntry(MenuEntry::BatchConvert);
    if (!PumpUntil([&] { return !window.Running(); }, std::chrono::minutes(5))) {
      window.RunMenuEntry(MenuEntry::BatchConvert);  // 停止
      PumpUntil([&] { return !window.Running(); }, std::chrono::seconds(10));
      ok = false;
    }
    const std::chrono::duration<double> took = Clock::now() - started;
    {
      const auto lock = window.RowsLock();
      ok &= AllConverted(window.Rows(), batches.originals);
    }
    ok &= server.Calls() - callsBefore == requests && !window.StatusIsError();
    return took.count();
  };

  RowStore store;
  // The same bodies and reader into a row store that no window shows, over `post`.
  const auto loop = [&](auto&& post) {
    store.ReplaceRows(batches.originals);
    ConversionReplyReader reader;
    std::string reply;
    const auto started = Clock::now();
    for (int i = 0; i < requests; ++i) {
      const auto batch = static_cast<std::size_t>(i);
      ok &= post(batches.bodies[batch], reply) &&
            WriteReply(reader, reply, batches.openIds[batch], i * 100, store);
    }
    const std::chrono::duration<double> took = Clock::now() - started;
    ok &= AllConverted(store, batches.originals);
    return took.count();
  };
  // The same run of the core on a window of its own, whose thread only hands over the run's tasks:
  // what the Win32 window adds to the run.
  BareWindow bare;
  WindowState bareState;
  Workflows workflows(bare, bareState, config);
  bare.SetEditText(EditBox::NewToken, Text(kToken));
  bare.SetEditText(EditBox::OriginalAppId, Text(kAppId));
  const auto coreRun = [&] {
    bare.ReplaceRowViews(batches.originals);
    const long long callsBefore = server.Calls();
    const auto started = Clock::now();
    workflows.ConvertEmptyRowsInBatches();
    if (!bare.RunTasksUntil([&] { return !workflows.Running(); }, std::chrono::minutes(5))) {
      workflows.StopRunAndWait();
      ok = false;
    }
    const std::chrono::duration<double> took = Clock::now() - started;
    ok &= AllConverted(bare.Rows(), batches.originals) &&
          server.Calls() - callsBefore == requests && !bare.StatusIsError();
    return took.count();
  };
  const auto rawRun = [&] {
    RawWinHttp raw(server.Port(), url);
    return loop([&](const std::string& body, std::string& reply) { return raw.Post(body, reply); });
  };
  const auto webRequestRun = [&] {
    const CancelSignal cancel;
    WebRequestOptions options;
    options.method = HttpMethod::Post;
    options.cancel = &cancel;
    return loop([&](const std::string& body, std::string& reply) {
      options.bodyText = body;
      const ByteBuffer received = WebRequest(url, options);
      reply.assign(received.begin(), received.end());
      return !reply.empty();
    });
  };

  std::printf("batch-convert %d rows (%d requests of 100), best of %d alternating rounds\n", rows,
              requests, kRounds);
  std::fflush(stdout);
  // Rounds alternate so that load from elsewhere on the machine hits every side alike.
  struct Side {
    const char* name;
    std::function<double()> run;
    double best = 1e30;
    ConversionServer::Times times;  // summed over the rounds
    CpuTimes cpu;                   // summed over the rounds
  };
  std::array<Side, 4> sides{
      Side{"menu", menuRun, 1e30, {}, {}}, Side{"raw WinHTTP", rawRun, 1e30, {}, {}},
      Side{"WebRequest", webRequestRun, 1e30, {}, {}}, Side{"core run", coreRun, 1e30, {}, {}}};
  for (int round = 0; round < kRounds; ++round) {
    std::printf("  round %d:", round + 1);
    for (Side& side : sides) {
      server.TakeTimes();
      const CpuTimes cpuBefore = CpuNow();
      const double seconds = side.run();
      const CpuTimes cpuAfter = CpuNow();
      const ConversionServer::Times times = server.TakeTimes();
      side.cpu.process += cpuAfter.process - cpuBefore.process;
      side.cpu.thread += cpuAfter.thread - cpuBefore.thread;
      side.best = std::min(side.best, seconds);
      side.times.requests += times.requests;
      side.times.client += times.client;
      side.times.bodyAfterHead += times.bodyAfterHead;
      side.times.answer += times.answer;
      std::printf(" %s %.0f rows/s%s", side.name, rows / seconds,
                  &side == &sides.back() ? "" : ",");
    }
    std::printf("%s\n", ok ? "" : " (a wrong result)");
    std::fflush(stdout);
  }
  const double menu = sides[0].best, raw = sides[1].best, web = sides[2].best, core = sides[3].best;
  bench::Report("batch run: menu vs raw WinHTTP + reader", "menu", menu, "raw", raw,
                "rate ratio >= 0.9");
  std::printf(
      "  rate: menu %.0f rows/s, raw WinHTTP %.0f rows/s, rate ratio %.2f (target >= 0.9)\n",
      rows / menu, rows / raw, raw / menu);
  bench::Report("WebRequest (WinHTTP transport) vs raw", "WebRequest", web, "raw", raw, "info");
  bench::Report("the core's run on a bare window vs raw", "core run", core, "raw", raw, "info");
  std::printf("  a request, seen from the server (mean of all rounds):\n");
  for (const Side& side : sides) {
    const double n = static_cast<double>(std::max<long long>(1, side.times.requests));
    std::printf(
        "    %-12s best %.2f ms: client %.2f ms (reply out to next request in), body after its "
        "header lines %.2f ms, answer %.2f ms\n",
        side.name, side.best / requests * 1e3, side.times.client / n * 1e3,
        side.times.bodyAfterHead / n * 1e3, side.times.answer / n * 1e3);
  }
  // Wine's WinHTTP writes a request's header lines and its body apart, and on loopback the body
  // waits for the acknowledgement of the header lines, which the server's end delays: the same
  // ~40 ms for every side. Without that wait, what each side itself costs a request:
  const auto ownTime = [](const Side& side) {
    const double n = static_cast<double>(std::max<long long>(1, side.times.requests));
    return (side.times.client + side.times.answer) / n;
  };
  const double batchRows = static_cast<double>(rows) / requests;
  std::printf(
      "  without the body's wait: menu %.0f rows/s, raw WinHTTP %.0f rows/s, rate ratio %.2f; "
      "core run %.0f rows/s, WebRequest %.0f rows/s\n",
      batchRows / ownTime(sides[0]), batchRows / ownTime(sides[1]),
      ownTime(sides[1]) / ownTime(sides[0]), batchRows / ownTime(sides[3]),
      batchRows / ownTime(sides[2]));
  std::printf("  CPU a request (mean of all rounds), the process and of it the window's thread:\n");
  for (const Side& side : sides) {
    const double n = static_cast<double>(requests) * kRounds;
    std::printf("    %-12s %.2f ms, window's thread %.2f ms\n", side.name,
                side.cpu.process / n * 1e3, side.cpu.thread / n * 1e3);
  }
  // What the window's thread does with what a run hands it: every 200 ms a progress line with its
  // bar and the followed row, every 100 ms the changed rows on screen. Each step is painted.
  const auto drain = [] { PumpUntil([] { return false; }, std::chrono::milliseconds(0)); };
  const auto windowStep = [&](const char* what, auto&& step) {
    constexpr int kSteps = 20;
    drain();
    const CpuTimes before = CpuNow();
    const auto started = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
      step(i);
      drain();
    }
    const std::chrono::duration<double> wall = Clock::now() - started;
    const CpuTimes after = CpuNow();
    std::printf("    %-28s %.1f ms (CPU %.1f ms)\n", what, wall.count() / kSteps * 1e3,
                (after.thread - before.thread) / kSteps * 1e3);
  };
  std::printf("  the window's thread, one step painted:\n");
  windowStep("progress line and bar", [&](int i) {
    window.ShowProgressWithDetail(Text(std::to_string(i)), Text(std::to_string(i)), i, 20);
  });
  windowStep("followed row", [&](int i) { window.FollowRow(rows / 2 + i * 400); });
  const HWND list = window.Control(ControlId::List);
  windowStep("changed rows on screen", [&](int) {
    const int top = ListView_GetTopIndex(list);
    ListView_RedrawItems(list, top, top + ListView_GetCountPerPage(list));
  });
  if (!ok) std::printf("a run gave a wrong result\n");
  return ok ? 0 : 1;
}
