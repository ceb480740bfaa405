#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/list/repeated_texts.h"
#include "core/platform/call_outcome.h"
#include "core/platform/errcodes.h"
#include "core/platform/platform_api.h"
#include "core/runs/batches.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/runs/run_progress.h"
#include "core/texts/error_texts.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/workflows/workflows.h"
#include "http/web_request.h"

namespace vendrel {
namespace {

constexpr std::size_t kBatchSize = 100;  // the platform takes at most 100 OPENIDs a call

// Every further request would fail the same way until the operator acts.
bool StopsTheRun(const ConversionReply& reply) {
  return reply.wholeCall && OnlyTheOperatorCanMend(reply.whole.errcode);
}

}  // namespace

struct Workflows::BatchRun {
  explicit BatchRun(RunContext& context, Workflows& workflows)
      : run(context),
        window(context.Window()),
        client(workflows.config_, workflows.tokens_, EditBox::NewToken, window, &context) {}

  RunContext& run;
  RunWindow& window;
  PlatformClient client;
  CachedUrl url{&ChangeOpenIdUrl};
  Text appId;
  ConversionReplyReader reader;
  ConversionReply reply;  // of the last request
  bool answered = false;  // the last request had a reply, `reply`
  ConversionTally tally;
  std::optional<RunProgress> progress;

  // Rows still to convert, in order. An OPENID that several of them hold is sent once; its result
  // reaches all of them through `alsoHeldBy` (the first row of each such OPENID, to the other
  // rows; a list without repeats costs nothing here).
  std::vector<int> pending;
  std::unordered_map<int, std::vector<int>> alsoHeldBy;
  std::vector<bool> settled;  // by row: asked for in this run already

  // The rows whose new OPENID is empty, and which of them share an OPENID.
  void FindPending();
  // The next batch from `next` on: distinct OPENIDs of rows not settled yet.
  void Gather(OpenIdBatch& batch, std::size_t& next);
  // Writes the reply's outcome for each OPENID of the batch into every row still holding it.
  void Apply(std::span<const Text> openIds, std::span<const int> firstRows);
  // An answer that came as 停止 did is kept: asking again costs quota.
  void KeepAnswer(std::span<const Text> openIds, std::span<const int> firstRows) {
    if (answered && !(reply.wholeCall && reply.whole.kind != Outcome::Succeeded)) {
      Apply(openIds, firstRows);
    }
  }
  // The run ends on what only the operator can mend: said on the line now, in a box after.
  std::string Stop();
};

void Workflows::BatchRun::FindPending() {
  int rows = 0;
  // The visit's views last for one call each: hashes are kept, texts read again where they match.
  std::vector<std::size_t> hashes;
  window.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    if (!original.empty() && newOpenId.empty()) {
      pending.push_back(rows);
      hashes.push_back(TextHash(original));
    }
    ++rows;
  });
  ForEachRepeatedText(
      hashes,
      [&](std::size_t place) { return window.CellText(pending[place], ColumnOriginalOpenId); },
      [&](std::span<const std::size_t> places) {
        std::vector<int>& others = alsoHeldBy[pending[places[0]]];
        for (const std::size_t place : places.subspan(1)) others.push_back(pending[place]);
      });
  settled.assign(static_cast<std::size_t>(rows), false);
}

void Workflows::BatchRun::Gather(OpenIdBatch& batch, std::size_t& next) {
  batch.Clear();
  // The list's rows do not change during a run: a drop or a fetch waits for its end.
  while (next < pending.size() && !batch.Full()) {
    const int row = pending[next++];
    if (settled[static_cast<std::size_t>(row)]) continue;
    Text original = window.CellText(row, ColumnOriginalOpenId);
    if (original.empty()) continue;
    batch.Add(std::move(original), row);
  }
}

void Workflows::BatchRun::Apply(std::span<const Text> openIds, std::span<const int> firstRows) {
  for (std::size_t i = 0; i < openIds.size(); ++i) {
    const Text& id = openIds[i];
    const CallOutcome& outcome = reply.OutcomeFor(id, i);
    long long holders = 0;
    const auto write = [&](int row) {
      if (settled[static_cast<std::size_t>(row)]) return;
      settled[static_cast<std::size_t>(row)] = true;
      ++holders;
      if (outcome.kind == Outcome::Succeeded) {
        window.SetCellText(row, ColumnNewOpenId, outcome.newOpenId);
      }
    };
    write(firstRows[i]);
    if (!alsoHeldBy.empty()) {
      const auto it = alsoHeldBy.find(firstRows[i]);
      if (it != alsoHeldBy.end()) std::for_each(it->second.begin(), it->second.end(), write);
    }
    tally.Count(outcome, holders);
  }
}

std::string Workflows::BatchRun::Stop() {
  const CallOutcome& why = reply.whole;
  std::string message = StopMessage(why);
  if (!client.RenewalFailure().empty()) message += "\n" + client.RenewalFailure();
  window.ShowStatusWithDetail(GbkMessageText(StopText(why)),
                              GbkMessageText(message + "\n" + progress->Detail()),
                              StatusTone::Error);
  return message;
}

void Workflows::RequestBatch(BatchRun& run, const std::vector<Text>& openIds) {
  const Text body = BatchChangeOpenIdBody(run.appId, openIds);
  run.answered = false;
  run.client.SendRetrying(
      std::ref(run.url), body,
      [&](const Text& reply) {
        run.reply = run.reader.Read(reply);
        run.answered = !reply.empty();
        return run.reply.wholeCall ? run.reply.whole : CallOutcome{Outcome::Succeeded, {}, 0, {}};
      },
      [&](const CallOutcome& why, long long seconds, int attempt, int attempts) {
        NoteClientInTally(run.client, run.tally);
        run.progress->ShowWait(WaitText(why, seconds, attempt, attempts, run.tally.proxy),
                               WaitDetail(why, seconds, attempt, attempts, run.tally.proxy));
      });
  NoteClientInTally(run.client, run.tally);
}

void Workflows::ConvertEmptyRowsInBatches() {
  if (!MayStart(RunKind::BatchConvert, [this] { return ListLacking(); })) return;
  runs_.Start(RunKind::BatchConvert, [this](RunContext& run) {
    // Said in a box only once the run has ended: nothing modal appears while a run goes on.
    if (const std::optional<std::string> stopped = ConvertBatches(run)) {
      run.Window().RequestAttention();
      run.Window().ShowMessage(GbkMessageText(*stopped));
    }
  });
}

std::optional<std::string> Workflows::ConvertBatches(RunContext& context) {
  BatchRun run(context, *this);
  run.appId = FromAppIdAsTyped(run.window.EditText(EditBox::OriginalAppId));
  run.tally.proxy = run.client.Proxy();
  run.FindPending();
  run.tally.rowsToDo = static_cast<long long>(run.pending.size());
  run.progress.emplace(run.window, run.tally, false);

  OpenIdBatch batch(kBatchSize);
  std::optional<std::string> stoppedBy;  // what only the operator can mend
  const auto send = [&](const BatchPart& part) -> const ConversionReply& {
    if (part.alone) {
      RequestBatch(run, {batch.OpenIds()[part.first]});
    } else {
      RequestBatch(run, batch.OpenIds());
    }
    return run.reply;
  };
  const auto ends = [&](const ConversionReply& reply, const BatchPart& part) {
    if (context.Stopped()) {
      run.KeepAnswer(PartOf(batch.OpenIds(), part), PartOf(batch.Rows(), part));
      return true;
    }
    if (StopsTheRun(reply)) stoppedBy = run.Stop();
    return stoppedBy.has_value();
  };
  // A whole-call error such as one malformed OPENID: ask for each alone, so one bad row cannot
  // sink the others.
  const auto oneSinks = [](const ConversionReply& reply) {
    return reply.wholeCall && reply.whole.kind == Outcome::PlatformError;
  };
  const auto settle = [&](const ConversionReply&, const BatchPart& part) {
    run.Apply(PartOf(batch.OpenIds(), part), PartOf(batch.Rows(), part));
    if (part.alone) run.progress->Update(batch.Rows()[part.first]);
  };
  std::size_t next = 0;
  for (;;) {
    run.Gather(batch, next);
    if (batch.Empty()) break;
    if (!AskBatchOrEachAlone(batch.Size(), send, ends, oneSinks, settle)) {
      if (stoppedBy) return stoppedBy;
      ShowConversionEnd(run.window, run.tally, true);
      return std::nullopt;
    }
    run.progress->Update(batch.Rows().back());
  }
  ShowConversionEnd(run.window, run.tally, false);
  return std::nullopt;
}

}  // namespace vendrel
