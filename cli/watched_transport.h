#pragma once

#include <mutex>
#include <string>

#include "http/http_transport.h"

namespace vendrel::cli {

// What the platform last said, for the exit code: the transport under the runs, passing every
// exchange through and noting its errcode, or that no reply came. A scheduler needs to know why a
// run stopped; the runs themselves tell the operator in words.
class WatchedTransport final : public HttpTransport {
 public:
  explicit WatchedTransport(HttpTransport& inner) : inner_(inner) {}
  ExchangeResult Exchange(const PreparedRequest& request) override;

  struct Last {
    long long errcode = 0;  // of the last reply; 0 for a reply without an error
    std::string errmsg;     // its errmsg, UTF-8
    bool noReply = false;   // the last exchange brought no reply (refused, unresolved, timed out)
    int noReplyInARow = 0;  // exchanges without a reply since the last reply
    long long exchanges = 0;
  };
  Last LastSaid() const;

 private:
  HttpTransport& inner_;
  mutable std::mutex mutex_;
  Last last_;
};

// The errcode at the start of a platform reply, or 0 when it names none (a reply's own data holds
// no "errcode" member before it).
long long LeadingErrcode(std::string_view reply);

}  // namespace vendrel::cli
