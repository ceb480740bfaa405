#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cli/console_output.h"
#include "cli/console_window.h"
#include "cli/exit_codes.h"
#include "cli/watched_transport.h"
#include "core/texts/error_texts.h"
#include "core/workflows/workflows.h"
#include "text/secret.h"

namespace vendrel::cli {

// How one account is reached: its token (from the environment or a file), or its AppID with the
// AppSecret (from the environment, a file or standard input), from which the token is asked for
// and renewed as the windows' token dialog does.
struct Account {
  SecretText token;
  std::string appId;
  SecretText secret;
  bool Empty() const { return token.Empty() && secret.Empty(); }
};

struct SessionSettings {
  WorkflowConfig config;  // addresses and data folder; the transport is the session's
  Account original, newAccount;
  std::string originalAppId;  // 编辑框_原appid: from_appid of the conversion
};

// One command's run: the console window, the workflows over it on the data folder, and the main
// thread handling what runs post until they end. A command is a few calls of this.
class Session {
 public:
  Session(SessionSettings settings, ConsoleOutput& output);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Workflows& Flows() { return *workflows_; }
  ConsoleWindow& Window() { return window_; }
  ConsoleOutput& Output() { return output_; }
  const SessionSettings& Settings() const { return settings_; }

  // The list kept in the data folder, back in the window; InUse when another Vendrel holds it,
  // Failed when there is no folder to keep it in.
  std::optional<ExitCode> OpenList();
  // `act` on the list, with no platform call: Failed when it said something went wrong.
  ExitCode Local(const std::function<void()>& act);
  // A run on the platform for `account`'s box: the token first from a held secret, then `start`,
  // which starts the run; waits for its end and says why it stopped.
  ExitCode Network(EditBox account, PlatformCall call, const std::function<void()>& start);

 private:
  // Handles what the run posts until it has ended; stops it on a signal, or when the platform
  // has not answered for a whole request's retries.
  void WaitForRun();
  ExitCode Outcome(PlatformCall call);
  ExitCode FillToken(EditBox box, PlatformCall call);
  // The list is not kept on disk, and why: said, and `code`.
  ExitCode NotKept(WorkFileProblem problem, ExitCode code);

  SessionSettings settings_;
  ConsoleOutput& output_;
  WatchedTransport transport_;
  ConsoleWindow window_;
  WindowState state_;
  std::unique_ptr<Workflows> workflows_;
  int unreachableAfter_ = 4;  // exchanges without a reply in a row
  bool interrupted_ = false;
  bool unreachable_ = false;
};

}  // namespace vendrel::cli
