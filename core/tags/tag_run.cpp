/*
 * Carries a tag run's requests to the platform client and turns the replies into counts, results
 * for each batch member and the end of the run. ReadBlacklist calls Send itself, while SendBatch
 * goes through the caller's BatchCall, whose callbacks send and record. They share tally_, which
 * the status line and the closing messages are made from. StartProgress has to come before
 * ReadBlacklist and before a Send that may wait, since both use progress_.
 */
#include "core/tags/tag_run.h"

#include <unordered_set>

#include "core/runs/batches.h"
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

// An empty body picks GET, any other POST. Each attempt is read into the same reply, so the caller
// gets the last one read, and callsMade rises by one however many attempts were needed.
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

// The outer optional tells whether the run ended, the inner one whether there is a message.
// Stopped() gives an outer value that holds nothing, so callers must test the outer one.
std::optional<TagRunResult> TagRun::SendBatch(const std::vector<Text>& openIds,
                                              const BatchCall& call) {
  std::optional<TagRunResult> end;
  TagReply reply;
  // The plan grows at the single call for place 0: a batch of 50 asked again one by one adds 50 to
  // callsPlanned. The answer is kept in the outer reply because a reference to it is returned.
  const auto send = [&](const BatchPart& part) -> const TagReply& {
    // One follower with 20 tags or an OPENID not the account's sinks the call: each alone.
    if (part.alone && part.first == 0)
      tally_.callsPlanned += static_cast<long long>(openIds.size());
    reply = part.alone ? call.send({openIds[part.first]}) : call.send(openIds);
    return reply;
  };
  // A stop is checked before the failure, so a run the operator stopped does not end with an error
  // for the reply that came meanwhile.
  const auto ends = [&](const TagReply& answer, const BatchPart& part) {
    if (context_.Stopped()) {
      if (call.takeWhenStopped && answer.call.kind == Outcome::Succeeded) {
        call.took(part.first, part.count, answer);
      }
      end = Stopped();
    } else if (call.stops(answer.call)) {
      end = Stop(answer.call);
    }
    return end.has_value();
  };
  const auto oneSinks = [](const TagReply& answer) { return errcodes::OneRowsFault(answer.call); };
  const auto settle = [&](const TagReply& answer, const BatchPart& part) {
    if (answer.call.kind == Outcome::Succeeded) {
      call.took(part.first, part.count, answer);
      return;
    }
    call.failed(part.first, part.count, Reason(answer.call));
    tally_.Advise(Advice(answer.call));
  };
  AskBatchOrEachAlone(openIds.size(), send, ends, oneSinks, settle);
  return end;
}

std::optional<CallOutcome> TagRun::ReadBlacklist(
    const std::function<void(const std::vector<Text>& openIds, bool last)>& take) {
  Text begin;
  std::unordered_set<Text> sentBefore;
  for (;;) {
    const TagReply reply =
        Send(&GetBlacklistUrl, GetBlacklistBody(begin), TagReplyReader::Kind::Blacklist);
    // The outcome returned on a stop may be a success, so the caller has to ask StopAsked before
    // taking it for a failure.
    if (context_.Stopped()) return reply.call;
    if (reply.call.kind != Outcome::Succeeded) return reply.call;
    // With next_openid A, then B, then A again, the third insert fails and that page becomes the
    // last, so the loop cannot go round for ever.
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
  // Added after the status line is set, so the whole result goes to the box alone. A run that
  // settled no row gives just the reason.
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
  // TagRestore::Run comes here with rowsToDo 0 when it found no items, and then no box is due.
  if (tally_.rowsToDo == 0 && tally_.blacklistRead == 0 && tally_.blacklistFailure.empty()) {
    return std::nullopt;
  }
  return TagResultMessage(tally_);
}

}  // namespace vendrel
