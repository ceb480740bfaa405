#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/list/repeated_texts.h"
#include "core/platform/call_outcome.h"
#include "core/platform/platform_api.h"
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
  Text url;
  Text urlBase, urlToken;  // what `url` was made of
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
};

void Workflows::RequestBatch(BatchRun& run, const std::vector<Text>& openIds) {
  const Text body = BatchChangeOpenIdBody(run.appId, openIds);
  run.answered = false;
  run.client.SendRetrying(
      [&](std::string_view base, std::string_view token) -> const Text& {
        if (run.url.empty() || token != run.urlToken || base != run.urlBase) {
          run.urlBase = Text(base);
          run.urlToken = Text(token);
          run.url = ChangeOpenIdUrl(base, token);
        }
        return run.url;
      },
      body,
      [&](const Text& reply) {
        run.reply = run.reader.Read(reply);
        run.answered = !reply.empty();
        return run.reply.wholeCall ? run.reply.whole : CallOutcome{Outcome::Succeeded, {}, 0, {}};
      },
      [&](const CallOutcome& why, long long seconds, int attempt, int attempts) {
        run.tally.tokenRenewals = run.client.Renewals();
        run.tally.address = run.client.FallbackNote();
        run.progress->ShowWait(WaitText(why, seconds, attempt, attempts, run.tally.proxy),
                               WaitDetail(why, seconds, attempt, attempts, run.tally.proxy));
      });
  run.tally.tokenRenewals = run.client.Renewals();
  run.tally.address = run.client.FallbackNote();
}

void Workflows::ConvertEmptyRowsInBatches() {
  if (runs_.Current() == RunKind::BatchConvert) return StopRun();
  if (runs_.Running()) return;
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNoOpenIds));
    return;
  }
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
  RunWindow& window = run.window;
  run.appId = FromAppIdAsTyped(window.EditText(EditBox::OriginalAppId));
  run.tally.proxy = run.client.Proxy();

  int rows = 0;
  {
    // The visit's views last for one call each: hashes are kept, texts read again where they match.
    std::vector<std::size_t> hashes;
    window.VisitRows([&](std::string_view original, std::string_view newOpenId) {
      if (!original.empty() && newOpenId.empty()) {
        run.pending.push_back(rows);
        hashes.push_back(TextHash(original));
      }
      ++rows;
    });
    ForEachRepeatedText(
        hashes,
        [&](std::size_t place) {
          return window.CellText(run.pending[place], ColumnOriginalOpenId);
        },
        [&](std::span<const std::size_t> places) {
          std::vector<int>& others = run.alsoHeldBy[run.pending[places[0]]];
          for (const std::size_t place : places.subspan(1)) others.push_back(run.pending[place]);
        });
  }
  run.settled.assign(static_cast<std::size_t>(rows), false);
  run.tally.rowsToDo = static_cast<long long>(run.pending.size());
  run.progress.emplace(window, run.tally, false);

  // Writes the reply's outcome for each OPENID of the batch into every row still holding it.
  const auto apply = [&](const std::vector<Text>& openIds, const std::vector<int>& firstRows) {
    for (std::size_t i = 0; i < openIds.size(); ++i) {
      const Text& id = openIds[i];
      const CallOutcome& outcome = run.reply.OutcomeFor(id, i);
      long long holders = 0;
      const auto write = [&](int row) {
        if (run.settled[static_cast<std::size_t>(row)]) return;
        run.settled[static_cast<std::size_t>(row)] = true;
        ++holders;
        if (outcome.kind == Outcome::Succeeded) {
          window.SetCellText(row, ColumnNewOpenId, outcome.newOpenId);
        }
      };
      write(firstRows[i]);
      if (!run.alsoHeldBy.empty()) {
        const auto it = run.alsoHeldBy.find(firstRows[i]);
        if (it != run.alsoHeldBy.end()) std::for_each(it->second.begin(), it->second.end(), write);
      }
      run.tally.Count(outcome, holders);
    }
  };
  const auto stop = [&] {
    const CallOutcome& why = run.reply.whole;
    std::string message = StopMessage(why);
    if (!run.client.RenewalFailure().empty()) message += "\n" + run.client.RenewalFailure();
    window.ShowStatusWithDetail(GbkMessageText(StopText(why)),
                                GbkMessageText(message + "\n" + run.progress->Detail()),
                                StatusTone::Error);
    return std::optional<std::string>(std::move(message));
  };
  // An answer that came as 停止 did is kept: asking again costs quota.
  const auto keepAnswer = [&](const std::vector<Text>& openIds, const std::vector<int>& firstRows) {
    if (run.answered && !(run.reply.wholeCall && run.reply.whole.kind != Outcome::Succeeded)) {
      apply(openIds, firstRows);
    }
  };
  const auto stopped = [&] {
    window.ShowStatusWithDetail(GbkMessageText(StoppedText(run.tally)),
                                GbkMessageText(StoppedDetail(run.tally)), StatusTone::Normal);
    return std::nullopt;
  };

  std::vector<Text> batch;
  std::vector<int> batchRows;  // the row each OPENID of the batch was taken from
  std::unordered_set<std::string_view> inBatch;
  std::size_t next = 0;
  for (;;) {
    batch.clear();
    batchRows.clear();
    batch.reserve(kBatchSize);  // the views in inBatch point into these texts
    inBatch.clear();
    // The list's rows do not change during a run: a drop or a fetch waits for its end.
    while (next < run.pending.size() && batch.size() < kBatchSize) {
      const int row = run.pending[next++];
      if (run.settled[static_cast<std::size_t>(row)]) continue;
      Text original = window.CellText(row, ColumnOriginalOpenId);
      if (original.empty() || inBatch.contains(original)) continue;
      batch.push_back(std::move(original));
      batchRows.push_back(row);
      inBatch.insert(batch.back());
    }
    if (batch.empty()) break;

    RequestBatch(run, batch);
    if (context.Stopped()) {
      keepAnswer(batch, batchRows);
      return stopped();
    }
    if (StopsTheRun(run.reply)) return stop();
    if (run.reply.wholeCall && run.reply.whole.kind == Outcome::PlatformError && batch.size() > 1) {
      // A whole-call error such as one malformed OPENID: ask for each alone, so one bad row
      // cannot sink the others.
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::vector<Text> one{batch[i]};
        RequestBatch(run, one);
        if (context.Stopped()) {
          keepAnswer(one, {batchRows[i]});
          return stopped();
        }
        if (StopsTheRun(run.reply)) return stop();
        apply(one, {batchRows[i]});
        run.progress->Update(batchRows[i]);
      }
    } else {
      apply(batch, batchRows);
    }
    run.progress->Update(batchRows.back());
  }
  if (Unsaved())
    run.tally.advice.push_back(UnsavedAdvice(work_->ListUnsaved(), work_->TagsUnsaved()));
  window.ShowStatusWithDetail(GbkMessageText(SummaryText(run.tally)),
                              GbkMessageText(SummaryDetail(run.tally)), StatusTone::Normal);
  return std::nullopt;
}

}  // namespace vendrel
