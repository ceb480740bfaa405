#include "tests/support/windows_transport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/transport_wire.h"

extern char** environ;

namespace vendrel::test {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadExactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

WindowsTransport::WindowsTransport(const WindowsTransportSettings& settings) {
  const char* host = std::getenv("VENDREL_WINHTTP_HOST");
  if (host == nullptr) return;
  std::vector<std::string> args = {
      VENDREL_WINE_RUNNER, host,
      "--connect-ms",      std::to_string(settings.connectTimeout.count()),
      "--idle-s",          std::to_string(settings.idleTimeout.count()),
      "--max-redirects",   std::to_string(settings.maxRedirects),
  };
  const WindowsProxySettings& proxy = settings.systemProxy;
  if (proxy.autoDetect) args.push_back("--auto-detect");
  const auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    args.push_back(name);
    args.push_back(value);
  };
  add("--proxy-script", proxy.proxyScriptUrl);
  add("--proxy", proxy.proxy);
  add("--bypass", proxy.bypass);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toHost_ = in[1];
  fromHost_ = out[0];
  if (spawned != 0) process_ = -1;
}

WindowsTransport::~WindowsTransport() {
  if (toHost_ >= 0) ::close(toHost_);  // the host ends at the end of its input
  if (process_ > 0) {
    int status = 0;
    for (int waited = 0; ::waitpid(process_, &status, WNOHANG) == 0; ++waited) {
      if (waited == 1000) {
        ::kill(process_, SIGKILL);
        ::waitpid(process_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (fromHost_ >= 0) ::close(fromHost_);
}

ExchangeResult WindowsTransport::Exchange(const PreparedRequest& request) {
  const std::lock_guard lock(mutex_);
  ExchangeResult result;
  result.failure = TransportFailure::kOther;
  if (process_ <= 0 || !WriteAll(toHost_, wire::EncodeRequest(request))) return result;
  std::string fields;
  const auto read = [this](char* data, std::size_t size) {
    return ReadExactly(fromHost_, data, size);
  };
  if (!wire::ReadMessage(read, fields)) return result;
  ExchangeResult decoded;
  if (!wire::DecodeResult(fields, decoded)) return result;
  return decoded;
}

}  // namespace vendrel::test
