// The list with 1,000,000 rows of 28-byte OPENIDs in the real window: import against reading and
// splitting the same file raw, export against writing the same bytes raw, the model's memory per
// row, and a repaint of the full list against a short one.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_memory.h"
#include "bench/timing_and_report.h"
#include "core/storage/os_file.h"
#include "core/window_model/window_port.h"
#include "core/workflows/workflows.h"
#include "text/text.h"
#include "window/qt/main_window.h"

using namespace vendrel;

namespace {

constexpr int kRows = 1'000'000;

Text ReadRaw(const std::filesystem::path& path) {
  Text content(std::filesystem::file_size(path), '\0');
  std::FILE* file = std::fopen(path.c_str(), "rb");
  const std::size_t got = std::fread(content.data(), 1, content.size(), file);
  std::fclose(file);
  content.resize(got);
  return content;
}

void WriteRaw(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (flush) ::fsync(fd);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vendrel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path listFile = dir / "ids.txt";
  const Text fileBytes = bench::OpenIdListFile(kRows);
  char line[32];
  WriteRaw(listFile, fileBytes, false);

  // Memory first, in a fresh window, so earlier runs leave nothing behind in the heap.
  WindowState state;
  SaveChoice exportChoice(dir / "export");
  WindowDialogs dialogs{[](const QString&) {},
                        [&] { return std::optional<SaveChoice>(exportChoice); },
                        [](const QString&) { return true; }};
  auto window = std::make_unique<MainWindow>(state, WorkflowConfig{}, dialogs);
  window->show();
  Workflows workflows(*window, state);
  const std::size_t heapBefore = bench::HeapInUse();
  // Peak resident growth needs a peak below the current use: reset it where the kernel allows.
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t residentBefore = bench::StatusBytes("VmRSS:");
  workflows.OnFileDropped(listFile);
  const std::size_t heapImported = bench::HeapInUse();
  const std::size_t peakImport = bench::StatusBytes("VmHWM:") - residentBefore;
  for (int row = 0; row < kRows; ++row) {
    std::snprintf(line, sizeof line, "oNEWNEWNEWNEWNEWNEWN%08d", row);
    window->SetCellText(row, ColumnNewOpenId, line);
  }
  const std::size_t heapConverted = bench::HeapInUse();
  if (window->RowCount() != kRows || window->CellText(kRows - 1, ColumnId) != "1000000") {
    std::printf("import gave %d rows\n", window->RowCount());
    return 1;
  }
  std::printf("list: %d rows, file %.1f MB\n", kRows, fileBytes.size() / 1e6);
  std::printf("%-44s %.1f B/row after import, %.1f B/row with new OPENIDs (target <200)\n",
              "model memory per row", double(heapImported - heapBefore) / kRows,
              double(heapConverted - heapBefore) / kRows);
  std::printf("%-44s %.1f B/row (file text and line views included)\n",
              "peak resident growth during the import", double(peakImport) / kRows);

  // Import: a drop of the file into the real window vs reading and splitting it raw.
  const double raw = bench::BestSeconds(5, [&] {
    const Text content = ReadRaw(listFile);
    const std::vector<std::string_view> lines = SplitViews(content, "\r\n");
    bench::Keep(lines);
  });
  const double import = bench::BestSeconds(5, [&] { workflows.OnFileDropped(listFile); });
  bench::Report("import 1M lines into the list vs read+split", "import", import, "raw", raw,
                "<=2x");

  // Export: the button's handler vs writing the same bytes raw. The export writes aside, flushes
  // to disk and renames, so it is compared with a raw write that flushes too, and shown beside
  // one that does not.
  const std::filesystem::path rawFile = dir / "raw.txt";
  const double rawFlushed = bench::BestSeconds(5, [&] { WriteRaw(rawFile, fileBytes, true); });
  const double rawCached = bench::BestSeconds(5, [&] { WriteRaw(rawFile, fileBytes, false); });
  const double exported = bench::BestSeconds(5, [&] { workflows.ExportOriginalOpenIds(); });
  if (ReadRaw(dir / "export.txt") != fileBytes) {
    std::printf("export differs from the imported file\n");
    return 1;
  }
  bench::Report("export 1M rows vs raw write+fsync", "export", exported, "raw", rawFlushed, "<=2x");
  bench::Report("export 1M rows vs raw write (no fsync)", "export", exported, "raw", rawCached,
                "info");

  // CSV for spreadsheets vs the list file, both of all data: the header, the separator and the
  // check of every field for bytes that need quoting or conversion.
  const double txtAll = bench::BestSeconds(5, [&] { workflows.ExportAllData(); });
  exportChoice.type = SaveFileType::Csv;
  const double csvAll = bench::BestSeconds(5, [&] { workflows.ExportAllData(); });
  if (std::filesystem::file_size(dir / "export.csv") !=
      std::filesystem::file_size(dir / "export.txt") + 3 + 21) {
    std::printf("the CSV export is not the list file with a BOM and a header\n");
    return 1;
  }
  bench::Report("export 1M rows of all data: CSV vs TXT", "csv", csvAll, "txt", txtAll, "<=1.5x");

  // Repaint of the window scrolled to the end and back with 1M rows vs with 1,000 rows: the cost of
  // a screen must not grow with the list.
  auto* list = window->findChild<QTableView*>(QStringLiteral("超级列表框1"));
  const double full = bench::BestSeconds(5, [&] {
    list->scrollToBottom();
    bench::Keep(window->grab());
    list->scrollToTop();
    bench::Keep(window->grab());
  });
  const std::vector<std::string_view> few(1000, "oABCDEFGHIJKLMNOPQRS00000000");
  window->ReplaceRowViews(few);
  const double small = bench::BestSeconds(5, [&] {
    list->scrollToBottom();
    bench::Keep(window->grab());
    list->scrollToTop();
    bench::Keep(window->grab());
  });
  bench::Report("scroll+repaint with 1M rows vs 1,000 rows", "1M rows", full, "1k rows", small,
                "<=2x");

  std::filesystem::remove_all(dir);
  return 0;
}
