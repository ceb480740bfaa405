// A platform that takes the fetch's request and says nothing for 30 seconds, as a stalled network
// or a proxy that swallows requests does: the window stays live all through, the status line says
// the run waits, and 停止 or closing the window ends the run with the list as it was.
#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "core/texts/status_text.h"
#include "core/window_model/window_layout.h"
#include "tests/e2e/migration_fixture.h"
#include "tests/support/test_server.h"

namespace vendrel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kStall = seconds(30);

// Reads the follower list's request and sends nothing for 30 seconds; then a page that would
// replace the list, had the run not been stopped.
class StallingPlatform {
 public:
  StallingPlatform() {
    server_.On("/cgi-bin/user/get", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::unique_lock lock(mutex_);
        asked_ = Clock::now();
        ending_.wait_for(lock, kStall, [this] { return ended_; });
      }
      res.set_content(R"({"total":1,"count":1,"data":{"openid":["late"]},"next_openid":""})",
                      "application/json");
    });
  }
  ~StallingPlatform() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ending_.notify_all();
  }
  StallingPlatform(const StallingPlatform&) = delete;
  StallingPlatform& operator=(const StallingPlatform&) = delete;

  std::string BaseUrl() const { return server_.BaseUrl(); }
  // When the request arrived; nothing before.
  std::optional<Clock::time_point> Asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ending_;
  bool ended_ = false;
  std::optional<Clock::time_point> asked_;
  test::TestServer server_;  // last: its handlers end before the rest goes
};

// From a thread of its own, every 200 ms, a call queued to the window: how late each was handled
// is how long the window could not have painted or taken a click.
class Prober {
 public:
  explicit Prober(QObject* window)
      : thread_([this, window] {
          std::unique_lock lock(mutex_);
          while (!stopping_) {
            const Clock::time_point sent = Clock::now();
            QMetaObject::invokeMethod(
                window, [this, sent] { delays_.push_back(Clock::now() - sent); },
                Qt::QueuedConnection);
            stop_.wait_for(lock, milliseconds(200), [this] { return stopping_; });
          }
        }) {}
  ~Prober() { Stop(); }
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // On the window's thread, once stopped.
  std::size_t Handled() const { return delays_.size(); }
  milliseconds Worst() const {
    Clock::duration worst{};
    for (const Clock::duration delay : delays_) worst = std::max(worst, delay);
    return std::chrono::duration_cast<milliseconds>(worst);
  }

 private:
  std::vector<Clock::duration> delays_;  // written and read on the window's thread
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is there
};

class StallTest : public MigrationTest {
 public:
  // A window on the stalling platform, a list dropped in, the fetch started and its request
  // arrived; with `probe`, the window's thread probed from before the click on.
  void StartStalledFetch(bool probe) {
    apiBase = stalling.BaseUrl();
    Start();
    DropText("a\r\nb\r\n");
    Type("编辑框_原token", "T");
    fetchCaption = Button("按钮_获取原openid")->text();
    if (probe) prober.emplace(window.get());
    ClickOnly("按钮_获取原openid");
    ASSERT_TRUE(
        testing::ProcessEventsUntil([&] { return stalling.Asked().has_value(); }, seconds(10)));
  }
  StallingPlatform stalling;
  QString fetchCaption;
  std::optional<Prober> prober;  // stopped before the window goes
};

TEST_F(StallTest, TheWindowStaysLiveSaysItWaitsAndStopEndsTheRun) {
  StartStalledFetch(true);
  EXPECT_EQ(Button("按钮_获取原openid")->text(), Message(kStopCaption));

  // After 3 s without an answer the line says so, counting the seconds.
  const QString waiting = Message(WaitingForReplyText(0)).chopped(2);  // without "0秒"
  ASSERT_TRUE(
      testing::ProcessEventsUntil([&] { return Status().startsWith(waiting); }, seconds(15)))
      << Status().toStdString();
  EXPECT_TRUE(testing::ProcessEventsUntil(
      [&] { return Status() == Message(WaitingForReplyText(5)); }, seconds(15)))
      << Status().toStdString();

  // 停止: the request in flight ends at once, and the list is as it was.
  const Clock::time_point stopAt = Clock::now();
  ClickOnly("按钮_获取原openid");
  ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !window->Running(); }, seconds(45)));
  const auto stopTook = std::chrono::duration_cast<milliseconds>(Clock::now() - stopAt);
  std::printf("stop took %lld ms\n", static_cast<long long>(stopTook.count()));
  EXPECT_LT(stopTook, seconds(1));
  EXPECT_EQ(Column(ColumnOriginalOpenId), (std::vector<Text>{"a", "b"}));
  EXPECT_EQ(Status(), Message(FetchStoppedText(0)));
  EXPECT_EQ(Button("按钮_获取原openid")->text(), fetchCaption);
  EXPECT_TRUE(messages.isEmpty());

  // The window's thread handled every call within 100 ms, all through the stall.
  const Clock::time_point stallEnd = *stalling.Asked() + kStall;
  testing::ProcessEventsUntil([&] { return Clock::now() >= stallEnd; }, kStall);
  prober->Stop();
  testing::ProcessEventsUntil([] { return false; }, milliseconds(100));  // the last probe
  std::printf("%zu calls, the latest handled after %lld ms\n", prober->Handled(),
              static_cast<long long>(prober->Worst().count()));
  EXPECT_GE(prober->Handled(), 100u);
  EXPECT_LT(prober->Worst(), milliseconds(100));
}

TEST_F(StallTest, ClosingTheWindowDuringTheStallEndsIt) {
  StartStalledFetch(false);
  // The request in flight ends at once: the window goes within a second.
  Clock::time_point closedAt;
  QTimer::singleShot(0, [&] {
    closedAt = Clock::now();
    window->close();
  });
  EXPECT_EQ(QApplication::exec(), 0);
  const auto closeTook = std::chrono::duration_cast<milliseconds>(Clock::now() - closedAt);
  std::printf("closing took %lld ms\n", static_cast<long long>(closeTook.count()));
  EXPECT_LT(closeTook, seconds(1));
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Running());
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(Column(ColumnOriginalOpenId), (std::vector<Text>{"a", "b"}));
}

}  // namespace
}  // namespace vendrel
