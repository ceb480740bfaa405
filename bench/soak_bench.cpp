// Soak: a batch conversion of 1,000,000 rows through the real window (offscreen) against the fake
// platform with 1% random faults (busy, cut replies, resets) and the platform down for a moment
// every few seconds (refused connections). Prints rows converted of those the platform can
// convert after each run of the menu entry, resident memory before, at the peak and after, what
// the run left behind beyond the list's own memory, and the run time. Not part of the tests; run
// it also from a sanitizer build, where leak detection reports at exit.
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "bench/bench_memory.h"
#include "bench/timing_and_report.h"
#include "bench/window_harness.h"
#include "core/list/row_store.h"
#include "tools/fake_platform/fake_platform.h"
#include "window/qt/main_window.h"

using namespace vendrel;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

  tools::FakePlatformConfig config;
  config.followers = rows;
  config.recordRequests = false;
  config.randomFaultShare = 0.01;
  config.randomFaults = {tools::FakeFault::Busy, tools::FakeFault::Cut, tools::FakeFault::Reset};
  bench::WindowHarness h(config);
  tools::FakePlatform& platform = *h.platform;
  const int port = platform.Port();
  std::unique_ptr<MainWindow>& window = h.window;
  const RowStore* model = &window->Rows();

  // The list, as a fetch would give it (the fetch itself would meet the faults).
  std::vector<Text> ids;
  long long convertible = 0;
  for (int i = 0; i < rows; ++i) {
    ids.push_back(platform.OriginalOpenId(i));
    convertible += platform.NewOpenId(ids.back()).empty() ? 0 : 1;
  }
  window->ReplaceRows(std::move(ids));
  ids = {};
  QApplication::processEvents();

  const std::size_t residentBefore = bench::StatusBytes("VmRSS:");
  const std::size_t heapBefore = bench::HeapInUse();
  const std::size_t listBefore = model->MemoryBytes();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on

  // The platform goes away for 100 ms every 3 s: those requests are refused.
  std::atomic<bool> running{true};
  std::atomic<int> outages{0};
  std::thread flaky([&] {
    while (running) {
      for (int i = 0; i < 30 && running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!running) break;
      platform.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      platform.Start("127.0.0.1", port);
      ++outages;
    }
  });

  const auto converted = [&] {
    long long n = 0;
    model->VisitRows([&](std::string_view, std::string_view id) { n += id.empty() ? 0 : 1; });
    return n;
  };
  double total = 0;
  bool ok = true;
  for (int run = 1; run <= 2; ++run) {
    if (run > 1) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the operator
    const double seconds = bench::BestSeconds(1, [&] { h.Batch(); });
    total += seconds;
    const long long done = converted();
    std::printf(
        "run %d of the menu entry: %.1f s, %lld of %lld convertible rows converted (%.3f%%)\n", run,
        seconds, done, convertible,
        100.0 * static_cast<double>(done) / static_cast<double>(convertible));
    std::printf("  status line: %s\n",
                window->findChild<QLabel*>("statusLine")->text().toStdString().c_str());
    if (done == convertible) break;
    ok = run < 2;
  }
  running = false;
  flaky.join();
  QApplication::processEvents();

  const std::size_t residentAfter = bench::StatusBytes("VmRSS:");
  const std::size_t residentPeak = bench::StatusBytes("VmHWM:");
  const std::size_t heapAfter = bench::HeapInUse();
  const std::size_t listAfter = model->MemoryBytes();
  const double leftover = static_cast<double>(heapAfter) - static_cast<double>(heapBefore) -
                          (static_cast<double>(listAfter) - static_cast<double>(listBefore));
  std::printf("platform calls %lld, outages %d (refused connections), run time %.1f s\n",
              platform.Calls(), outages.load(), total);
  std::printf("resident memory: before %.1f MB, peak %.1f MB, after %.1f MB\n",
              residentBefore / 1e6, residentPeak / 1e6, residentAfter / 1e6);
  std::printf(
      "list memory %.1f MB before, %.1f MB after; heap left behind beyond the list %.2f MB = "
      "%.2f%% of the list (target <= 5%%)\n",
      listBefore / 1e6, listAfter / 1e6, leftover / 1e6, 100 * leftover / listAfter);
  window.reset();
  platform.Stop();
  if (!ok) std::printf("rows were left unconverted after two runs\n");
  return ok ? 0 : 1;
}
