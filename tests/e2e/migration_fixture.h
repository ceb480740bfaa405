#pragma once

// The real window (offscreen) against the fake platform on loopback, for end-to-end tests.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "core/platform/platform_api.h"
#include "core/platform/system_proxy.h"
#include "core/texts/messages.h"
#include "tests/support/qt_drop.h"
#include "tests/support/qt_wait.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"
#include "tools/fake_platform/fake_platform.h"
#include "window/qt/main_window.h"
#include "window/qt/token_dialog.h"

// Readable failure output for texts of the window.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace vendrel {

using testing::Drop;
using testing::FileUrl;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using tools::FakePlatform;
using tools::FakePlatformConfig;

constexpr std::string_view kUserGet = "/cgi-bin/user/get";
constexpr std::string_view kChange = "/cgi-bin/changeopenid";

class MigrationTest : public ::testing::Test {
 public:
  // Starts the fake platform and a window whose API base is that platform.
  void Start(FakePlatformConfig config = SmallPlatform(), RetryTiming retry = QuickRetries()) {
    platform = std::make_unique<FakePlatform>(std::move(config));
    ASSERT_GT(platform->Start(), 0);
    Open(std::move(retry));
  }

  // A window on the platform started before, as the program's next start makes it.
  void Open(RetryTiming retry = QuickRetries()) {
    WorkflowConfig workflowConfig;
    workflowConfig.apiBase = apiBase.empty() ? platform->BaseUrl() : apiBase;
    workflowConfig.retry = std::move(retry);
    workflowConfig.transport = transport;
    workflowConfig.requestTimeLimit = requestTimeLimit;
    workflowConfig.clock = clock;
    workflowConfig.workFolder = workFolder;
    // The test's own environment: what the developer's shell holds never reaches the platform.
    workflowConfig.proxyFor = [this](std::string_view url) {
      return ProxyFromEnvironment(url, [this](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
      });
    };
    WindowDialogs dialogs{[this](const QString& message) {
                            messages << message;
                            runEndedAtMessage << BatchAction()->isEnabled();
                          },
                          [this]() -> std::optional<SaveChoice> { return saveAnswer; },
                          [this](const QString& question) {
                            questions << question;
                            return quitAnswer;
                          },
                          [this] { attentionRequests << messages.size(); },
                          [this](const QString& question) {
                            questions << question;
                            return deleteAnswer;
                          }};
    dialogs.askOpenFileName = [this] { return openAnswer; };
    dialogs.askApplyChoice = [this](const ApplyQuestion& question) {
      return applyAnswer(question);
    };
    dialogs.askCopyFileName = [this](const std::filesystem::path& proposed) {
      return copyAnswer(proposed);
    };
    window = std::make_unique<MainWindow>(state, workflowConfig, dialogs);
    window->show();
  }

  // The batch run's pauses, short enough for a test; the counts stay as they are.
  static RetryTiming QuickRetries() {
    RetryTiming retry;
    for (auto& delay : retry.busyDelays) delay = std::chrono::milliseconds(5);
    for (auto& delay : retry.noReplyDelays) delay = std::chrono::milliseconds(5);
    retry.untilNextMinute = [] { return std::chrono::milliseconds(60); };
    return retry;
  }

  static FakePlatformConfig SmallPlatform() {
    FakePlatformConfig config;
    config.followers = 7;
    config.pageSize = 3;
    return config;
  }

  void Type(const char* editBox, const std::string& text) {
    window->findChild<QLineEdit*>(QString::fromUtf8(editBox))
        ->setText(QString::fromStdString(text));
  }
  // Clicks `button`; a run it starts (or stops) is waited for.
  void Click(const char* button) {
    ClickOnly(button);
    WaitForRun();
  }
  // The click alone: a run it starts goes on.
  void ClickOnly(const char* button) {
    window->findChild<QPushButton*>(QString::fromUtf8(button))->click();
  }
  // The list menu's batch entry, and its run to the end.
  // Chooses the list menu's entry `action` and waits for its run.
  void Trigger(const char* action) {
    window->findChild<QAction*>(action)->trigger();
    WaitForRun();
  }
  void TriggerBatch() { Trigger("batchConvertAction"); }
  // Handles the window's events until no run goes on: what the run posted is shown by then.
  // Generous: a run of 25,000 rows one request each takes seconds on a busy machine.
  void WaitForRun(std::chrono::milliseconds limit = std::chrono::minutes(3)) {
    EXPECT_TRUE(testing::ProcessEventsUntil([this] { return !window->Running(); }, limit))
        << "the run did not end";
  }
  // The token dialog of a token box, as its key action opens it.
  TokenDialog* OpenDialog(EditBox box) {
    window
        ->findChild<QAction*>(box == EditBox::OriginalToken ? "tokenActionOriginal"
                                                            : "tokenActionNew")
        ->trigger();
    return window->findChild<TokenDialog*>();
  }
  static void DialogType(TokenDialog* dialog, const char* box, const std::string& text) {
    dialog->findChild<QLineEdit*>(QString::fromUtf8(box))->setText(QString::fromStdString(text));
  }
  // Types the account's AppID and secret into its dialog and clicks 获取; the dialog if it stayed.
  TokenDialog* AskToken(EditBox box, const std::string& appId, const std::string& secret) {
    TokenDialog* dialog = OpenDialog(box);
    EXPECT_NE(dialog, nullptr);
    DialogType(dialog, "编辑框_AppID", appId);
    DialogType(dialog, "编辑框_AppSecret", secret);
    dialog->findChild<QPushButton*>(QString::fromUtf8("按钮_获取"))->click();
    WaitForRun();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window->findChild<TokenDialog*>();
  }
  QAction* BatchAction() { return window->findChild<QAction*>("batchConvertAction"); }
  QPushButton* Button(const char* name) {
    return window->findChild<QPushButton*>(QString::fromUtf8(name));
  }
  QString Status() { return window->findChild<QLabel*>("statusLine")->text(); }
  QString StatusTip() { return window->findChild<QLabel*>("statusLine")->toolTip(); }
  QWidget* List() { return window->findChild<QTableView*>("超级列表框1")->viewport(); }

  void Fetch(const std::string& token) {
    Type("编辑框_原token", token);
    Click("按钮_获取原openid");
  }
  void Convert(const std::string& token, const std::string& appId) {
    Type("编辑框_新token", token);
    Type("编辑框_原appid", appId);
    Click("按钮_获取新openid");
  }
  // The platform's new token and original APPID in their boxes.
  void TypeConversionValues() {
    Type("编辑框_新token", platform->Config().newToken);
    Type("编辑框_原appid", platform->Config().appId);
  }
  void ConvertWithPlatformValues() {
    Convert(platform->Config().newToken, platform->Config().appId);
  }
  void DropText(std::string_view content) {
    WriteBytes(dir / "drop.txt", content);
    ASSERT_TRUE(Drop(List(), {FileUrl(dir / "drop.txt")}));
  }

  std::vector<Text> Column(int column) const {
    std::vector<Text> cells;
    for (int row = 0; row < window->RowCount(); ++row)
      cells.push_back(window->CellText(row, column));
    return cells;
  }
  std::vector<Text> FirstFollowers(int n) const {
    std::vector<Text> ids;
    for (int i = 0; i < n; ++i) ids.push_back(platform->OriginalOpenId(i));
    return ids;
  }
  static QString Message(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), utf8.size());
  }

  // The window as the operator has it: painted and with the keyboard.
  void Activate() {
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Every text the status line is given from now on, into `shown`, in turn. A run hands its
  // texts to the window as it goes; one the next replaces at once may never be painted, yet was
  // the line's.
  void RecordStatus() {
    Activate();
    recorder = std::make_unique<StatusRecorder>(window->findChild<QLabel*>("statusLine"), shown);
  }
  // Each text `line` is given, into `texts` (the same text given again in a row once).
  struct StatusRecorder : QObject {
    StatusRecorder(QLabel* line, QStringList& texts) : texts(texts) {
      line->installEventFilter(this);
    }
    bool eventFilter(QObject* object, QEvent* event) override {
      // The window gives the line its tooltip (the text's detail) right after the text.
      if (event->type() == QEvent::ToolTipChange) {
        const QString text = static_cast<QLabel*>(object)->text();
        if (texts.isEmpty() || texts.back() != text) texts << text;
      }
      return false;
    }
    QStringList& texts;
  };
  QLabel* StatusLine() { return window->findChild<QLabel*>("statusLine"); }

  std::unique_ptr<FakePlatform> platform;
  WindowState state;
  HttpTransport* transport = nullptr;  // for the window made by the next Start
  std::string apiBase;                 // the same; empty: the fake platform's
  std::chrono::milliseconds requestTimeLimit{std::chrono::minutes(5)};
  std::function<std::chrono::steady_clock::time_point()> clock;  // null: the real one
  std::map<std::string, std::string> environment;                // read at each run
  QStringList messages;
  QList<bool> runEndedAtMessage;       // for each message: no conversion ran when it was shown
  QList<qsizetype> attentionRequests;  // for each: the number of messages shown before it
  QStringList questions;               // asked before closing
  bool quitAnswer = true;
  bool deleteAnswer = true;          // before an earlier list is deleted
  std::filesystem::path workFolder;  // for the window made by the next Start; empty: none
  std::optional<SaveChoice> saveAnswer;
  // 转换文件中的OPENID…'s dialogs.
  std::optional<std::filesystem::path> openAnswer;
  std::function<std::optional<ApplyChoice>(const ApplyQuestion&)> applyAnswer =
      [](const ApplyQuestion&) { return std::nullopt; };
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> copyAnswer =
      [](const std::filesystem::path&) { return std::nullopt; };
  std::unique_ptr<MainWindow> window;
  TempDir dir;
  QStringList shown;  // by RecordStatus
  std::unique_ptr<StatusRecorder> recorder;
};

}  // namespace vendrel
