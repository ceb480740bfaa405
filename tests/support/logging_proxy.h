#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vendrel::test {

// What one request to the proxy looked like.
struct ProxyRecord {
  std::string
      requestLine;  // "POST http://127.0.0.1:5000/x?y HTTP/1.1", "CONNECT 127.0.0.1:5000 HTTP/1.1"
  std::string authorization;  // the Proxy-Authorization value; "" when none came
};

// A loopback HTTP proxy on 127.0.0.1 that logs every request reaching it. Absolute-form requests
// are passed on to their server with "Connection: close" (so each one arrives on a connection of
// its own and is logged); CONNECT opens a tunnel for https. Only targets on 127.0.0.1 or localhost
// are reached; any other gets 502.
class LoggingProxy {
 public:
  struct Options {
    bool refuse = false;  // every connection is closed unanswered
    // When set, a request whose Proxy-Authorization differs gets 407 with this challenge.
    std::string requiredAuthorization;
    std::string challenge = "Basic realm=\"test\"";
  };
  LoggingProxy() : LoggingProxy(Options{}) {}
  explicit LoggingProxy(Options options);
  ~LoggingProxy();
  LoggingProxy(const LoggingProxy&) = delete;
  LoggingProxy& operator=(const LoggingProxy&) = delete;

  int port() const { return port_; }
  std::string Address() const;  // "127.0.0.1:port"
  std::vector<ProxyRecord> Records() const;
  void ClearRecords();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Serve();
  void Handle(int client);

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::unique_ptr<Connection>> connections_;  // the accepting thread's only
  mutable std::mutex mutex_;
  std::vector<ProxyRecord> records_;
};

}  // namespace vendrel::test
