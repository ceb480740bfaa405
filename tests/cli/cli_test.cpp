// vendrel-cli end to end against the fake platform: the Linux program, or with VENDREL_CLI_EXE the
// Windows one under Wine. The whole migration with the AppSecret from the environment across token
// expiries, a run stopped by SIGINT (under Wine the console's Ctrl+C), the data folder's lock,
// every exit code of the table, and no secret or token in any file or output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/workflows/workflows.h"
#include "tests/support/fake_window.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_platform/fake_platform.h"

extern char** environ;

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using namespace std::chrono_literals;

// The exit codes of docs/command-line.md.
enum Exit {
  kDone = 0,
  kFailed = 1,
  kUsage = 2,
  kOperator = 3,
  kQuota = 4,
  kUnreachable = 5,
  kInUse = 6,
  kInterrupted = 130
};

struct Ran {
  int exit = -1;
  std::string out, err;
};

// The program under test, its arguments and environment, its output in files.
class Cli {
 public:
  explicit Cli(const fs::path& dir) : dir_(dir) {}
  bool Windows() const { return exe_ != nullptr && *exe_ != '\0'; }
  // A path as the program takes it.
  std::string Path(const fs::path& path) const {
    if (!Windows()) return path.string();
    std::string windows = "Z:" + path.string();
    for (char& c : windows) c = c == '/' ? '\\' : c;
    return windows;
  }

  // Starts the program; `env` is added to an environment without any VENDREL_ variable.
  pid_t Start(const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& env = {}, const std::string& input = {}) {
    return StartProgram(Windows() ? exe_ : VENDREL_CLI, arguments, env, input);
  }
  // The window on `data`: the Linux program (offscreen), or under Wine vendrel.exe
  // (VENDREL_WINDOW_EXE) on the test run's display. -1 when there is none to start.
  pid_t StartWindow(const fs::path& data) {
    const char* program = Windows() ? std::getenv("VENDREL_WINDOW_EXE") : VENDREL_WINDOW;
    if (program == nullptr || *program == '\0') return -1;
    if (Windows() && std::getenv("DISPLAY") == nullptr) return -1;
    return StartProgram(program, {},
                        {{"VENDREL_DATA_DIR", Path(data)}, {"QT_QPA_PLATFORM", "offscreen"}});
  }
  pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& env, const std::string& input = {}) {
    std::vector<std::string> args = Windows()
                                        ? std::vector<std::string>{VENDREL_WINE_RUNNER, program}
                                        : std::vector<std::string>{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("VENDREL_", 0) != 0) environment.emplace_back(*e);
    }
    // Wine reads the Unix arguments in the locale's encoding: UTF-8, as a user's desktop has it.
    if (Windows()) environment.emplace_back("LC_ALL=C.UTF-8");
    for (const auto& [name, value] : env) {
      std::string entry = name;
      entry += '=';
      entry += value;
      environment.push_back(std::move(entry));
    }
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int run = runs_++;
    outFile_ = dir_ / ("out" + std::to_string(run));
    errFile_ = dir_ / ("err" + std::to_string(run));
    const fs::path inFile = dir_ / ("in" + std::to_string(run));
    WriteBytes(inFile, input);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, inFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
  }
  Ran Wait(pid_t pid, std::chrono::seconds limit = std::chrono::minutes(5)) {
    Ran ran;
    int status = 0;
    const auto end = Clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        ADD_FAILURE() << "vendrel-cli did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return ran;
      }
      std::this_thread::sleep_for(5ms);
    }
    ran.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = ReadBytes(outFile_);
    ran.err = ReadBytes(errFile_);
    outputs_ += ran.out + ran.err;
    return ran;
  }
  Ran Run(const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& env = {}, const std::string& input = {}) {
    return Wait(Start(arguments, env, input));
  }
  // Everything every run printed.
  const std::string& Outputs() const { return outputs_; }

 private:
  const char* exe_ = std::getenv("VENDREL_CLI_EXE");
  fs::path dir_;
  int runs_ = 0;
  fs::path outFile_, errFile_;
  std::string outputs_;
};

// The JSON lines of `out` whose event is `event`.
std::vector<std::string> Events(const std::string& out, const std::string& event) {
  std::vector<std::string> lines;
  const std::string key = "{\"event\":\"" + event + "\"";
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind(key, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A number member of a JSON line.
long long Member(const std::string& line, const std::string& name) {
  const std::size_t at = line.find("\"" + name + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(line.c_str() + at + name.size() + 3);
}

// Rows of an export of all data: original and new OPENID.
std::vector<std::pair<std::string, std::string>> ReadExport(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::string content = ReadBytes(file);
  for (std::size_t at = 0; at < content.size();) {
    std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    const std::size_t bar = line.find('|');
    rows.emplace_back(line.substr(0, bar), bar == std::string::npos ? "" : line.substr(bar + 1));
    at = end + 2;
  }
  return rows;
}

// Every byte of every file under `folder`.
std::string AllBytesUnder(const fs::path& folder) {
  std::string bytes;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += ReadBytes(entry.path());
  }
  return bytes;
}

class CliTest : public ::testing::Test {
 protected:
  void StartPlatform(tools::FakePlatformConfig config) {
    config.recordRequests = true;
    config.onReply = [this](std::string_view path, std::string_view reply) {
      if (path != "/cgi-bin/changeopenid") return;
      static const std::regex pair(R"re("ori_openid":"([^"]+)","new_openid":"([^"]+)")re");
      const auto now = Clock::now();
      const std::lock_guard lock(mutex);
      ++conversionReplies;
      for (std::cregex_iterator it(reply.data(), reply.data() + reply.size(), pair), end; it != end;
           ++it) {
        answered.emplace((*it)[1].str(), now);
      }
    };
    platform = std::make_unique<tools::FakePlatform>(config);
    ASSERT_GT(platform->Start(), 0);
  }
  // The first `followers` of the platform's list as a list file, imported into `data`.
  void Import(const fs::path& data, int followers) {
    std::string list;
    for (int i = 0; i < followers; ++i) list += platform->OriginalOpenId(i) + "\r\n";
    WriteBytes(dir / "followers.txt", list);
    ASSERT_EQ(
        cli.Run({"--data-dir", cli.Path(data), "import", cli.Path(dir / "followers.txt")}).exit,
        kDone);
  }
  // The platform's address (or `address`) and the data folder.
  std::vector<std::string> Base(const fs::path& data, const char* address = nullptr) const {
    return {"--api-base", address != nullptr ? address : platform->BaseUrl(), "--data-dir",
            cli.Path(data)};
  }
  std::vector<std::string> With(std::vector<std::string> base,
                                const std::vector<std::string>& more) const {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  }
  int ConversionReplies() {
    const std::lock_guard lock(mutex);
    return conversionReplies;
  }

  TempDir dir;
  Cli cli{dir.path()};
  std::mutex mutex;
  std::map<std::string, Clock::time_point> answered;  // by original OPENID, when first answered
  int conversionReplies = 0;
  // Last: it stops before what its replies are noted in goes.
  std::unique_ptr<tools::FakePlatform> platform;
};

TEST_F(CliTest, WholeMigrationWithTheSecretFromTheEnvironment) {
  tools::FakePlatformConfig config;
  config.followers = 25'000;
  config.tags = 12;
  config.remarks = 400;
  config.blacklisted = 30;
  config.starred = 50;
  // Every token the token call issues ends after 60 calls: the conversion and the restore cross
  // several expiries, renewed from the held secret.
  config.tokenLifeCalls = 60;
  StartPlatform(config);
  const fs::path data = dir / "data";
  const std::string newSecret = platform->Config().newSecret;
  const std::string originalSecret = platform->Config().originalSecret;
  const std::map<std::string, std::string> original{{"VENDREL_ORIGINAL_TOKEN", "ORIGINAL_TOKEN"}};
  const std::map<std::string, std::string> newAccount{{"VENDREL_NEW_SECRET", newSecret}};
  const std::vector<std::string> newIds{"--appid", platform->Config().appId, "--new-appid",
                                        platform->Config().newAppId};

  Ran ran = cli.Run(With(Base(data), {"fetch"}), original);
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  EXPECT_NE(ran.err.find("已获取 25,000 个OPENID"), std::string::npos) << ran.err;
  // The original account's token from its secret, on standard input.
  ran = cli.Run(With(Base(data), {"--appid", platform->Config().appId, "--original-secret-file",
                                  "-", "tags", "read"}),
                {}, originalSecret + "\n");
  ASSERT_EQ(ran.exit, kDone) << ran.err;

  const pid_t convert =
      cli.Start(With(Base(data), With(newIds, {"--json", "convert"})), newAccount);
  // The secret is no argument: the process list cannot show it.
  const std::string cmdline = ReadBytes("/proc/" + std::to_string(convert) + "/cmdline");
  EXPECT_EQ(cmdline.find(newSecret), std::string::npos);
  ran = cli.Wait(convert);
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  EXPECT_FALSE(Events(ran.out, "progress").empty());
  const auto end = Events(ran.out, "end");
  ASSERT_EQ(end.size(), 1u) << ran.out;
  EXPECT_EQ(Member(end[0], "exit"), kDone);
  EXPECT_EQ(Member(end[0], "newOpenIds"), 25'000);
  EXPECT_EQ(Member(end[0], "emptyRows"), 0);
  EXPECT_GE(platform->TokensIssued(), 25'000 / 100 / 60);

  ran = cli.Run(With(Base(data), With(newIds, {"tags", "restore"})), newAccount);
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  // The scheduled job's next run: what the first gave is on the disk, so nothing is sent again.
  const int tagging = platform->CountRequests("/cgi-bin/tags/members/batchtagging");
  ASSERT_GT(tagging, 0);
  ran = cli.Run(With(Base(data), With(newIds, {"tags", "restore"})), newAccount);
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  EXPECT_EQ(platform->CountRequests("/cgi-bin/tags/members/batchtagging"), tagging);
  EXPECT_EQ(platform->RepeatedWrites(), 0);
  ran = cli.Run(With(Base(data), {"export", "--all", cli.Path(dir / "mapping.txt")}));
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  // A Chinese file name reaches the file system whole (on Windows through the wide command line).
  ran = cli.Run(With(Base(data), {"export", cli.Path(dir / "映射.csv"), "--all"}));
  ASSERT_EQ(ran.exit, kDone) << ran.err;

  // The export is the platform's mapping, row for row.
  const auto rows = ReadExport(dir / "mapping.txt");
  ASSERT_EQ(rows.size(), 25'000u);
  for (int i = 0; i < 25'000; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].first, platform->OriginalOpenId(i));
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].second,
              platform->NewOpenId(platform->OriginalOpenId(i)));
  }
  EXPECT_EQ(ReadBytes(dir / "映射.csv").rfind("\xEF\xBB\xBF原OPENID,新OPENID\r\n", 0), 0u);
  // The new account's tags, by name, are the original account's for the new OPENIDs.
  const auto before = platform->TagsOf(false);
  const auto after = platform->TagsOf(true);
  for (const auto& [name, members] : before.members) {
    // 星标组 cannot be made by name: the stars stay behind.
    if (name == "星标组") continue;
    std::set<std::string> mapped;
    for (const std::string& id : members) mapped.insert(platform->NewOpenId(id));
    EXPECT_EQ(after.members.count(name) ? after.members.at(name) : std::set<std::string>{}, mapped)
        << name;
  }
  EXPECT_EQ(after.remarks.size(), before.remarks.size());

  ran = cli.Run(With(Base(data), {"status", "--json"}));
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  const auto list = Events(ran.out, "list");
  ASSERT_EQ(list.size(), 1u) << ran.out;
  EXPECT_EQ(Member(list[0], "rows"), 25'000);
  EXPECT_EQ(Member(list[0], "newOpenIds"), 25'000);
  EXPECT_EQ(Member(list[0], "emptyRows"), 0);
  EXPECT_EQ(Member(list[0], "tagsRead"), 25'000);
  EXPECT_NE(list[0].find("\"unexported\":false"), std::string::npos) << list[0];

  // No secret and no token in the data folder or anything the program printed.
  const std::string files = AllBytesUnder(data);
  std::vector<std::string> secrets{newSecret, originalSecret, "ORIGINAL_TOKEN",
                                   platform->CurrentToken(platform->Config().newAppId),
                                   platform->CurrentToken(platform->Config().appId)};
  for (const std::string& secret : secrets) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(files.find(secret), std::string::npos) << secret << " in the data folder";
    EXPECT_EQ(cli.Outputs().find(secret), std::string::npos) << secret << " in the output";
  }
}

// Stopped by SIGINT (under Wine the console's Ctrl+C), or killed outright (under Wine as
// TerminateProcess would): every new OPENID answered before the signal stays (before the kill,
// all but the last second's), and the next run asks only for the rows still empty.
TEST_F(CliTest, InterruptedConversionKeepsEveryAnswerAndGoesOnWithTheEmptyRows) {
  tools::FakePlatformConfig config;
  config.followers = 5'000;
  config.latency = 40ms;
  StartPlatform(config);
  const std::map<std::string, std::string> token{{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}};
  struct Stop {
    int signal;
    int exit;  // -1: none, killed
    std::chrono::milliseconds mayLose;
    int afterReplies;
  };
  for (const Stop stop : {Stop{SIGINT, kInterrupted, 100ms, 10}, Stop{SIGKILL, -1, 1100ms, 40}}) {
    SCOPED_TRACE(stop.signal == SIGINT ? "SIGINT" : "SIGKILL");
    const fs::path data = dir / ("data" + std::to_string(stop.signal));
    Import(data, 5'000);
    {
      const std::lock_guard lock(mutex);
      answered.clear();
    }
    const int repliesBefore = ConversionReplies();
    const auto convert = With(Base(data), {"--appid", platform->Config().appId, "convert"});
    const pid_t pid = cli.Start(convert, token);
    const auto deadline = Clock::now() + 60s;
    while (ConversionReplies() < repliesBefore + stop.afterReplies && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ::kill(pid, stop.signal);
    const auto stopped = Clock::now();
    const Ran ran = cli.Wait(pid);
    // It ends at once (a second on Linux); the bound is only against a hang.
    EXPECT_LT(Clock::now() - stopped, 10s);
    ASSERT_EQ(ran.exit, stop.exit) << ran.err;
    if (stop.signal == SIGINT) {
      EXPECT_NE(ran.err.find("已停止"), std::string::npos) << ran.err;
    }

    const fs::path stoppedExport = dir / ("stopped" + std::to_string(stop.signal) + ".txt");
    ASSERT_EQ(cli.Run(With(Base(data), {"export", "--all", cli.Path(stoppedExport)})).exit, kDone);
    const auto rows = ReadExport(stoppedExport);
    ASSERT_EQ(rows.size(), 5'000u);
    std::set<std::string> empty;
    {
      const std::lock_guard lock(mutex);
      for (const auto& [original, newOpenId] : rows) {
        if (newOpenId.empty()) {
          empty.insert(original);
          const auto it = answered.find(original);
          EXPECT_FALSE(it != answered.end() && it->second < stopped - stop.mayLose) << original;
        } else {
          EXPECT_EQ(newOpenId, platform->NewOpenId(original));
        }
      }
    }
    ASSERT_FALSE(empty.empty());
    ASSERT_LT(empty.size(), 5'000u);

    // The next run asks only for the rows still empty, and completes the list.
    platform->ClearRequests();
    ASSERT_EQ(cli.Run(convert, token).exit, kDone);
    std::set<std::string> asked;
    static const std::regex id(R"re("([A-Za-z0-9_-]{28})")re");
    for (const tools::FakeRequest& request : platform->Requests()) {
      if (request.path != "/cgi-bin/changeopenid") continue;
      for (std::sregex_iterator it(request.body.begin(), request.body.end(), id), end; it != end;
           ++it) {
        asked.insert((*it)[1].str());
      }
    }
    EXPECT_EQ(asked, empty);
    const fs::path done = dir / ("done" + std::to_string(stop.signal) + ".txt");
    ASSERT_EQ(cli.Run(With(Base(data), {"export", "--all", cli.Path(done)})).exit, kDone);
    for (const auto& [original, newOpenId] : ReadExport(done)) {
      EXPECT_EQ(newOpenId, platform->NewOpenId(original));
    }
  }
}

// One Vendrel at a time on a data folder: a second job, or the window, says so and changes
// nothing; the window finds the folder in use while a job holds it.
TEST_F(CliTest, AnotherVendrelOnTheDataFolderGivesTheInUseCode) {
  tools::FakePlatformConfig config;
  config.followers = 3'000;
  config.latency = 100ms;
  StartPlatform(config);
  const fs::path data = dir / "data";
  Import(data, 3'000);
  const pid_t job = cli.Start(With(Base(data), {"--appid", platform->Config().appId, "convert"}),
                              {{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}});
  const auto deadline = Clock::now() + 60s;
  while (ConversionReplies() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);

  Cli second(dir / "second");
  fs::create_directories(dir / "second");
  const Ran refused = second.Run(With(Base(data), {"status"}));
  EXPECT_EQ(refused.exit, kInUse);
  EXPECT_NE(refused.err.find("另一个Vendrel正在使用数据文件夹"), std::string::npos) << refused.err;

  if (!cli.Windows()) {
    // The window on the same folder while the job holds it.
    testing::FakeWindow window;
    WindowState state;
    WorkflowConfig windowConfig;
    windowConfig.workFolder = data;
    Workflows flows(window, state, windowConfig);
    EXPECT_EQ(flows.ListProblem(), WorkFileProblem::InUse);
  }
  // SIGTERM (a service manager's stop) ends it as SIGINT does; Wine hands only Ctrl+C to a console.
  ::kill(job, cli.Windows() ? SIGINT : SIGTERM);
  EXPECT_EQ(cli.Wait(job).exit, kInterrupted);

  // And the reverse: the window program holds the folder, the job is refused with a text and
  // converts nothing; once the window is gone, the job goes on.
  const pid_t window = cli.StartWindow(data);
  if (window < 0) GTEST_SKIP() << "no window program to start (VENDREL_WINDOW_EXE, DISPLAY)";
  const auto convert = With(Base(data), {"--appid", platform->Config().appId, "convert"});
  // Until the window has started and taken the folder.
  for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
    if (second.Run(With(Base(data), {"status"})).exit == kInUse) break;
    std::this_thread::sleep_for(100ms);
  }
  const int repliesBefore = ConversionReplies();
  const Ran held = second.Run(convert, {{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}});
  EXPECT_EQ(held.exit, kInUse) << held.err;
  EXPECT_NE(held.err.find("另一个Vendrel正在使用数据文件夹"), std::string::npos) << held.err;
  EXPECT_EQ(ConversionReplies(), repliesBefore);
  ::kill(window, SIGKILL);
  cli.Wait(window);
  EXPECT_EQ(cli.Run(convert, {{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}}).exit, kDone);
}

// Earlier lists by number: listed, opened in place of the current one, deleted; one holding new
// OPENIDs never exported only with --yes.
TEST_F(CliTest, EarlierListsOpenedAndDeletedByNumber) {
  tools::FakePlatformConfig config;
  config.followers = 300;
  StartPlatform(config);
  const fs::path data = dir / "data";
  Import(data, 300);
  ASSERT_EQ(cli.Run(With(Base(data), {"--appid", platform->Config().appId, "convert"}),
                    {{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}})
                .exit,
            kDone);
  Import(data, 120);  // the converted list becomes earlier list 1
  const auto numbered = [&] {
    const Ran ran = cli.Run(With(Base(data), {"--json", "lists"}));
    EXPECT_EQ(ran.exit, kDone);
    std::vector<long long> rows;
    for (const std::string& line : Events(ran.out, "earlier-list")) {
      rows.push_back(Member(line, "rows"));
    }
    return rows;
  };
  EXPECT_EQ(numbered(), std::vector<long long>{300});
  EXPECT_EQ(cli.Run(With(Base(data), {"lists", "delete", "1"})).exit, kUsage);
  EXPECT_EQ(cli.Run(With(Base(data), {"lists", "delete", "2"})).exit, kUsage);
  ASSERT_EQ(cli.Run(With(Base(data), {"lists", "open", "1"})).exit, kDone);
  const Ran status = cli.Run(With(Base(data), {"--json", "status"}));
  ASSERT_EQ(Events(status.out, "list").size(), 1u) << status.out;
  EXPECT_EQ(Member(Events(status.out, "list")[0], "newOpenIds"), 300);
  EXPECT_EQ(numbered(), std::vector<long long>{120});
  ASSERT_EQ(cli.Run(With(Base(data), {"lists", "delete", "1"})).exit, kDone);
  EXPECT_TRUE(numbered().empty());
}

// After a conversion: an operator's CSV converted (a bare and a quoted OPENID replaced, one inside
// other text left alone), the copy not overwritten without --yes, and the SQL script loaded by a
// real database giving back the mapping.
TEST_F(CliTest, AppliesTheMappingToAFileAndExportsItAsSql) {
  tools::FakePlatformConfig config;
  config.followers = 40;
  StartPlatform(config);
  const fs::path data = dir / "data";
  Import(data, 40);
  ASSERT_EQ(cli.Run(With(Base(data), {"--appid", platform->Config().appId, "convert"}),
                    {{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}})
                .exit,
            kDone);
  const auto original = [&](int i) { return platform->OriginalOpenId(i); };
  const auto converted = [&](int i) { return platform->NewOpenId(original(i)); };
  const fs::path members = dir / "会员.csv";
  const auto csv = [&](const std::function<std::string(int)>& id) {
    return "编号,openid,备注\r\n1," + id(0) + ",\"见 " + original(1) + "，谢谢\"\r\n2,\"" + id(2) +
           "\",\"a,b\"\r\n";
  };
  WriteBytes(members, csv(original));
  const fs::path copy = dir / "会员.新OPENID.csv";
  const std::vector<std::string> apply = With(Base(data), {"--json", "apply", cli.Path(members)});
  Ran ran = cli.Run(apply);
  ASSERT_EQ(ran.exit, kDone) << ran.err;
  EXPECT_EQ(ReadBytes(copy), csv(converted));
  EXPECT_EQ(ReadBytes(members), csv(original));
  ASSERT_EQ(Events(ran.out, "end").size(), 1u) << ran.out;
  EXPECT_EQ(Member(Events(ran.out, "end")[0], "replaced"), 2);
  EXPECT_EQ(Member(Events(ran.out, "end")[0], "withoutNew"), 0);

  WriteBytes(copy, "kept");
  ran = cli.Run(apply);
  EXPECT_EQ(ran.exit, kUsage);
  EXPECT_NE(ran.err.find("--yes"), std::string::npos) << ran.err;
  EXPECT_EQ(ReadBytes(copy), "kept");
  ASSERT_EQ(cli.Run(With(apply, {"--yes", "--add-column"})).exit, kDone);
  EXPECT_EQ(ReadBytes(copy).rfind(
                "编号,openid,新OPENID,备注\r\n1," + original(0) + "," + converted(0) + ",\"见 ", 0),
            0u);

  const fs::path script = dir / "mapping.sql";
  ASSERT_EQ(cli.Run(With(Base(data), {"export", "--sql", cli.Path(script)})).exit, kDone);
  const fs::path listed = dir / "listed.txt";
  const std::string query = "sqlite3 -bail '" + (dir / "m.db").string() + "' < '" +
                            script.string() + "' && sqlite3 '" + (dir / "m.db").string() +
                            "' \"SELECT original_openid || '|' || new_openid FROM openid_mapping "
                            "ORDER BY original_openid\" > '" +
                            listed.string() + "'";
  ASSERT_EQ(std::system(query.c_str()), 0);
  std::set<std::string> expected;
  for (int i = 0; i < 40; ++i) expected.insert(original(i) + "|" + converted(i));
  std::string wanted;
  for (const std::string& line : expected) wanted += line + "\n";
  EXPECT_EQ(ReadBytes(listed), wanted);
  // The export counts as the list's export, as the window's does.
  ran = cli.Run(With(Base(data), {"--json", "status"}));
  ASSERT_EQ(Events(ran.out, "list").size(), 1u) << ran.out;
  EXPECT_EQ(Events(ran.out, "list")[0].find("\"unexported\":true"), std::string::npos) << ran.out;
}

// Each stop a scheduler acts on, with its errcode in the JSON stop line.
TEST_F(CliTest, EveryExitCodeOfTheTable) {
  struct Case {
    const char* name;
    std::function<void(tools::FakePlatformConfig&)> platform;
    std::vector<std::string> arguments;  // after the platform's address and the data folder
    std::map<std::string, std::string> env;
    int exit;
    long long errcode;              // 0: none said
    const char* address = nullptr;  // instead of the platform's
  };
  const std::map<std::string, std::string> token{{"VENDREL_NEW_TOKEN", "NEW_TOKEN"}};
  tools::FakePlatformConfig defaults;
  const std::vector<Case> cases{
      {"the token expired, no secret",
       [](auto& c) { c.tokenCalls = 1; },
       {"--appid", defaults.appId, "convert"},
       token,
       kOperator,
       42001},
      {"the wrong APPID",
       {},
       {"--appid", "wx0000000000000000", "convert"},
       token,
       kOperator,
       63178},
      {"not on the whitelist",
       [](auto& c) { c.notWhitelisted = "203.0.113.7"; },
       {"--appid", defaults.appId, "convert"},
       token,
       kOperator,
       40164},
      {"the secret wrong",
       {},
       {"--appid", defaults.appId, "--new-appid", defaults.newAppId, "convert"},
       {{"VENDREL_NEW_SECRET", "0000"}},
       kOperator,
       40125},
      {"the daily quota",
       [](auto& c) {
         c.conversionError = R"({"errcode":45009,"errmsg":"reach max api daily quota limit"})";
       },
       {"--appid", defaults.appId, "convert"},
       token,
       kQuota,
       45009},
      {"the platform unreachable",
       {},
       {"--appid", defaults.appId, "convert"},
       token,
       kUnreachable,
       0,
       "http://127.0.0.1:1"},
      {"an unknown option", {}, {"convert", "--no-such-option"}, token, kUsage, 0},
      {"an address that is no platform's",
       {},
       {"--appid", defaults.appId, "convert"},
       token,
       kUsage,
       0,
       "ftp://127.0.0.1"},
      {"no token at all", {}, {"--appid", defaults.appId, "convert"}, {}, kUsage, 0},
      {"no APPID", {}, {"convert"}, token, kUsage, 0},
      {"an export that cannot be written",
       {},
       {"export", cli.Path("/no/such/folder/x.txt")},
       {},
       kFailed,
       0},
  };
  int n = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    tools::FakePlatformConfig config;
    config.followers = 250;
    if (test.platform) test.platform(config);
    StartPlatform(config);
    const fs::path data = dir / ("data" + std::to_string(n++));
    Import(data, 250);
    const Ran ran =
        cli.Run(With(Base(data, test.address), With({"--json"}, test.arguments)), test.env);
    EXPECT_EQ(ran.exit, test.exit) << ran.out << ran.err;
    if (test.errcode != 0) {
      const auto stops = Events(ran.out, "stop");
      ASSERT_EQ(stops.size(), 1u) << ran.out;
      EXPECT_EQ(Member(stops[0], "errcode"), test.errcode) << stops[0];
      EXPECT_NE(stops[0].find("\"next\":"), std::string::npos) << stops[0];
    }
    platform.reset();
  }
}

}  // namespace
}  // namespace vendrel
