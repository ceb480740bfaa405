// The work file with 1,000,000 rows of 28-byte OPENIDs: new OPENIDs written into the list with
// the writer against the same without it, its bytes per row against the export file's, and a
// list read back from it against importing the same original OPENIDs from a text file.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing_and_report.h"
#include "core/list/row_store.h"
#include "core/list/txt_format.h"
#include "core/storage/os_file.h"
#include "core/storage/work_file.h"
#include "core/window_model/row_store_window_port.h"
#include "core/workflows/workflows.h"
#include "text/text.h"
#include "tools/fake_platform/fake_platform.h"

using namespace vendrel;
using namespace std::chrono_literals;

namespace {

constexpr int kRows = 1'000'000;
constexpr int kBatch = 100;  // new OPENIDs a batch reply brings

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The new OPENID of a row, as the platform answers it.
void NewOpenIdOf(int row, char (&text)[32]) {
  std::snprintf(text, sizeof text, "oNEWNEWNEWNEWNEWNEWN%08d", row);
}

}  // namespace

// The list in memory, as a window holds it: it keeps the work file as its cells change once it
// is given one (KeepListIn), as every window does.
class ListWindow final : public RowStoreWindowPort {
 public:
  Text EditText(EditBox box) const override {
    const auto it = texts_.find(box);
    return it == texts_.end() ? Text() : it->second;
  }
  void SetEditText(EditBox box, const Text& text) override { texts_[box] = text; }
  void ShowMessage(const Text&) override {}
  std::optional<SaveChoice> AskSaveFileName() override { return std::nullopt; }
  void PostToWindow(std::function<void()> task) override {
    const std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  void SetRunning(RunKind, bool) override {}
  void ShowStatus(const Text&, StatusTone) override {}
  void ShowProgress(const Text&, long long, long long) override {}
  void FollowRow(int) override {}
  // This thread is the window's: what a run posts is handled here until the run has ended.
  void WaitForRun(const Workflows& workflows) {
    for (;;) {
      std::deque<std::function<void()>> tasks;
      {
        const std::lock_guard lock(tasksMutex_);
        tasks.swap(tasks_);
      }
      for (auto& task : tasks) task();
      if (tasks.empty()) {
        if (!workflows.Running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

 protected:
  void RowsReplaced(const std::function<void()>& change) override { change(); }
  void RowAppended(int, const std::function<void()>& change) override { change(); }

 private:
  std::map<EditBox, Text> texts_;
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;
};

// The batch run over 1,000,000 rows (10,000 requests) against the fake platform on loopback,
// with the work file kept as it writes each new OPENID (and flushed at its end) against the same
// run without it.
void BenchBatchRun(const std::filesystem::path& folder) {
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.recordRequests = false;
  tools::FakePlatform platform(config);
  if (platform.Start() < 0) return;
  ListWindow window;
  window.SetEditText(EditBox::OriginalToken, config.originalToken);
  window.SetEditText(EditBox::NewToken, config.newToken);
  window.SetEditText(EditBox::OriginalAppId, config.appId);
  WorkflowConfig workflowConfig;
  workflowConfig.apiBase = platform.BaseUrl();
  WindowState state;
  Workflows workflows(window, state, workflowConfig);
  WorkFile::Options options;
  options.folder = folder;
  options.list = [&](const WorkFile::RowVisit& visit) { window.VisitRows(visit); };
  WorkFile work(options);
  double with = 1e30, without = 1e30;
  // In turns, each going first as often, so that neither gains from what the other warmed.
  for (int round = 0; round < 4; ++round) {
    for (const bool keep : {round % 2 == 1, round % 2 == 0}) {
      window.KeepListIn(keep ? &work : nullptr);
      workflows.FetchOriginalOpenIds();  // a fresh list, every new OPENID empty
      window.WaitForRun(workflows);
      const auto t0 = std::chrono::steady_clock::now();
      workflows.ConvertEmptyRowsInBatches();
      window.WaitForRun(workflows);
      if (keep) work.Flush();
      const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
      if (window.NewOpenIdCount() < kRows * 9 / 10) return;
      (keep ? with : without) = std::min(keep ? with : without, dt.count());
    }
  }
  std::printf("%-44s with %.0f rows/s | without %.0f rows/s | rate ratio %.2f (target >=0.95)\n",
              "batch run of 1M rows, + work file", kRows / with, kRows / without, without / with);
}

// One import or one restore, timed in a process of its own: the program's start meets fresh
// memory, where a loop in one process reuses pages the last round touched.
double ImportOnce(const std::filesystem::path& listFile) {
  RowStore rows;
  const auto t0 = std::chrono::steady_clock::now();
  Text content;
  ReadWholeFile(listFile, content, std::uintmax_t{1} << 30);
  const std::vector<std::string_view> lines = ParseListFile(content);
  rows.ReplaceRows(lines);
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  return rows.RowCount() == kRows ? dt.count() : -1;
}

// The baseline of an import: the file read and split into lines, nothing kept.
double ReadAndSplitOnce(const std::filesystem::path& listFile) {
  const auto t0 = std::chrono::steady_clock::now();
  Text content;
  ReadWholeFile(listFile, content, std::uintmax_t{1} << 30);
  const std::vector<std::string_view> lines = ParseListFile(content);
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  return lines.size() == kRows ? dt.count() : -1;
}

double RestoreOnce(const std::filesystem::path& folder) {
  RowStore rows;
  const auto t0 = std::chrono::steady_clock::now();
  WorkFile::Options options;
  options.folder = folder;
  WorkFile file(options);
  RowStoreSink sink(rows);
  file.Restore(sink);
  const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
  return rows.RowCount() == kRows && rows.NewOpenIdCount() == kRows ? dt.count() : -1;
}

// The best of five runs of this program with `args`.
double BestInFreshProcess(const std::string& self, const std::string& args) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    std::FILE* child = ::popen((self + " " + args).c_str(), "r");
    double seconds = -1;
    if (child == nullptr || std::fscanf(child, "%lf", &seconds) != 1) seconds = -1;
    if (child != nullptr) ::pclose(child);
    if (seconds < 0) return -1;
    best = std::min(best, seconds);
  }
  return best;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--once") {
    const std::string_view what = argv[2];
    const double seconds = what == "import" ? ImportOnce(argv[3])
                           : what == "raw"  ? ReadAndSplitOnce(argv[3])
                                            : RestoreOnce(argv[3]);
    std::printf("%.6f\n", seconds);
    return seconds < 0 ? 1 : 0;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vendrel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Text listBytes = bench::OpenIdListFile(kRows);
  const std::vector<std::string_view> originals = ParseListFile(listBytes);
  const std::filesystem::path listFile = dir / "ids.txt";
  if (WriteWholeFile(listFile, listBytes) != FileResult::Ok) return 1;

  RowStore rows;
  WorkFile::Options options;
  options.folder = dir / "data";
  options.list = [&](const WorkFile::RowVisit& visit) { rows.VisitRows(visit); };
  auto work = std::make_unique<WorkFile>(options);

  // Every row gets its new OPENID as the batch run writes them, 100 a reply: into the list alone,
  // and into the list and the work file, a call a row or a call a reply. The writer's own thread
  // writes and flushes meanwhile.
  enum Mode { kBare, kPerRow, kPerReply };
  std::vector<RowNewOpenId> reply(kBatch);
  const auto convertRows = [&](Mode mode, int first) {
    char text[32];
    for (int i = 0; i < kBatch; ++i) {
      NewOpenIdOf(first + i, text);
      rows.SetCellText(first + i, ColumnNewOpenId, text);
      if (mode == kPerRow) work->NewOpenId(first + i, rows.NewOpenIdView(first + i));
      reply[static_cast<std::size_t>(i)] = {first + i, rows.NewOpenIdView(first + i)};
    }
    if (mode == kPerReply) work->NewOpenIds(reply);
  };
  const auto convert = [&](Mode mode) {
    rows.ReplaceRows(originals);
    if (mode != kBare) work->StartList(originals);
    const auto t0 = std::chrono::steady_clock::now();
    for (int first = 0; first < kRows; first += kBatch) convertRows(mode, first);
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    return dt.count();
  };
  double bare = 1e30, perRow = 1e30, perReply = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    bare = std::min(bare, convert(kBare));
    perRow = std::min(perRow, convert(kPerRow));
    perReply = std::min(perReply, convert(kPerReply));
  }
  std::printf("list: %d rows\n", kRows);
  std::printf("%-44s with %.3f ms | without %.3f ms | rate ratio %.2f (target >=0.95)\n",
              "1M new OPENIDs, + work file a call a row", perRow * 1e3, bare * 1e3, bare / perRow);
  std::printf("%-44s with %.3f ms | without %.3f ms | rate ratio %.2f (target >=0.95)\n",
              "1M new OPENIDs, + work file a call a reply", perReply * 1e3, bare * 1e3,
              bare / perReply);
  const auto f0 = std::chrono::steady_clock::now();
  work->Flush();
  const std::chrono::duration<double> flushed = std::chrono::steady_clock::now() - f0;
  std::printf("%-44s %.1f ms (what was left of 1M rows, written and flushed)\n", "Flush after them",
              flushed.count() * 1e3);

  // The same at the batch run's pace (130,000 rows a second in replies of 100): the processor
  // time the writer adds, its own thread included, against the run's own.
  const auto paced = [&](Mode mode) {
    const int count = 260'000;  // two seconds of the run
    rows.ReplaceRows(originals);
    if (mode != kBare) work->StartList(originals);
    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int first = 0; first < count; first += kBatch) {
      std::this_thread::sleep_until(start +
                                    std::chrono::microseconds(first * 1'000'000LL / 130'000));
      convertRows(mode, first);
    }
    if (mode != kBare) work->Flush();
    return CpuSeconds() - cpu0;
  };
  double cpuBare = 1e30, cpuRow = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    cpuBare = std::min(cpuBare, paced(kBare));
    cpuRow = std::min(cpuRow, paced(kPerRow));
  }
  std::printf("%-44s with %.1f ms | without %.1f ms | the writer: %.2f%% of a core\n",
              "2 s of a batch run's writes (130,000 rows/s), CPU", cpuRow * 1e3, cpuBare * 1e3,
              (cpuRow - cpuBare) / 2 * 100);
  // Bytes on disk: the work file of a new list, and after a whole conversion, against the export
  // files. An earlier list keeps the same bytes, and a summary of 42.
  rows.ReplaceRows(originals);
  work->StartList(originals);
  const std::filesystem::path current = work->CurrentPath();
  const std::uintmax_t listBytesOnDisk = std::filesystem::file_size(current);
  std::printf("%-44s %.1f B/row | export of original OPENIDs %.1f B/row | ratio %.2fx\n",
              "work file, 1M rows without new OPENIDs", double(listBytesOnDisk) / kRows,
              double(listBytes.size()) / kRows, double(listBytesOnDisk) / double(listBytes.size()));
  convert(kPerRow);
  work->Flush();
  const std::uintmax_t fileBytes = std::filesystem::file_size(current);
  Text exported;
  exported.reserve(static_cast<std::size_t>(kRows) * 60);
  rows.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    AppendListFileLine(exported, original, newOpenId, ListFileLayout::AllData);
  });
  std::printf("%-44s %.1f B/row | export of all data %.1f B/row | ratio %.2fx\n",
              "work file, 1M rows with new OPENIDs", double(fileBytes) / kRows,
              double(exported.size()) / kRows, double(fileBytes) / double(exported.size()));

  // Start: the list read back from the work file (restore, then the rows with their new
  // OPENIDs) against importing the original OPENIDs from a text file.
  work.reset();
  RowStore imported;
  const double import = bench::BestSeconds(5, [&] {
    Text content;
    ReadWholeFile(listFile, content, std::uintmax_t{1} << 30);
    const std::vector<std::string_view> lines = ParseListFile(content);
    imported.ReplaceRows(lines);
  });
  RowStore restoredRows;
  long long restoredNew = 0;
  options.list = nullptr;
  const double restore = bench::BestSeconds(5, [&] {
    WorkFile file(options);
    RowStoreSink sink(restoredRows);
    file.Restore(sink);
    restoredNew = restoredRows.NewOpenIdCount();
  });
  if (restoredRows.RowCount() != kRows || restoredNew != kRows ||
      restoredRows.NewOpenIdView(kRows - 1) != rows.NewOpenIdView(kRows - 1)) {
    std::printf("restore gave %d rows, %lld new OPENIDs\n", restoredRows.RowCount(), restoredNew);
    return 1;
  }
  bench::Report("read back 1M rows + new OPENIDs vs import", "restore", restore, "import", import,
                "<=2x");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const double importFresh = BestInFreshProcess(self, "--once import " + listFile.string());
  const double restoreFresh = BestInFreshProcess(self, "--once restore " + options.folder.string());
  bench::Report("the same, each in a fresh process", "restore", restoreFresh, "import", importFresh,
                "<=2x");
  const double rawFresh = BestInFreshProcess(self, "--once raw " + listFile.string());
  bench::Report("import vs reading and splitting, fresh process", "import", importFresh, "raw",
                rawFresh, "<=2x");

  BenchBatchRun(dir / "batch");
  std::filesystem::remove_all(dir);
  return 0;
}
