#pragma once

// What both tag runs (the read, tag_read; the restore, tag_restore) share: what they take from
// their owner, and the run itself: the client of its account, the reply reader, the counts and
// the status line; one request with its retries, one batch with its each-alone fallback, the
// blacklist's pages; and the three ends of a run (done, stopped by 停止, stopped by what only the
// operator can mend), each with its status line and the message for its box.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/call_outcome.h"
#include "core/platform/errcodes.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/tags/tag_progress.h"
#include "core/tags/tag_requests.h"
#include "core/tags/tag_store.h"
#include "core/texts/tag_texts.h"
#include "core/window_model/window_port.h"
#include "text/text.h"

namespace vendrel {

class WorkFile;

// What a tag run uses of its owner's state, lent for the run.
struct TagRunInputs {
  const WorkflowConfig& config;
  TokenKeeper& tokens;
  TagStore& store;  // under storeMutex: the window reads it for tooltips meanwhile
  std::mutex& storeMutex;
  WorkFile* work;  // where the tags are kept on disk; null when they are not
};

// The message for the box after a tag run (UTF-8): what stopped it, if only the operator can mend
// it, or the whole result of a run that did anything. Nothing for a run stopped by 停止.
using TagRunResult = std::optional<std::string>;

// One batch call: what it sends, and what becomes of its OPENIDs.
struct BatchCall {
  std::function<TagReply(const std::vector<Text>& openIds)> send;
  // The call went through for openIds[first, first + count): the whole batch, or one alone.
  std::function<void(std::size_t first, std::size_t count, const TagReply& reply)> took;
  // It failed for them, for `reason`.
  std::function<void(std::size_t first, std::size_t count, const std::string& reason)> failed;
  // Whether this call's failure ends the run.
  bool (*stops)(const CallOutcome& call) = &errcodes::StopsTheRun;
  // A reply that went through though the run was stopped meanwhile is taken: asking again costs
  // quota.
  bool takeWhenStopped = false;
};

class TagRun {
 public:
  TagRun(RunContext& context, const TagRunInputs& inputs, EditBox account, bool restore);

  // One request, asked again after busy, no-reply and minute-quota replies.
  TagReply Send(Text (*url)(std::string_view, std::string_view), const Text& body,
                TagReplyReader::Kind kind);
  // One batch: a call that one OPENID sinks is asked again one OPENID a call, so that only that
  // row fails. The run's end when it ends here (stopped, or a failure `call.stops`), else nothing.
  std::optional<TagRunResult> SendBatch(const std::vector<Text>& openIds, const BatchCall& call);
  // Pages through the account's blacklist from its start, each page to `take` (`last` on the one
  // that ends it), with the follower list's stop rule: a page with OPENIDs and a next_openid not
  // asked for before asks again; no OPENIDs, no next_openid or a repeated one ends it. The
  // failure that ended it early, if any (or the run was stopped).
  std::optional<CallOutcome> ReadBlacklist(
      const std::function<void(const std::vector<Text>& openIds, bool last)>& take);

  std::string Reason(const CallOutcome& outcome) const;
  std::string Advice(const CallOutcome& outcome) const;
  // The status line, once the calls are planned.
  void StartProgress() { progress_.emplace(window_, tally_); }
  void UpdateProgress() { progress_->Update(); }

  // The run ends on something only the operator can mend: said on the line now, in a box after.
  TagRunResult Stop(const CallOutcome& why);
  // The operator stopped it.
  TagRunResult Stopped();
  // The run's end: the summary on the line and, when the run did anything, the whole result in
  // a box, readable without hovering.
  TagRunResult Done();

  bool StopAsked() const { return context_.Stopped(); }
  RunWindow& Window() { return window_; }
  TagTally& Tally() { return tally_; }

 private:
  // The token renewals and the address in use, for the counts.
  void NoteClient();

  RunContext& context_;
  RunWindow& window_;
  PlatformClient client_;
  PlatformCall call_;
  TagReplyReader reader_;
  TagTally tally_;
  std::optional<TagProgress> progress_;
};

}  // namespace vendrel
