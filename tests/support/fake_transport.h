#pragma once

#include <utility>
#include <vector>

#include "http/http_transport.h"

namespace vendrel::test {

// Records every prepared request and answers with a result set by the test.
class FakeTransport final : public HttpTransport {
 public:
  ExchangeResult Exchange(const PreparedRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  ExchangeResult answer;
  std::vector<PreparedRequest> requests;
};

// Passes exchanges on and keeps the last failure reason, which WebRequest itself does not return.
class FailureSpy final : public HttpTransport {
 public:
  explicit FailureSpy(HttpTransport& inner) : inner_(inner) {}
  ExchangeResult Exchange(const PreparedRequest& request) override {
    ExchangeResult result = inner_.Exchange(request);
    last = result.failure;
    return result;
  }
  TransportFailure last = TransportFailure::kNone;

 private:
  HttpTransport& inner_;
};

}  // namespace vendrel::test
