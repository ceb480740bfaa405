// Vendrel ended without warning (SIGKILL on Linux, TerminateProcess under Wine) at random moments
// of a fetch, a batch run, a button run and an import, against the fake platform: at the next
// start the list holds every row and every new OPENID answered more than a second before the
// kill, nothing the platform did not answer, and a batch run then completes it. Also the ends
// that warn: SIGTERM, and the end of the session under Wine; and no secret in the data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/logging_proxy.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_platform/fake_platform.h"

extern char** environ;

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr int kFollowers = 2'000;

// The child to run: the Linux program, or with VENDREL_KILL_CHILD_EXE a Windows one under Wine.
struct Child {
  const char* exe = std::getenv("VENDREL_KILL_CHILD_EXE");
  bool Windows() const { return exe != nullptr && *exe != '\0'; }
  // A path as the child takes it.
  std::string Path(const fs::path& path) const {
    if (!Windows()) return path.string();
    std::string windows = "Z:" + path.string();
    for (char& c : windows) c = c == '/' ? '\\' : c;
    return windows;
  }
};

// A file's lines, without their CR LF.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < content.size();) {
    std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// One row of an export of all data: original and new OPENID.
using Rows = std::vector<std::pair<std::string, std::string>>;
Rows ReadExport(const fs::path& file) {
  Rows rows;
  for (const std::string& line : Lines(ReadBytes(file))) {
    const std::size_t bar = line.find('|');
    rows.emplace_back(line.substr(0, bar), bar == std::string::npos ? "" : line.substr(bar + 1));
  }
  return rows;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::FakePlatformConfig config;
    config.followers = kFollowers;
    config.pageSize = 500;
    // Slow enough that runs last seconds, and most kills fall inside one.
    config.latency = std::chrono::milliseconds(150);
    config.recordRequests = false;
    config.tags = 10;
    config.remarks = 300;
    config.blacklisted = 20;  // the blacklist read first, its pages kept as they come
    config.unionIds = true;
    config.tagOne = 30;
    config.unfollowed = 50;
    config.onReply = [this](std::string_view path, std::string_view reply) {
      Answered(path, reply);
    };
    platform = std::make_unique<tools::FakePlatform>(config);
    ASSERT_GT(platform->Start(), 0);
    std::string followers;
    for (int i = 0; i < kFollowers; ++i) followers += platform->OriginalOpenId(i) + "\r\n";
    WriteBytes(dir / "followers.txt", followers);
  }

  // What the platform answered, and when.
  void Answered(std::string_view path, std::string_view reply) {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex);
    if (path == "/cgi-bin/user/get" && reply.find("\"count\":0") != std::string_view::npos) {
      fetchEnded = now;
    }
    if (path == "/cgi-bin/user/info/batchget") {
      static const std::regex follower(R"re("openid":"([^"]+)")re");
      for (std::cregex_iterator it(reply.data(), reply.data() + reply.size(), follower), end;
           it != end; ++it) {
        tagsAnswered.emplace((*it)[1].str(), now);
        ++tagsAsked[(*it)[1].str()];
      }
    }
    if (path != "/cgi-bin/changeopenid") return;
    static const std::regex pair(R"re("ori_openid":"([^"]+)","new_openid":"([^"]+)")re");
    for (std::cregex_iterator it(reply.data(), reply.data() + reply.size(), pair), end; it != end;
         ++it) {
      answered.emplace((*it)[1].str(), now);
    }
  }

  // Runs the child with `steps`; it dies `dieAfterMs` after the last one starts (-1: it ends by
  // itself). Its exit status.
  int Run(const fs::path& data, const std::vector<std::string>& steps, int dieAfterMs = -1,
          bool stay = false, std::function<void(pid_t)> whileRunning = {}) {
    std::vector<std::string> args;
    if (child.Windows()) {
      args = {VENDREL_WINE_RUNNER, child.exe};
    } else {
      args = {VENDREL_KILL_CHILD};
    }
    const auto add = [&](std::string name, std::string value) {
      args.push_back(std::move(name));
      args.push_back(std::move(value));
    };
    add("--api-base", platform->BaseUrl());
    add("--data", child.Path(data));
    add("--original-token", platform->Config().originalToken);
    add("--new-token", platform->Config().newToken);
    add("--appid", platform->Config().appId);
    add("--die-after", std::to_string(dieAfterMs));
    add("--note", child.Path(dir / "killed-at"));
    add("--stay", stay ? "1" : "0");
    for (const std::string& step : steps) add("--step", step);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Through a pipe: a child whose disk is full could write no file.
    int said[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureStderr && ::pipe2(said, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, said[1], 2);
    }
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (said[1] >= 0) ::close(said[1]);
    if (spawned != 0) return -1;
    std::thread reader;
    if (said[0] >= 0) {
      childSaid.clear();
      reader = std::thread([&, fd = said[0]] {
        char bytes[4096];
        for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0;) childSaid.append(bytes, n);
        ::close(fd);
      });
    }
    struct Joined {
      std::thread& thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } joined{reader};
    if (whileRunning) whileRunning(pid);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "the child did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }

  Clock::time_point KilledAt() {
    const std::string note = ReadBytes(dir / "killed-at");
    fs::remove(dir / "killed-at");
    return Clock::time_point(std::chrono::milliseconds(std::atoll(note.c_str())));
  }

  // The list at the next start, as an export of all data shows it; then the same after a batch
  // run, which must hold the platform's whole mapping.
  Rows RestartAndComplete(const fs::path& data) {
    Run(data, {"export=" + child.Path(dir / "restored"), "batch",
               "export=" + child.Path(dir / "completed")});
    const Rows restored = ReadExport(dir / "restored.txt");
    const Rows completed = ReadExport(dir / "completed.txt");
    EXPECT_EQ(completed.size(), restored.size());
    for (std::size_t i = 0; i < completed.size() && i < restored.size(); ++i) {
      EXPECT_EQ(completed[i].first, restored[i].first);
      EXPECT_EQ(completed[i].second, platform->NewOpenId(completed[i].first)) << "row " << i;
    }
    return restored;
  }

  // Every new OPENID in `rows` is the platform's, and every one answered a second before `killed`
  // is there.
  void ExpectAnsweredKept(const Rows& rows, Clock::time_point killed) {
    const std::lock_guard lock(mutex);
    int kept = 0, required = 0;
    for (const auto& [original, newOpenId] : rows) {
      const auto it = answered.find(original);
      if (!newOpenId.empty()) {
        ++kept;
        EXPECT_EQ(newOpenId, platform->NewOpenId(original));
        EXPECT_NE(it, answered.end()) << "a new OPENID the platform never answered";
      }
      if (it != answered.end() && it->second < killed - std::chrono::seconds(1)) {
        ++required;
        EXPECT_FALSE(newOpenId.empty()) << original << " answered well before the kill, lost";
      }
    }
    std::printf("  kept %d new OPENIDs, %d of them answered over a second before the kill\n", kept,
                required);
  }

  bool IsFollowerList(const Rows& rows) {
    if (rows.size() != kFollowers) return false;
    for (int i = 0; i < kFollowers; ++i) {
      if (rows[static_cast<std::size_t>(i)].first != platform->OriginalOpenId(i)) return false;
    }
    return true;
  }

  int Trials(int onLinux, int underWine) const { return child.Windows() ? underWine : onLinux; }

  Child child;
  TempDir dir;
  bool captureStderr = false;  // the child's stderr into childSaid, not the test's own
  std::string childSaid;
  std::unique_ptr<tools::FakePlatform> platform;
  std::mutex mutex;
  std::map<std::string, Clock::time_point> answered;  // by original OPENID
  // Tags and remarks: when each follower was first answered, and how often.
  std::map<std::string, Clock::time_point> tagsAnswered;
  std::map<std::string, int> tagsAsked;
  std::optional<Clock::time_point> fetchEnded;
  std::mt19937 random{20261214};
};

TEST_F(KillTest, KilledDuringAFetchKeepsTheListBeforeOrTheWholeNewOne) {
  for (int trial = 0; trial < Trials(5, 2); ++trial) {
    const fs::path data = dir / ("fetch" + std::to_string(trial));
    fetchEnded.reset();
    const int ms = std::uniform_int_distribution(0, 1200)(random);
    SCOPED_TRACE("killed " + std::to_string(ms) + " ms into the fetch");
    Run(data, {"fetch"}, ms);
    const Clock::time_point killed = KilledAt();
    const Rows rows = RestartAndComplete(data);
    // The fetched list reaches the disk whole, or the list stays as it was (none).
    EXPECT_TRUE(rows.empty() || IsFollowerList(rows)) << rows.size() << " rows";
    if (fetchEnded && *fetchEnded < killed - std::chrono::seconds(1)) {
      EXPECT_FALSE(rows.empty());
    }
  }
}

TEST_F(KillTest, KilledDuringConversionRunsKeepsWhatThePlatformAnswered) {
  struct Case {
    const char* step;
    int onLinux, underWine, fromMs, toMs;
  };
  for (const Case& run : {Case{"batch", 5, 2, 500, 3500}, Case{"convert", 5, 2, 1000, 4000}}) {
    for (int trial = 0; trial < Trials(run.onLinux, run.underWine); ++trial) {
      const fs::path data = dir / (std::string(run.step) + std::to_string(trial));
      Run(data, {"import=" + child.Path(dir / "followers.txt")});
      {
        const std::lock_guard lock(mutex);
        answered.clear();
      }
      const int ms = std::uniform_int_distribution(run.fromMs, run.toMs)(random);
      SCOPED_TRACE(std::string("killed ") + std::to_string(ms) + " ms into the " + run.step);
      Run(data, {run.step}, ms);
      const Clock::time_point killed = KilledAt();
      const Rows rows = RestartAndComplete(data);
      EXPECT_TRUE(IsFollowerList(rows));
      ExpectAnsweredKept(rows, killed);
    }
  }
}

TEST_F(KillTest, KilledDuringAnImportKeepsTheListBeforeOrTheWholeNewOne) {
  // 400,000 rows: the followers again and again, so the import takes a while.
  std::string big;
  for (int copy = 0; copy < 200; ++copy) big += ReadBytes(dir / "followers.txt");
  WriteBytes(dir / "big.txt", big);
  for (int trial = 0; trial < Trials(5, 2); ++trial) {
    const fs::path data = dir / ("import" + std::to_string(trial));
    Run(data, {"import=" + child.Path(dir / "followers.txt"), "batch",
               "export=" + child.Path(dir / "before")});
    const Rows before = ReadExport(dir / "before.txt");
    ASSERT_TRUE(IsFollowerList(before));
    const int ms = std::uniform_int_distribution(0, 800)(random);
    SCOPED_TRACE("killed " + std::to_string(ms) + " ms into the import");
    Run(data, {"import=" + child.Path(dir / "big.txt")}, ms);
    KilledAt();
    const Rows rows = RestartAndComplete(data);
    if (rows.size() == kFollowers) {
      EXPECT_EQ(rows, before) << "the list before, with every new OPENID it had";
    } else {
      EXPECT_EQ(rows.size(), 200u * kFollowers);
    }
  }
}

// Tags and remarks can be read only before the migration: what the platform answered a second
// before the kill is back at the next start (in the export, and never asked for again), and a
// second read completes them.
TEST_F(KillTest, KilledWhileReadingTagsKeepsWhatThePlatformAnswered) {
  // What every row holds when the read is never stopped.
  const fs::path whole = dir / "tags-whole";
  Run(whole, {"import=" + child.Path(dir / "followers.txt"), "readtags",
              "exporttags=" + child.Path(dir / "reference")});
  const std::vector<std::string> reference = Lines(ReadBytes(dir / "reference.csv"));
  ASSERT_EQ(reference.size(), kFollowers + 1u);
  for (int trial = 0; trial < Trials(4, 2); ++trial) {
    const fs::path data = dir / ("tags" + std::to_string(trial));
    Run(data, {"import=" + child.Path(dir / "followers.txt")});
    {
      const std::lock_guard lock(mutex);
      tagsAnswered.clear();
      tagsAsked.clear();
    }
    // 20 requests of 100 followers, 150 ms each.
    const int ms = std::uniform_int_distribution(1200, 3200)(random);
    SCOPED_TRACE("killed " + std::to_string(ms) + " ms into the read");
    Run(data, {"readtags"}, ms);
    const Clock::time_point killed = KilledAt();
    std::vector<std::string> kept;  // answered a second before the kill
    {
      const std::lock_guard lock(mutex);
      for (const auto& [openId, when] : tagsAnswered) {
        if (when < killed - std::chrono::seconds(1)) kept.push_back(openId);
      }
    }
    Run(data, {"exporttags=" + child.Path(dir / "restored"), "readtags",
               "exporttags=" + child.Path(dir / "completed")});
    const std::vector<std::string> restored = Lines(ReadBytes(dir / "restored.csv"));
    ASSERT_EQ(restored.size(), reference.size());
    const std::lock_guard lock(mutex);
    int back = 0;
    for (std::size_t line = 1; line < restored.size(); ++line) {
      const std::string openId = restored[line].substr(0, restored[line].find(','));
      if (!tagsAnswered.contains(openId)) {
        EXPECT_EQ(restored[line], openId + ",,,,,,") << "tags the platform never gave";
      } else if (restored[line] == reference[line]) {
        ++back;
      }
    }
    for (const std::string& openId : kept) {
      EXPECT_EQ(tagsAsked[openId], 1) << openId << " answered well before the kill, asked again";
    }
    EXPECT_GE(back, static_cast<int>(kept.size()));
    EXPECT_EQ(Lines(ReadBytes(dir / "completed.csv")), reference);
    std::printf(
        "  killed %d ms into the read: kept the tags of %zu followers answered over a "
        "second before it, %d back\n",
        ms, kept.size(), back);
  }
}

// Under Wine the session that ends is a prefix of its own: ending the shared one would end the
// desktop every later test's windows live on.
struct PrivateWinePrefix {
  explicit PrivateWinePrefix(bool used, const fs::path& folder) : used(used) {
    if (!used) return;
    const char* shared = std::getenv("WINEPREFIX");
    if (shared != nullptr) saved = shared;
    ::setenv("WINEPREFIX", folder.c_str(), 1);
  }
  ~PrivateWinePrefix() {
    if (!used) return;
    [[maybe_unused]] const int killed = std::system("/usr/lib/wine/wineserver64 -k 2>/dev/null");
    if (saved.empty()) {
      ::unsetenv("WINEPREFIX");
    } else {
      ::setenv("WINEPREFIX", saved.c_str(), 1);
    }
  }
  PrivateWinePrefix(const PrivateWinePrefix&) = delete;
  PrivateWinePrefix& operator=(const PrivateWinePrefix&) = delete;
  bool used;
  std::string saved;
};

TEST_F(KillTest, TheEndOfTheSessionAsksNothingAndTheListComesBack) {
  const PrivateWinePrefix prefix(child.Windows(), dir / "wine-prefix");
  const fs::path data = dir / "session";
  Run(data, {"import=" + child.Path(dir / "followers.txt")});
  std::chrono::steady_clock::duration took{};
  // Unexported new OPENIDs from a batch run; then the session ends while the window stays.
  const int status = Run(data, {"batch"}, -1, true, [&](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::seconds(child.Windows() ? 8 : 4));
    const auto asked = std::chrono::steady_clock::now();
    if (child.Windows()) {
      std::string command =
          std::string(VENDREL_WINE_RUNNER) + " wineboot --end-session >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
    } else {
      ::kill(pid, SIGTERM);
    }
    int waited = 0;
    while (::waitpid(pid, &waited, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() - asked < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    took = std::chrono::steady_clock::now() - asked;
    // Ended by itself, not killed: the window closed and the program returned.
    EXPECT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 0) << "status " << waited;
    std::printf("  the program ended %lld ms after it was asked\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // Reaped here: the caller finds no child left.
  });
  (void)status;
  EXPECT_LT(took, std::chrono::seconds(5));
  const Rows rows = RestartAndComplete(data);
  ASSERT_TRUE(IsFollowerList(rows));
  int converted = 0;
  for (const auto& [original, newOpenId] : rows) converted += !newOpenId.empty();
  EXPECT_EQ(converted, kFollowers) << "the batch run had finished before the end";
}

// SIGTERM while the disk is full: the last write is tried, and the program ends saying what is
// not on the disk (exit code 1); what reached the disk before comes back whole.
TEST_F(KillTest, TheEndOfTheSessionOnAFullDiskTriesALastWriteAndSaysWhy) {
  if (child.Windows()) GTEST_SKIP() << "a full disk is a Linux file-size limit here";
  const fs::path data = dir / "full";
  Run(data, {"import=" + child.Path(dir / "followers.txt")});
  captureStderr = true;
  const int status = Run(data, {"fulldisk", "batch"}, -1, true, [&](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(pid, SIGTERM);
  });
  captureStderr = false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  const std::string said = childSaid;
  EXPECT_NE(said.find("vendrel: 最后一次写入磁盘仍然失败，列表没有保存：无法写入工作文件"),
            std::string::npos)
      << said;
  EXPECT_TRUE(IsFollowerList(RestartAndComplete(data)));
}

TEST_F(KillTest, TheDataFolderHoldsNoTokenSecretOrProxyPassword) {
  if (child.Windows()) GTEST_SKIP() << "the Linux program's folder is enough: one writer";
  const fs::path data = dir / "secret";
  const std::string secret = platform->Config().originalSecret;
  // Through a proxy that takes a password, as an office's does.
  const std::string proxyPassword = "pr0xyPassw0rd7c1d";
  test::LoggingProxy proxy;
  ::setenv("http_proxy", ("http://operator:" + proxyPassword + "@" + proxy.Address()).c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  Run(data, {"token=" + platform->Config().appId + ":" + secret, "fetch", "batch"});
  ::unsetenv("http_proxy");
  ASSERT_FALSE(proxy.Records().empty()) << "the requests did not go through the proxy";
  const std::string issued = platform->CurrentToken(platform->Config().appId);
  ASSERT_FALSE(issued.empty());
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string bytes = ReadBytes(entry.path());
    for (const std::string& needle :
         {secret, issued, platform->Config().originalToken, platform->Config().newToken}) {
      EXPECT_EQ(bytes.find(needle), std::string::npos) << entry.path() << " holds " << needle;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vendrel
