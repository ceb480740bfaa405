#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vendrel::tools {

struct FakePlatformConfig {
  std::string originalToken = "ORIGINAL_TOKEN";
  std::string newToken = "NEW_TOKEN";
  std::string appId = "wx0a1b2c3d4e5f6a7b";
  int followers = 25'000;
  int pageSize = 10'000;                 // the platform's limit per follower-list reply
  std::chrono::milliseconds latency{0};  // added to every reply
  double failingShare = 0;               // share of followers whose conversion the platform rejects
  int failingUserGetPage = 0;            // 1-based page answered with an error; 0: none
};

// One request as the server received it.
struct FakeRequest {
  std::string method, path, query, body;
};

// A loopback server that answers the platform's follower-list and OPENID-conversion requests, with
// a deterministic follower list and a deterministic mapping to new OPENIDs.
class FakePlatform {
 public:
  explicit FakePlatform(FakePlatformConfig config = {});
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Binds to a free port of `host` and serves on a thread; returns the port, or -1.
  int Start(const std::string& host = "127.0.0.1");
  void Stop();
  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const;

  const FakePlatformConfig& Config() const { return config_; }
  // The follower at 0-based `index`, as the follower list gives it (28 bytes).
  const std::string& OriginalOpenId(int index) const;
  // The follower's OPENID under the new account; empty for an OPENID the platform does not know or
  // rejects.
  std::string NewOpenId(std::string_view originalOpenId) const;
  bool ConversionFails(int index) const;

  std::vector<FakeRequest> Requests() const;
  int CountRequests(std::string_view path) const;
  void ClearRequests();

  // The bodies the handlers send; public so tests can check the protocol without a socket.
  std::string UserGetReply(std::string_view token, std::string_view nextOpenId) const;
  std::string ChangeOpenIdReply(std::string_view token, std::string_view body) const;

 private:
  struct Impl;
  FakePlatformConfig config_;
  std::vector<std::string> openIds_;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::vector<FakeRequest> requests_;
};

}  // namespace vendrel::tools
