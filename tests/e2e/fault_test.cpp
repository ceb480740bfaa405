// Faults of the network and the server in the middle of each run, through the real window: the
// window stays alive, no row that held a new OPENID loses it, an export of all data writes the
// list as it stands, and the status line names the failure.
#include <algorithm>
#include <functional>

#include "core/platform/call_outcome.h"
#include "http/curl_transport.h"
#include "tests/e2e/migration_fixture.h"
#include "tests/support/test_server.h"

namespace vendrel {
namespace {

using tools::FakeFault;

struct FaultCase {
  const char* name;
  FakeFault fault;      // on the chosen call; None for the two cases below
  bool stopAndRestart;  // the platform stops after the call before, and comes back
  bool certificateForOtherHost;
  const char* conversionReason;  // what the conversion's summary names in full
  const char* fetchReason;       // what a failed fetch says
};

const FaultCase kFaults[] = {
    {"stopped and restarted", FakeFault::None, true, false, "网络失败", "没有回复（网络失败）"},
    {"reply cut mid-body", FakeFault::Cut, false, false, "网络失败", "没有回复（网络失败）"},
    {"connection reset", FakeFault::Reset, false, false, "网络失败", "没有回复（网络失败）"},
    {"100 MB reply", FakeFault::Huge, false, false, "网络失败", "没有回复（网络失败）"},
    {"slow drip", FakeFault::Drip, false, false, "网络失败", "没有回复（网络失败）"},
    {"garbage bytes", FakeFault::Garbage, false, false, "回复无法读取", "回复不是JSON"},
    {"certificate for another host", FakeFault::None, false, true, "网络失败",
     "没有回复（网络失败）"},
};

class FaultTest : public MigrationTest {
 public:
  // A platform that fails call `call` (1-based, both requests counted) as `c` says.
  void StartFaulty(const FaultCase& c, FakePlatformConfig config, long long call) {
    window.reset();  // the old window may use the old transport
    tls.reset();
    transport = nullptr;
    if (c.fault != FakeFault::None) config.faultAt[call] = c.fault;
    if (c.stopAndRestart) config.stopAfterCall = call - 1;
    if (c.certificateForOtherHost) {
      config.certFile = test::TestCertificates().otherHostCertFile;
      config.keyFile = test::TestCertificates().otherHostKeyFile;
      tls = std::make_unique<CurlTransport>(CurlTransportSettings{test::TestCertificates().caFile});
      transport = tls.get();
    }
    requestTimeLimit = std::chrono::seconds(1);  // the drip is cut off after this
    Start(config);
  }
  void Restart() {
    const int port = platform->Port();
    platform->Stop();
    ASSERT_EQ(platform->Start("127.0.0.1", port), port);
  }
  // The list as an export of all data writes it, and what it should be.
  void ExpectExportIsTheList() {
    Text expected;
    for (int row = 0; row < window->RowCount(); ++row) {
      expected += window->CellText(row, ColumnOriginalOpenId) + "|" +
                  window->CellText(row, ColumnNewOpenId) + "\r\n";
    }
    saveAnswer = dir / "all";
    Click("按钮2");
    EXPECT_EQ(ReadBytes(dir / "all.txt"), expected);
  }
  void ExpectKept(const std::vector<Text>& before) {
    for (std::size_t row = 0; row < before.size(); ++row) {
      if (!before[row].empty()) {
        EXPECT_FALSE(window->CellText(static_cast<int>(row), ColumnNewOpenId).empty()) << row;
      }
    }
  }
  Text Mapped(int row) const { return platform->NewOpenId(platform->OriginalOpenId(row)); }
  // The first `rows` followers in the list: fetched, or dropped as a file where no fetch can work
  // (a host with another host's certificate).
  void Load(int rows) {
    if (tls) {
      Text file;
      for (int row = 0; row < rows; ++row) file += platform->OriginalOpenId(row) + "\r\n";
      DropText(file);
    } else {
      Fetch(platform->Config().originalToken);
    }
    ASSERT_EQ(window->RowCount(), rows);
    TypeConversionValues();
  }

  std::unique_ptr<CurlTransport> tls;
};

TEST_F(FaultTest, TheButtonsRunLosesNothing) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    FakePlatformConfig config = SmallPlatform();
    config.pageSize = 10;           // two calls for the fetch: the page and the empty end
    StartFaulty(c, config, 2 + 4);  // row 3 meets the fault
    Load(7);
    // Row 3 holds a new OPENID from an earlier run.
    window->SetCellText(3, ColumnNewOpenId, Mapped(3));
    const std::vector<Text> before = Column(ColumnNewOpenId);
    ConvertWithPlatformValues();
    ASSERT_TRUE(window->isVisible());
    ExpectKept(before);
    EXPECT_EQ(window->CellText(3, ColumnNewOpenId), Mapped(3));
    EXPECT_TRUE(StatusTip().contains(QString::fromUtf8(c.conversionReason)))
        << StatusTip().toStdString();
    ExpectExportIsTheList();
    if (c.stopAndRestart) {
      Restart();
      ConvertWithPlatformValues();
      for (int row = 0; row < 7; ++row)
        EXPECT_EQ(window->CellText(row, ColumnNewOpenId), Mapped(row));
    }
    EXPECT_TRUE(messages.isEmpty());
  }
}

TEST_F(FaultTest, TheBatchRunLosesNothingAndASecondRunFinishes) {
  FakePlatformConfig config;
  config.followers = 300;
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    StartFaulty(c, config, 2 + 2);  // the second batch, rows 100 to 199, meets the fault
    Load(300);
    window->SetCellText(150, ColumnNewOpenId, Mapped(150));
    const std::vector<Text> before = Column(ColumnNewOpenId);
    // The status line names the failure while the run waits to ask again, or in its summary.
    QStringList seen;
    {
      StatusRecorder recorder(StatusLine(), seen);
      TriggerBatch();
    }
    seen << StatusTip();
    ASSERT_TRUE(window->isVisible());
    ExpectKept(before);
    const QString reason = QString::fromUtf8(c.conversionReason);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const QString& text) {
      return text.contains(reason);
    })) << seen.join('\n').toStdString();
    ExpectExportIsTheList();
    if (c.certificateForOtherHost) continue;  // nothing can be converted from such a host
    if (c.stopAndRestart) Restart();
    TriggerBatch();
    for (int row = 0; row < 300; ++row)
      ASSERT_EQ(window->CellText(row, ColumnNewOpenId), Mapped(row));
  }
}

TEST_F(FaultTest, AFailedFetchLeavesTheListWhole) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    StartFaulty(c, SmallPlatform(), 2);  // page 2 of 3 meets the fault
    DropText("a\r\nb\r\n");
    window->SetCellText(1, ColumnNewOpenId, "converted");
    const auto before = std::make_pair(Column(ColumnOriginalOpenId), Column(ColumnNewOpenId));
    Fetch(platform->Config().originalToken);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(std::make_pair(Column(ColumnOriginalOpenId), Column(ColumnNewOpenId)), before);
    const std::string page = c.certificateForOtherHost ? "" : "第 2 页";
    EXPECT_EQ(Status(), QString::fromStdString("获取失败：" + page + c.fetchReason));
    EXPECT_EQ(StatusTip(),
              QString::fromStdString("获取失败：" + page + c.fetchReason + "，列表未改变"));
    ExpectExportIsTheList();
    if (c.stopAndRestart) {
      Restart();
      Fetch(platform->Config().originalToken);
      EXPECT_EQ(window->RowCount(), 7);
    }
    EXPECT_TRUE(messages.isEmpty());
  }
}

}  // namespace
}  // namespace vendrel
