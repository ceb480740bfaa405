#include "cli/session.h"

#include <utility>

#include "cli/stop_signals.h"
#include "core/platform/errcodes.h"
#include "core/texts/status_text.h"
#include "core/texts/work_file_texts.h"
#include "text/codepage.h"

namespace vendrel::cli {
namespace {

using namespace std::chrono_literals;

// Token-call codes beside those a run stops on: AppID, secret, frozen secret, the administrator's
// confirmation of this IP, an unverified account.
bool OnlyTheOperatorCanMendAtAll(long long errcode) {
  switch (errcode) {
    case 40013:
    case 40125:
    case 40243:
    case 48001:
    case 89501:
    case 89503:
    case 89506:
    case 89507:
      return true;
    default:
      return OnlyTheOperatorCanMend(errcode);
  }
}

}  // namespace

Session::Session(SessionSettings settings, ConsoleOutput& output)
    : settings_(std::move(settings)),
      output_(output),
      transport_(settings_.config.transport != nullptr ? *settings_.config.transport
                                                       : DefaultTransport()),
      window_(output) {
  settings_.config.transport = &transport_;
  // One request's attempts at every address before the run gives up on the platform.
  const std::size_t addresses = 1 + settings_.config.fallbackBases.size();
  unreachableAfter_ =
      static_cast<int>((1 + settings_.config.retry.noReplyDelays.size()) * addresses);
  window_.SetEditText(EditBox::OriginalAppId, Utf8ToGbk(settings_.originalAppId));
  workflows_ = std::make_unique<Workflows>(window_, state_, settings_.config);
}

Session::~Session() {
  workflows_->FlushList();
  workflows_.reset();
}

std::optional<ExitCode> Session::OpenList() {
  const WorkFileProblem problem = workflows_->ListProblem();
  if (problem == WorkFileProblem::InUse) return NotKept(problem, ExitCode::InUse);
  if (problem == WorkFileProblem::NoFolder) return NotKept(problem, ExitCode::Failed);
  workflows_->RestoreLastList();
  window_.RunTasksFor(0ms);
  window_.ResetOutcome();
  return std::nullopt;
}

ExitCode Session::NotKept(WorkFileProblem problem, ExitCode code) {
  const StatusTexts texts = NotKeptTexts(problem, PathText(settings_.config.workFolder));
  output_.Say(texts.detail.empty() ? texts.text : texts.detail, true);
  output_.Emit(JsonLine("stop")
                   .Add("cause", texts.text)
                   .Add("exit", Code(code))
                   .Add("outcome", OutcomeName(code)));
  return code;
}

ExitCode Session::Local(const std::function<void()>& act) {
  window_.ResetOutcome();
  act();
  window_.RunTasksFor(0ms);
  workflows_->FlushList();
  if (StopRequested()) return ExitCode::Interrupted;
  return window_.MessageShown() || window_.ErrorShown() ? ExitCode::Failed : ExitCode::Done;
}

void Session::WaitForRun() {
  bool stopAsked = false;
  while (window_.RunGoingOn() || window_.HasTasks()) {
    window_.RunTasksFor(20ms);
    if (stopAsked || !workflows_->Running()) continue;
    if (StopRequested()) {
      interrupted_ = stopAsked = true;
      workflows_->StopRun();
    } else if (transport_.LastSaid().noReplyInARow >= unreachableAfter_) {
      unreachable_ = stopAsked = true;
      workflows_->StopRun();
    }
  }
  workflows_->FlushList();
}

ExitCode Session::FillToken(EditBox box, PlatformCall call) {
  Account& account = box == EditBox::OriginalToken ? settings_.original : settings_.newAccount;
  if (!account.token.Empty()) window_.SetEditText(box, Text(account.token.View()));
  if (account.secret.Empty()) return ExitCode::Done;
  window_.ResetOutcome();
  bool filled = false;
  workflows_->FetchTokenWithSecret(box, Utf8ToGbk(account.appId), std::move(account.secret),
                                   [&](const Workflows::TokenDialogResult& result) {
                                     filled = result.filled;
                                     if (!filled) window_.ShowMessage(result.message);
                                   });
  WaitForRun();
  if (filled) return ExitCode::Done;
  return Outcome(call);
}

ExitCode Session::Network(EditBox account, PlatformCall call, const std::function<void()>& start) {
  // What a run answers must reach the disk: a job nobody watches would lose it at its end.
  if (const WorkFileProblem problem = workflows_->ListProblem(); problem != WorkFileProblem::None) {
    return NotKept(problem, ExitCode::Failed);
  }
  if (const ExitCode token = FillToken(account, call); token != ExitCode::Done) return token;
  window_.ResetOutcome();
  start();
  WaitForRun();
  return Outcome(call);
}

ExitCode Session::Outcome(PlatformCall call) {
  ExitCode code = ExitCode::Done;
  const WatchedTransport::Last last = transport_.LastSaid();
  if (interrupted_ || StopRequested()) {
    code = ExitCode::Interrupted;
  } else if (unreachable_) {
    code = ExitCode::Unreachable;
  } else if (window_.MessageShown() || window_.ErrorShown()) {
    if (last.noReply) {
      code = ExitCode::Unreachable;
    } else if (last.errcode == 45009) {
      code = ExitCode::DailyQuota;
    } else if (last.errcode != 0 && OnlyTheOperatorCanMendAtAll(last.errcode)) {
      code = ExitCode::OperatorMustMend;
    } else {
      code = ExitCode::Failed;
    }
  }
  if (code == ExitCode::Done) return code;
  JsonLine stop("stop");
  stop.Add("exit", Code(code)).Add("outcome", OutcomeName(code));
  if (code != ExitCode::Interrupted && code != ExitCode::Unreachable && last.errcode != 0) {
    stop.Add("errcode", last.errcode)
        .Add("cause", ErrorShortText(call, last.errcode, last.errmsg))
        .Add("next", ErrorAdvice(call, last.errcode, last.errmsg));
  }
  output_.Emit(stop);
  return code;
}

}  // namespace vendrel::cli
