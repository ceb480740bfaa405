// Batch conversion through the real window (offscreen) against the fake platform on loopback:
// 1,000,000 rows in 10,000 requests against a raw libcurl loop sending the same bodies and reading
// each reply with the same JSON engine; the list's memory growth; and the button's run against the
// batch run at a field-like latency.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <cstdio>
#include <memory>

#include "bench/raw_loop.h"
#include "bench/timing_and_report.h"
#include "bench/window_harness.h"
#include "core/list/row_store.h"
#include "core/platform/call_outcome.h"
#include "core/platform/platform_api.h"
#include "json/json_data.h"
#include "tools/fake_platform/fake_platform.h"
#include "window/qt/main_window.h"
#include "window/qt/token_dialog.h"

using namespace vendrel;

namespace {

using Harness = bench::WindowHarness;

bool BenchMillionRows() {
  constexpr int kRows = 1'000'000;
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.recordRequests = false;
  Harness h(config);
  std::vector<std::string> bodies;
  for (int first = 0; first < kRows; first += 100) {
    std::vector<Text> ids;
    for (int row = first; row < first + 100; ++row) ids.push_back(h.platform->OriginalOpenId(row));
    bodies.push_back(BatchChangeOpenIdBody(config.appId, ids));
  }
  const std::string url = ChangeOpenIdUrl(h.platform->BaseUrl(), config.newToken);

  bool ok = true;
  double batch = 1e30, raw = 1e30;
  std::size_t listBefore = 0, listAfter = 0, newBytes = 0;
  const RowStore* model = &h.window->Rows();
  int requests = 0;
  for (int round = 0; round < 3; ++round) {
    h.Fetch();  // a fresh list with every new OPENID empty
    ok &= h.window->RowCount() == kRows;
    const long long callsBefore = h.platform->Calls();
    listBefore = model->MemoryBytes();
    batch = std::min(batch, bench::BestSeconds(1, [&] { h.Batch(); }));
    listAfter = model->MemoryBytes();
    requests = static_cast<int>(h.platform->Calls() - callsBefore);
    ok &= h.AllConverted();

    raw = std::min(raw, bench::BestSeconds(1, [&] { ok &= bench::PostEachAndRead(url, bodies); }));
  }
  h.window->VisitRows([&](std::string_view, std::string_view id) { newBytes += id.size(); });
  std::printf("batch conversion of %d rows: %d requests\n", kRows, requests);
  bench::Report("batch 1,000,000 rows: menu vs raw curl + JSON", "menu", batch, "raw", raw,
                "rate ratio >= 0.85");
  std::printf("  rate: menu %.0f rows/s, raw %.0f rows/s, rate ratio %.2f (target >= 0.85)\n",
              kRows / batch, kRows / raw, raw / batch);
  const double growth = static_cast<double>(listAfter) - static_cast<double>(listBefore);
  const double allowed = static_cast<double>(newBytes) + 16.0 * kRows;
  std::printf(
      "  list memory growth %.1f MB for %.1f MB of new OPENIDs: %.1f B/row beyond their bytes "
      "(target <= 16), growth/allowed %.2f\n",
      growth / 1e6, static_cast<double>(newBytes) / 1e6,
      (growth - static_cast<double>(newBytes)) / kRows, growth / allowed);
  return ok && requests == 10'000;
}

// The same 2,000 rows by button and by batch at a field-like latency, extrapolated.
bool BenchField(int latencyMs) {
  constexpr int kRows = 2'000;
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.latency = std::chrono::milliseconds(latencyMs);
  Harness slow(config);
  slow.Fetch();
  bool ok = slow.window->RowCount() == kRows;
  const double button = bench::BestSeconds(1, [&] { slow.ClickConvert(); });
  ok &= slow.AllConverted();
  slow.Fetch();
  const double batch = bench::BestSeconds(1, [&] { slow.Batch(); });
  ok &= slow.AllConverted();
  bench::Report("2,000 rows at 20 ms a call: button vs batch", "button", button, "batch", batch,
                "batch far faster");
  // Extrapolated at 100 ms a call: per call, the latency plus what was measured beyond it.
  const double perRowOverhead = button / kRows - latencyMs / 1e3;
  const double perBatchOverhead = batch / (kRows / 100) - latencyMs / 1e3;
  for (const long long rows : {25'000LL, 1'000'000LL}) {
    const double buttonHours = rows * (0.1 + perRowOverhead) / 3600;
    const double batchMinutes =
        static_cast<double>((rows + 99) / 100) * (0.1 + perBatchOverhead) / 60;
    std::printf("  %lld rows at 100 ms a call: button %.1f h, batch %.1f min (ratio %.0fx)\n", rows,
                buttonHours, batchMinutes, buttonHours * 60 / batchMinutes);
  }
  return ok;
}

// What renewing costs, measured on loopback: the button's run over 2,000 rows on tokens that live
// 50 calls, renewed from a held secret, against the same run on one token that never ends. Then
// the field: 1,000,000 rows at 100 ms a call with tokens of 2 hours.
bool BenchTokenRenewal(int latencyMs) {
  constexpr int kRows = 2'000;
  constexpr int kLife = 50;
  tools::FakePlatformConfig config;
  config.followers = kRows;
  config.latency = std::chrono::milliseconds(latencyMs);
  config.tokenLifeCalls = kLife;
  Harness h(config);
  h.Fetch();
  bool ok = h.window->RowCount() == kRows;
  const double oneToken = bench::BestSeconds(1, [&] { h.ClickConvert(); });
  ok &= h.AllConverted();

  TokenDialog* dialog = h.window->OpenTokenDialog(EditBox::NewToken);
  dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_AppID"))
      ->setText(QString::fromStdString(config.newAppId));
  dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_AppSecret"))
      ->setText(QString::fromStdString(config.newSecret));
  dialog->findChild<QPushButton*>(QString::fromUtf8("按钮_获取"))->click();
  h.WaitForRun();
  h.Fetch();
  const long long issued = h.platform->TokensIssued();
  const double renewing = bench::BestSeconds(1, [&] { h.ClickConvert(); });
  const long long renewals = h.platform->TokensIssued() - issued;
  ok &= h.AllConverted() && renewals == kRows / kLife - 1;
  bench::Report("2,000 rows by button: tokens of 50 calls vs one", "renewing", renewing,
                "one token", oneToken, "1 + 2 calls a renewal");
  const double perRenewal = (renewing - oneToken) / static_cast<double>(renewals);
  const double latency = latencyMs / 1e3;
  std::printf(
      "  %lld renewals, %.1f ms each: a refused call and a token call (%d ms latency "
      "each)\n",
      renewals, perRenewal * 1e3, latencyMs);

  // In the field each renewal costs its two calls at field latency plus what was measured beyond
  // the latency here.
  const double callOverhead = oneToken / kRows - latency;
  const double fieldRenewal = 2 * 0.1 + (perRenewal - 2 * latency);
  constexpr long long kFieldRows = 1'000'000;
  constexpr double kTokenLife = 7200;
  for (const auto& [run, calls] : {std::pair{"button", kFieldRows}, {"batch", kFieldRows / 100}}) {
    const double work = static_cast<double>(calls) * (0.1 + callOverhead);
    const auto expiries = static_cast<long long>(work / kTokenLife);
    std::printf(
        "  1,000,000 rows by %s at 100 ms a call, 2-hour tokens: %.1f h, %lld renewals "
        "costing %.1f s in all; without a held secret: %lld stops, each waiting for the "
        "operator\n",
        run, (work + static_cast<double>(expiries) * fieldRenewal) / 3600, expiries,
        static_cast<double>(expiries) * fieldRenewal, expiries);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // An argument picks one part: "million", "field" or "tokens".
  const std::string only = argc > 1 ? argv[1] : "";
  bool ok = true;
  if (only.empty() || only == "million") ok &= BenchMillionRows();
  if (only.empty() || only == "field") ok &= BenchField(20);
  if (only.empty() || only == "tokens") ok &= BenchTokenRenewal(5);
  if (!ok) std::printf("a run gave a wrong result\n");
  return ok ? 0 : 1;
}
