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
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/workflow_texts.h"
#include "core/workflows/workflows.h"
#include "http/web_request.h"
#include "json/json_data.h"
#include "json/script_json.h"
#include "text/codepage.h"
#include "text/text.h"

namespace vendrel {
namespace {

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

// Where a fetch is in the follower list. The platform gives at most 10,000 OPENIDs a reply; the
// list is filled once, after the last page. Each page's texts stay where they are; the rows are
// views of them.
struct FetchPaging {
  std::shared_ptr<FetchedList> list = std::make_shared<FetchedList>();
  std::size_t received = 0;  // OPENIDs so far, before repeats are taken out
  Text sentNext;
  std::unordered_set<Text> sentBefore;  // a server that names a page twice would page for ever
  bool askedWithGet = false;
  bool endExpected = false;  // the next reply should be the empty one after the last page
  std::size_t largestPage = 0;

  int PageNumber() const { return static_cast<int>(list->pages.size()) + 1; }
  long long SoFar() const { return static_cast<long long>(received); }

  // Takes the page's OPENIDs; false when it was the last.
  bool Take(UserListPage& page) {
    // The end: a page without OPENIDs (count 0, no data), or one that names no next page or a
    // page asked for already. The total is no end: it drifts while paging.
    if (page.openIds.empty()) return false;
    largestPage = std::max(largestPage, page.openIds.size());
    const std::size_t pageSize = page.openIds.size();
    received += pageSize;
    list->pages.push_back(std::move(page.openIds));
    if (page.nextOpenId.empty() || !sentBefore.insert(page.nextOpenId).second) return false;
    // The platform names the last OPENID of its last page too: a short page or a total reached
    // announce the empty reply that ends the list, which the status line does not count as a page.
    endExpected = pageSize < largestPage || static_cast<double>(received) >= page.total;
    sentNext = std::move(page.nextOpenId);
    return true;
  }
};

// The status line, with the address in use in its detail when it is not the first.
void ShowWithAddress(RunPort& window, const Text& text, const std::string& address) {
  window.ShowStatusWithDetail(text, address.empty() ? text : text + "\n" + GbkMessageText(address),
                              StatusTone::Normal);
}

void ShowFetchFailed(RunPort& window, const std::string& reason, const std::string& message = {}) {
  window.ShowStatusWithDetail(GbkMessageText(FetchFailedText(reason)),
                              GbkMessageText(FetchFailedDetail(reason, message)),
                              StatusTone::Error);
}

// What the window's thread does with a fetch's list: fills the list with it, says so.
std::function<void()> FillFromFetch(Workflows& workflows, WindowPort& window,
                                    std::shared_ptr<FetchedList> list, long long renewals,
                                    std::string address) {
  // An empty OPENID makes no row, nor does one that a later page repeats (the list shifted).
  list->rows = DistinctOpenIds(list->pages);
  return [&workflows, &window, list = std::move(list), renewals, address = std::move(address)] {
    const long long replaced = window.NewOpenIdCount();
    const bool unexported = window.HasUnexportedNewOpenIds();
    const auto count = static_cast<long long>(list->rows.size());
    workflows.FillListFromUserList(list->rows);
    ShowWithAddress(
        window,
        GbkMessageText(FetchDoneText(count, replaced, unexported) + RenewalsNote(renewals, false)),
        address);
  };
}

}  // namespace

void Workflows::FetchOriginalOpenIds() {
  if (!MayStart(RunKind::Fetch, [this]() -> std::optional<std::string_view> {
        if (window_.EditText(EditBox::OriginalToken).empty()) return kMessageEnterOriginalToken;
        return std::nullopt;
      })) {
    return;
  }
  runs_.Start(RunKind::Fetch, [this](RunContext& run) { Fetch(run); });
}

void Workflows::Fetch(RunContext& run) {
  RunWindow& window = run.Window();
  PlatformClient client(config_, tokens_, EditBox::OriginalToken, window, &run);
  FetchPaging paging;
  for (;;) {
    const int pageNumber = paging.PageNumber();
    const long long soFar = paging.SoFar();
    ShowWithAddress(window,
                    GbkMessageText((paging.endExpected ? FetchEndText(soFar)
                                                       : FetchPageText(pageNumber, soFar)) +
                                   RenewalsNote(client.Renewals(), false)),
                    client.FallbackNote());
    const Text reply = client.Send(
        [&](std::string_view base, std::string_view token) {
          return UserListUrl(base, token, paging.sentNext);
        },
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
      if (error.code == errcodes::kRequireGetMethod && !client.UsesGet() && !paging.askedWithGet) {
        paging.askedWithGet = true;
        client.UseGet();
        continue;
      }
      std::string message = FetchErrorMessage(error.code, error.message, client.Proxy());
      if (!client.RenewalFailure().empty()) message += "\n" + client.RenewalFailure();
      ShowFetchFailed(window, FetchErrorReason(error.code, error.message), message);
      window.ShowMessage(GbkMessageText(message));
      return;
    }
    UserListPage page = ReadUserListPage(reply);
    if (!page.isJson) {
      // No reply, or one that is not JSON, on any page: the list stays as it was, whole.
      const std::string reason =
          reply.empty() ? NoReplyText(client.Proxy()) : std::string(kFetchReplyNotJson);
      return ShowFetchFailed(window, FetchPageFailedReason(pageNumber, reason));
    }
    if (!paging.Take(page)) break;
  }
  std::function<void()> fill = FillFromFetch(*this, window_, std::move(paging.list),
                                             client.Renewals(), client.FallbackNote());
  {
    // Taken by the window's thread, or by the end of the session should it come first.
    const std::lock_guard lock(fetchedMutex_);
    fetched_ = std::move(fill);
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

}  // namespace vendrel
