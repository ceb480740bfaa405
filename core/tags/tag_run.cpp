#include "core/tags/tag_run.h"

#include <unordered_set>

#include "core/texts/error_texts.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"

namespace vendrel {

TagRun::TagRun(RunContext& context, const TagRunInputs& inputs, EditBox account, bool restore)
    : context_(context),
      window_(context.Window()),
      client_(inputs.config, inputs.tokens, account, window_, &context),
      call_(restore ? PlatformCall::TagRestore : PlatformCall::TagRead) {
  tally_.restore = restore;
  tally_.proxy = client_.Proxy();
}

TagReply TagRun::Send(Text (*url)(std::string_view, std::string_view), const Text& body,
                      TagReplyReader::Kind kind) {
  TagReply reply;
  if (body.empty()) {
    client_.UseGet();
  } else {
    client_.UsePost();
  }
  client_.SendRetrying(
      url, body,
      [&](const Text& text) {
        reply = reader_.Read(text, kind);
        return reply.call;
      },
      [&](const CallOutcome& why, long long seconds, int attempt, int attempts) {
        NoteClient();
        progress_->ShowWait(WaitText(why, seconds, attempt, attempts, tally_.proxy),
                            WaitDetail(why, seconds, attempt, attempts, tally_.proxy));
      });
  NoteClient();
  ++tally_.callsMade;
  return reply;
}

void TagRun::NoteClient() {
  tally_.tokenRenewals = client_.Renewals();
  tally_.address = client_.FallbackNote();
}

std::optional<TagRunResult> TagRun::SendBatch(const std::vector<Text>& openIds,
                                              const BatchCall& call) {
  const TagReply reply = call.send(openIds);
  if (context_.Stopped()) {
    if (call.takeWhenStopped && reply.call.kind == Outcome::Succeeded) {
      call.took(0, openIds.size(), reply);
    }
    return Stopped();
  }
  if (call.stops(reply.call)) return Stop(reply.call);
  if (reply.call.kind == Outcome::Succeeded) {
    call.took(0, openIds.size(), reply);
  } else if (errcodes::OneRowsFault(reply.call) && openIds.size() > 1) {
    // One follower with 20 tags or an OPENID not the account's sinks the call: each alone.
    tally_.callsPlanned += static_cast<long long>(openIds.size());
    for (std::size_t k = 0; k < openIds.size(); ++k) {
      const TagReply alone = call.send({openIds[k]});
      if (context_.Stopped()) {
        if (call.takeWhenStopped && alone.call.kind == Outcome::Succeeded) call.took(k, 1, alone);
        return Stopped();
      }
      if (call.stops(alone.call)) return Stop(alone.call);
      if (alone.call.kind == Outcome::Succeeded) {
        call.took(k, 1, alone);
      } else {
        call.failed(k, 1, Reason(alone.call));
        tally_.Advise(Advice(alone.call));
      }
    }
  } else {
    call.failed(0, openIds.size(), Reason(reply.call));
    tally_.Advise(Advice(reply.call));
  }
  return std::nullopt;
}

std::optional<CallOutcome> TagRun::ReadBlacklist(
    const std::function<void(const std::vector<Text>& openIds, bool last)>& take) {
  Text begin;
  std::unordered_set<Text> sentBefore;
  for (;;) {
    const TagReply reply =
        Send(&GetBlacklistUrl, GetBlacklistBody(begin), TagReplyReader::Kind::Blacklist);
    if (context_.Stopped()) return reply.call;
    if (reply.call.kind != Outcome::Succeeded) return reply.call;
    const bool last = reply.openIds.empty() || reply.nextOpenId.empty() ||
                      !sentBefore.insert(reply.nextOpenId).second;
    take(reply.openIds, last);
    if (last) return std::nullopt;
    begin = reply.nextOpenId;
    ++tally_.callsPlanned;
    progress_->Update();
  }
}

std::string TagRun::Reason(const CallOutcome& outcome) const {
  return TagFailureReason(call_, outcome, tally_.proxy);
}

std::string TagRun::Advice(const CallOutcome& outcome) const {
  return ErrorAdvice(call_, outcome.errcode, outcome.errmsg);
}

TagRunResult TagRun::Stop(const CallOutcome& why) {
  std::string message = TagStopMessage(call_, why);
  if (!client_.RenewalFailure().empty()) message += "\n" + client_.RenewalFailure();
  window_.ShowStatusWithDetail(GbkMessageText(TagStopText(call_, why)),
                               GbkMessageText(message + "\n" + TagSummaryDetail(tally_)),
                               StatusTone::Error);
  if (tally_.rowsDone > 0 || tally_.FailedRows() > 0) {
    message += "\n\n" + TagResultMessage(tally_, true);
  }
  return message;
}

TagRunResult TagRun::Stopped() {
  window_.ShowStatusWithDetail(GbkMessageText(TagStoppedText(tally_)),
                               GbkMessageText(TagSummaryDetail(tally_)), StatusTone::Normal);
  return std::nullopt;
}

TagRunResult TagRun::Done() {
  window_.ShowStatusWithDetail(GbkMessageText(TagSummaryText(tally_)),
                               GbkMessageText(TagSummaryDetail(tally_)), StatusTone::Normal);
  if (tally_.rowsToDo == 0 && tally_.blacklistRead == 0 && tally_.blacklistFailure.empty()) {
    return std::nullopt;
  }
  return TagResultMessage(tally_);
}

}  // namespace vendrel
