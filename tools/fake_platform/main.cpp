// fake_platform: serves the platform's follower-list and OPENID-conversion requests on loopback, so
// the whole migration can be tried and measured without an account.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/fake_platform/fake_platform.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void Usage() {
  std::fprintf(stderr,
               "usage: fake_platform [--followers N] [--original-token T] [--new-token T]\n"
               "                     [--appid A] [--latency-ms MS] [--fail-share F]\n"
               "                     [--page-size N] [--fail-page N]\n");
}

}  // namespace

int main(int argc, char** argv) {
  vendrel::tools::FakePlatformConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* value = argv[++i];
    if (flag == "--followers") {
      config.followers = std::atoi(value);
    } else if (flag == "--original-token") {
      config.originalToken = value;
    } else if (flag == "--new-token") {
      config.newToken = value;
    } else if (flag == "--appid") {
      config.appId = value;
    } else if (flag == "--latency-ms") {
      config.latency = std::chrono::milliseconds(std::atoi(value));
    } else if (flag == "--fail-share") {
      config.failingShare = std::atof(value);
    } else if (flag == "--page-size") {
      config.pageSize = std::atoi(value);
    } else if (flag == "--fail-page") {
      config.failingUserGetPage = std::atoi(value);
    } else {
      Usage();
      return 2;
    }
  }
  vendrel::tools::FakePlatform platform(config);
  if (platform.Start() < 0) {
    std::fprintf(stderr, "fake_platform: could not bind to 127.0.0.1\n");
    return 1;
  }
  std::printf("%s\n", platform.BaseUrl().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { stopRequested = 1; });
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  platform.Stop();
  return 0;
}
