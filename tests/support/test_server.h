#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vendrel::test {

// What the server saw of one request. Header lines come as the server library keeps them: sorted
// by name, repeated names in arrival order. RawServer sees the exact bytes on the wire.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // after "?", as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;                                 // the client's port: one per connection
  std::string Header(const std::string& name) const;  // first value, case ignored; "" if none
  size_t HeaderCount(const std::string& name) const;
  bool HasHeader(const std::string& name) const { return HeaderCount(name) > 0; }
};

// A self-signed CA and certificates signed by it: for 127.0.0.1, and for another host, made once
// per process in a temporary folder (removed at exit) with the openssl command.
struct TlsFiles {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  // Signed by the same CA for another host name (other.example): a server that is not 127.0.0.1.
  std::string otherHostCertFile;
  std::string otherHostKeyFile;
};
const TlsFiles& TestCertificates();

// A server certificate, its key and the host name it is for.
struct TlsIdentity {
  std::string certFile;
  std::string keyFile;
  std::string host;
};

// A certificate for "localhost" signed by a CA in the system's trust store, for the transport
// that can only use that store (WinHTTP). scripts/test.sh makes it and puts its CA into the store
// (the CA's key is destroyed at once, so the CA can sign nothing else); the folder is named by
// VENDREL_TRUSTED_TLS_DIR. Null when that is not set.
const TlsIdentity* SystemTrustedIdentity();

// A loopback HTTP or HTTPS server on 127.0.0.1 and a port the OS picks. Every request is recorded,
// then answered by the handler registered for its path (any method), or with 404. An HTTPS server
// shows the test CA's certificate for 127.0.0.1 and localhost, or the given identity.
class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  enum class Scheme { kHttp, kHttps };

  explicit TestServer(Scheme scheme = Scheme::kHttp, const TlsIdentity* identity = nullptr);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:port" or "https://127.0.0.1:port" (the identity's host instead when given).
  std::string BaseUrl() const;
  void On(const std::string& path, Handler handler);

  std::vector<RecordedRequest> Requests() const;
  size_t ConnectionCount() const;
  void ClearRecords();

  // Canned answers.
  static Handler Reply(std::string body,
                       std::vector<std::pair<std::string, std::string>> headers = {},
                       int status = 200);
  static Handler Redirect(std::string location, int status = 302);
  static Handler Delayed(std::chrono::milliseconds delay, Handler then);
  // Announces `announced` body bytes, sends `sent` of them, then drops the connection.
  static Handler CutBody(size_t announced, size_t sent);
  // Sends `bytes` body bytes in 64 KiB pieces, with a Content-Length or chunked; stops early when
  // the client goes away.
  static Handler Stream(size_t bytes, bool chunked);
  // Holds the request without answering until the server stops.
  Handler Silence();

 private:
  void Dispatch(const httplib::Request& request, httplib::Response& response);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<RecordedRequest> records_;
};

// A listening TCP socket on 127.0.0.1 and a port the OS picks (into `port`); throws when none can
// be had.
int ListenOnLoopback(int& port);

// How RawServer sends its reply: the bytes from `from` on one at a time, `interval` apart.
struct Drip {
  size_t from = 0;
  std::chrono::milliseconds interval{0};  // zero: the whole reply at once
};

// A one-connection-at-a-time plain HTTP server that records each request's exact bytes (request
// line, header lines in order, body) and answers every request with `reply`, then closes the
// connection, or resets it (TCP RST) with `reset`. A dripped reply goes on until the client
// leaves or the server stops.
class RawServer {
 public:
  explicit RawServer(
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
      bool reset = false, Drip drip = {});
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string BaseUrl() const;
  std::vector<std::string> Requests() const;  // request head up to and including "\r\n\r\n" + body
  size_t BytesSent() const { return sent_; }  // of the reply, over all connections

 private:
  void Serve();
  void Send(int connection);

  std::string reply_;
  bool reset_ = false;
  Drip drip_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> sent_{0};
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace vendrel::test
