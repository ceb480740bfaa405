#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/list/repeated_texts.h"
#include "core/platform/call_outcome.h"
#include "core/platform/errcodes.h"
#include "core/platform/platform_api.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/runs/run_progress.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/workflows/workflows.h"
#include "http/web_request.h"
#include "json/json_data.h"
#include "json/script_json.h"
#include "text/codepage.h"
#include "text/text.h"

namespace vendrel {
namespace {

constexpr std::string_view kNewOpenIdMarker = "\"new_openid\":\"";

// One page of the follower list, as far as the fetch needs it.
struct UserListPage {
  bool isJson = false;
  std::vector<Text> openIds;
  double total = 0;
  Text nextOpenId;
};

UserListPage ReadUserListPage(const Text& reply) {
  UserListPage page;
  ScriptJson json;
  // The platform answers in UTF-8; the object reads texts in the system code page.
  page.isJson = json.Parse(Utf8ToGbk(reply));
  page.openIds = Split(json.GetMemberText("data.openid"), ",");
  page.total = json.GetMemberNumber("total");
  page.nextOpenId = json.GetMemberText("next_openid");
  json.Destroy();
  return page;
}

const CallOutcome kConverted{Outcome::Succeeded, "found", 0, {}};
const CallOutcome kUnconfirmed{Outcome::PlatformError, {}, 0, "err_msg not ok"};

}  // namespace

std::vector<std::string_view> DistinctOpenIds(const std::vector<std::vector<Text>>& pages) {
  std::vector<std::string_view> all;
  for (const std::vector<Text>& page : pages) {
    for (const Text& id : page) {
      if (!id.empty()) all.emplace_back(id);
    }
  }
  std::vector<std::size_t> hashes(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) hashes[i] = TextHash(all[i]);
  std::vector<bool> repeated(all.size(), false);
  ForEachRepeatedText(
      hashes, [&](std::size_t place) { return Text(all[place]); },
      [&](std::span<const std::size_t> places) {
        for (const std::size_t place : places.subspan(1)) repeated[place] = true;
      });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!repeated[i]) all[kept++] = all[i];
  }
  all.resize(kept);
  return all;
}

namespace {

// What a reply of the follower list says of the call, for the client: an error reply's errcode.
CallOutcome ReadUserListCall(const Text& reply) {
  if (reply.empty()) return {};
  if (!ContainsText(reply, "errcode")) return {Outcome::Succeeded, {}, 0, {}};
  const PlatformError error = ReadPlatformError(reply);
  if (!error.code || *error.code == 0) return {Outcome::PlatformError, {}, 0, {}};
  return OutcomeOfErrorCode(*error.code, error.message);
}

// The pages of a fetch and the rows made of them, handed to the window's thread whole.
struct FetchedList {
  std::vector<std::vector<Text>> pages;
  std::vector<std::string_view> rows;  // views into `pages`
};

}  // namespace

void Workflows::FetchOriginalOpenIds() {
  if (runs_.Current() == RunKind::Fetch) return StopRun();
  if (runs_.Running()) return;
  if (window_.EditText(EditBox::OriginalToken).empty()) {
    window_.ShowMessage(GbkMessageText(kMessageEnterOriginalToken));
    return;
  }
  runs_.Start(RunKind::Fetch, [this](RunContext& run) { Fetch(run); });
}

void Workflows::Fetch(RunContext& run) {
  RunWindow& window = run.Window();
  PlatformClient client(config_, tokens_, EditBox::OriginalToken, window, &run);
  const auto failed = [&](const std::string& reason, const std::string& message = {}) {
    window.ShowStatusWithDetail(GbkMessageText(FetchFailedText(reason)),
                                GbkMessageText(FetchFailedDetail(reason, message)),
                                StatusTone::Error);
  };

  // The platform gives at most 10,000 OPENIDs a reply; the list is filled once, after the last
  // page. Each page's texts stay where they are; the rows are views of them.
  auto list = std::make_shared<FetchedList>();
  std::vector<std::vector<Text>>& pages = list->pages;
  std::size_t received = 0;  // OPENIDs so far, before repeats are taken out
  Text sentNext;
  std::unordered_set<Text> sentBefore;  // a server that names a page twice would page for ever
  bool askedWithGet = false;
  bool endExpected = false;  // the next reply should be the empty one after the last page
  std::size_t largestPage = 0;
  for (;;) {
    const int pageNumber = static_cast<int>(pages.size()) + 1;
    const auto soFar = static_cast<long long>(received);
    const Text reading =
        GbkMessageText((endExpected ? FetchEndText(soFar) : FetchPageText(pageNumber, soFar)) +
                       RenewalsNote(client.Renewals(), false));
    const std::string address = client.FallbackNote();
    window.ShowStatusWithDetail(
        reading, address.empty() ? reading : reading + "\n" + GbkMessageText(address),
        StatusTone::Normal);
    const Text reply =
        client.Send([&](std::string_view base,
                        std::string_view token) { return UserListUrl(base, token, sentNext); },
                    {}, ReadUserListCall);
    // A reply that came whole as 停止 did is read: the last page then completes the list.
    if (client.Stopped() && reply.empty()) {
      window.ShowStatus(GbkMessageText(FetchStoppedText(soFar)));
      return;
    }
    state_.lastUserListReply = reply;
    if (ContainsText(reply, "errcode")) {
      const PlatformError error = ReadPlatformError(reply);
      // The follower list is documented as GET: a platform that enforces the verb is asked for
      // the same page again with GET, once, and the fetch goes on with it.
      if (error.code == errcodes::kRequireGetMethod && !client.UsesGet() && !askedWithGet) {
        askedWithGet = true;
        client.UseGet();
        continue;
      }
      std::string message = FetchErrorMessage(error.code, error.message, client.Proxy());
      if (!client.RenewalFailure().empty()) message += "\n" + client.RenewalFailure();
      failed(FetchErrorReason(error.code, error.message), message);
      window.ShowMessage(GbkMessageText(message));
      return;
    }
    UserListPage page = ReadUserListPage(reply);
    if (!page.isJson) {
      // No reply, or one that is not JSON, on any page: the list stays as it was, whole.
      const std::string reason = reply.empty() ? NoReplyText(client.Proxy()) : "回复不是JSON";
      return failed(pageNumber > 1 ? "第 " + std::to_string(pageNumber) + " 页" + reason : reason);
    }
    // The end: a page without OPENIDs (count 0, no data), or one that names no next page or a
    // page asked for already. The total is no end: it drifts while paging.
    if (page.openIds.empty()) break;
    largestPage = std::max(largestPage, page.openIds.size());
    const std::size_t pageSize = page.openIds.size();
    received += pageSize;
    pages.push_back(std::move(page.openIds));
    if (page.nextOpenId.empty() || !sentBefore.insert(page.nextOpenId).second) break;
    // The platform names the last OPENID of its last page too: a short page or a total reached
    // announce the empty reply that ends the list, which the status line does not count as a page.
    endExpected = pageSize < largestPage || static_cast<double>(received) >= page.total;
    sentNext = std::move(page.nextOpenId);
  }
  // An empty OPENID makes no row, nor does one that a later page repeats (the list shifted).
  list->rows = DistinctOpenIds(pages);
  const long long renewals = client.Renewals();
  const std::string address = client.FallbackNote();
  {
    // Taken by the window's thread, or by the end of the session should it come first.
    const std::lock_guard lock(fetchedMutex_);
    fetched_ = [this, list, renewals, address] {
      const long long replaced = window_.NewOpenIdCount();
      const bool unexported = window_.HasUnexportedNewOpenIds();
      const auto count = static_cast<long long>(list->rows.size());
      FillListFromUserList(list->rows);
      const Text done = GbkMessageText(FetchDoneText(count, replaced, unexported) +
                                       RenewalsNote(renewals, false));
      window_.ShowStatusWithDetail(
          done, address.empty() ? done : done + "\n" + GbkMessageText(address), StatusTone::Normal);
    };
  }
  window.Post([this] { TakeFetchedList(); });
}

void Workflows::TakeFetchedList() {
  std::function<void()> fill;
  {
    const std::lock_guard lock(fetchedMutex_);
    fill = std::exchange(fetched_, nullptr);
  }
  if (fill) fill();
}

void Workflows::FillListFromUserList(std::span<const std::string_view> openIds) {
  window_.ReplaceRowViews(openIds);
}

void Workflows::ConvertOpenIds() {
  if (runs_.Current() == RunKind::Convert) return StopRun();
  if (runs_.Running()) return;
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNoOpenIds));
    return;
  }
  runs_.Start(RunKind::Convert, [this](RunContext& run) { ConvertAllRows(run); });
}

void Workflows::ConvertAllRows(RunContext& run) {
  RunWindow& window = run.Window();
  PlatformClient client(config_, tokens_, EditBox::NewToken, window, &run);
  const Text appId = FromAppIdAsTyped(window.EditText(EditBox::OriginalAppId));
  const int rows = window.RowCount();
  ConversionReplyReader reader;
  ConversionReply read;
  Text found;
  ConversionTally tally;
  tally.rowsToDo = rows;
  tally.proxy = client.Proxy();
  RunProgress progress(window, tally, rows > kBatchHintRows, 8);
  Text url;
  Text urlBase, urlToken;  // what `url` was made of
  const auto urlOf = [&](std::string_view base, std::string_view token) -> const Text& {
    if (url.empty() || token != urlToken || base != urlBase) {
      urlBase = Text(base);
      urlToken = Text(token);
      url = ChangeOpenIdUrl(base, token);
    }
    return url;
  };
  for (int row = 0; row < rows; ++row) {
    // A missing row reads as empty and is not written.
    const Text original = window.CellText(row, ColumnOriginalOpenId);
    bool readWhole = false;
    const Text reply = client.Send(
        urlOf, ChangeOpenIdBody(appId, original), [&](const Text& answer) -> CallOutcome {
          // The marker is the fast way; only without it is the reply read whole.
          readWhole = false;
          found = TextBetween(answer, kNewOpenIdMarker, "\"");
          if (!found.empty()) return kConverted;
          read = reader.Read(answer);
          readWhole = true;
          return read.wholeCall ? read.whole : CallOutcome{Outcome::Succeeded, {}, 0, {}};
        });
    tally.tokenRenewals = client.Renewals();
    tally.address = client.FallbackNote();
    // A reply that came whole as 停止 did is kept: asking again costs quota.
    if (client.Stopped() && reply.empty()) break;
    // Only a found new OPENID is written: a failed re-run must not erase an earlier result.
    if (!readWhole && !found.empty()) {
      window.SetCellText(row, ColumnNewOpenId, found);
      tally.Count(kConverted);
    } else {
      // A reply formatted with white space is the same reply, and its item for this row's
      // OPENID gives the new one; else it says why there was none.
      const CallOutcome& outcome = read.OutcomeFor(original);
      // The item must say so: err_msg "ok".
      const bool confirmed = outcome.kind == Outcome::Succeeded && outcome.errmsg == "ok";
      if (confirmed) window.SetCellText(row, ColumnNewOpenId, outcome.newOpenId);
      tally.Count(confirmed || outcome.kind != Outcome::Succeeded ? outcome : kUnconfirmed);
    }
    progress.Update(row);
    if (client.Stopped()) break;
  }
  if (client.Stopped()) {
    window.ShowStatusWithDetail(GbkMessageText(StoppedText(tally)),
                                GbkMessageText(StoppedDetail(tally)), StatusTone::Normal);
    return;
  }
  if (Unsaved()) tally.advice.push_back(UnsavedAdvice(work_->ListUnsaved(), work_->TagsUnsaved()));
  window.ShowStatusWithDetail(GbkMessageText(SummaryText(tally)),
                              GbkMessageText(SummaryDetail(tally)), StatusTone::Normal);
}

}  // namespace vendrel
