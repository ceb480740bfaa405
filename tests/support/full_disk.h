#pragma once

// A full disk for this process, without privileges: every write past `bytes` of a file fails
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails rather than ends the process),
// until Free or the end of the scope. Linux only.
#include <sys/resource.h>

#include <csignal>

namespace vendrel::testing {

class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes = 0) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    full_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FullDisk() { Free(); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool Full() const { return full_; }
  void Free() {
    if (!full_) return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
    full_ = false;
  }

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
  bool full_ = false;
};

}  // namespace vendrel::testing
