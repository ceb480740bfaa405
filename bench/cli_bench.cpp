// vendrel-cli convert on 1,000,000 rows against the fake platform on loopback, the whole command
// as a scheduler starts it (the list read back from the data folder, 10,000 requests, the list
// kept), against a raw libcurl loop sending the same bodies and reading each reply with the same
// JSON engine, on the same server in the same run; and the command's peak memory against the
// window's (offscreen) converting the same list from the same data folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/raw_loop.h"
#include "bench/timing_and_report.h"
#include "core/platform/platform_api.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_platform/fake_platform.h"

extern char** environ;

using namespace vendrel;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 1'000'000;

struct Child {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
};

// Runs `args` with `env` added to this environment; its wall time and peak resident memory (as
// last read: the sampling may miss the very end).
Child Run(std::vector<std::string> args, const std::vector<std::string>& env) {
  std::vector<std::string> environment(env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  Child child;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) return child;
  posix_spawn_file_actions_destroy(&files);
  // The child's own peak, read while it runs: the rusage of a spawned child counts the parent's
  // memory at the spawn, which here holds the platform's million followers and the raw bodies.
  const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    std::ifstream file(statusFile);
    for (std::string name; file >> name;) {
      if (name == "VmHWM:") {
        long kb = 0;
        file >> kb;
        child.peakKb = std::max(child.peakKb, kb);
        break;
      }
      file.ignore(1 << 10, '\n');
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return child;
}

// A fresh copy of the imported list's data folder, every new OPENID empty.
fs::path FreshFolder(const fs::path& imported, const fs::path& where) {
  fs::remove_all(where);
  fs::copy(imported, where, fs::copy_options::recursive);
  fs::remove(where / "lock");
  return where;
}

}  // namespace

int main() {
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.recordRequests = false;
  tools::FakePlatform platform(config);
  if (platform.Start() < 0) return 1;
  testing::TempDir dir;
  std::string list;
  list.reserve(static_cast<std::size_t>(kRows) * 30);
  for (int i = 0; i < kRows; ++i) list += platform.OriginalOpenId(i) + "\r\n";
  testing::WriteBytes(dir / "followers.txt", list);
  const fs::path imported = dir / "imported";
  bool ok = Run({VENDREL_CLI, "-q", "--data-dir", imported.string(), "import",
                 (dir / "followers.txt").string()},
                {})
                .ok;

  std::vector<std::string> bodies;
  for (int first = 0; first < kRows; first += 100) {
    std::vector<Text> ids;
    for (int row = first; row < first + 100; ++row) ids.push_back(platform.OriginalOpenId(row));
    bodies.push_back(BatchChangeOpenIdBody(config.appId, ids));
  }
  const std::string url = ChangeOpenIdUrl(platform.BaseUrl(), config.newToken);
  const std::vector<std::string> token{"VENDREL_NEW_TOKEN=" + config.newToken};

  double cli = 1e30, raw = 1e30;
  long cliPeakKb = 0;
  for (int round = 0; round < 3; ++round) {
    const fs::path data = FreshFolder(imported, dir / "run");
    const Child run = Run({VENDREL_CLI, "-q", "--api-base", platform.BaseUrl(), "--data-dir",
                           data.string(), "--appid", config.appId, "convert"},
                          token);
    ok &= run.ok;
    cli = std::min(cli, run.seconds);
    cliPeakKb = std::max(cliPeakKb, run.peakKb);
    raw = std::min(raw, bench::BestSeconds(1, [&] { ok &= bench::PostEachAndRead(url, bodies); }));
  }
  bench::Report("vendrel-cli convert 1,000,000 rows vs raw curl + JSON", "cli", cli, "raw", raw,
                "rate ratio >= 0.95");
  std::printf("  rate: cli %.0f rows/s, raw %.0f rows/s, rate ratio %.2f (target >= 0.95)\n",
              kRows / cli, kRows / raw, raw / cli);

#ifdef VENDREL_WINDOW_CHILD
  // The window over the same list: the same data folder, its batch entry, then it quits.
  const fs::path data = FreshFolder(imported, dir / "window");
  const Child window =
      Run({VENDREL_WINDOW_CHILD, "--api-base", platform.BaseUrl(), "--data", data.string(),
           "--new-token", config.newToken, "--appid", config.appId, "--step", "batch"},
          {"QT_QPA_PLATFORM=offscreen"});
  ok &= window.ok;
  std::printf(
      "  peak memory converting the same list: cli %.1f MB, window %.1f MB, ratio %.2f "
      "(the window's time %.2f s)\n",
      static_cast<double>(cliPeakKb) / 1024, static_cast<double>(window.peakKb) / 1024,
      static_cast<double>(cliPeakKb) / static_cast<double>(window.peakKb), window.seconds);
#else
  std::printf("  peak memory converting the list: cli %.1f MB\n",
              static_cast<double>(cliPeakKb) / 1024);
#endif
  if (!ok) std::printf("FAILED: a run or an exchange failed\n");
  return ok ? 0 : 1;
}
