// Tags and remarks carried over: read from the original account before its migration, given to
// the new OPENIDs on the new account afterwards, by tag name (tag ids differ between accounts).
#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/platform/errcodes.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/storage/os_file.h"
#include "core/tags/tag_requests.h"
#include "core/tags/tags_csv.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/tag_texts.h"
#include "core/workflows/workflows.h"

namespace vendrel {
namespace {

using namespace errcodes;

constexpr std::size_t kReadBatch = 100;      // user/info/batchget
constexpr std::size_t kTagBatch = 50;        // tags/members/batchtagging
constexpr std::size_t kBlacklistBatch = 20;  // tags/members/batchblacklist

constexpr std::string_view kStarName = "星标组";

const std::string kRemarkTooLongReason(kRemarkTooLongText);

long long Ceil(std::size_t n, std::size_t per) {
  return static_cast<long long>((n + per - 1) / per);
}

// The status line during a tag run, refreshed at most every 200 ms.
class TagProgress {
 public:
  TagProgress(RunPort& window, const TagTally& tally)
      : window_(window), tally_(tally), start_(Clock::now()) {
    Show(TagProgressText(tally_, 0), TagProgressDetail(tally_, 0));
  }
  void Update() {
    const Clock::time_point now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    Show(TagProgressText(tally_, elapsed), TagProgressDetail(tally_, elapsed));
  }
  void ShowWait(const std::string& text, const std::string& detail) {
    Show(text, detail + "\n" + TagProgressDetail(tally_, 0));
  }

 private:
  using Clock = std::chrono::steady_clock;
  void Show(const std::string& text, const std::string& detail) {
    window_.ShowProgressWithDetail(GbkMessageText(text), GbkMessageText(detail), tally_.rowsDone,
                                   tally_.rowsToDo);
  }
  RunPort& window_;
  const TagTally& tally_;
  const Clock::time_point start_;
  Clock::time_point last_{};
};

}  // namespace

// What both tag runs share: the client of their account, the reply reader, the counts.
struct Workflows::TagRun {
  TagRun(RunContext& context, Workflows& workflows, EditBox account, bool restore)
      : run(context),
        window(context.Window()),
        client(workflows.config_, workflows.tokens_, account, window, &context),
        call(restore ? PlatformCall::TagRestore : PlatformCall::TagRead) {
    tally.restore = restore;
    tally.proxy = client.Proxy();
  }

  // One request, asked again after busy, no-reply and minute-quota replies.
  TagReply Send(Text (*url)(std::string_view, std::string_view), const Text& body,
                TagReplyReader::Kind kind) {
    TagReply reply;
    if (body.empty()) {
      client.UseGet();
    } else {
      client.UsePost();
    }
    client.SendRetrying(
        url, body,
        [&](const Text& text) {
          reply = reader.Read(text, kind);
          return reply.call;
        },
        [&](const CallOutcome& why, long long seconds, int attempt, int attempts) {
          tally.tokenRenewals = client.Renewals();
          tally.address = client.FallbackNote();
          progress->ShowWait(WaitText(why, seconds, attempt, attempts, tally.proxy),
                             WaitDetail(why, seconds, attempt, attempts, tally.proxy));
        });
    tally.tokenRenewals = client.Renewals();
    tally.address = client.FallbackNote();
    ++tally.callsMade;
    return reply;
  }
  std::string Reason(const CallOutcome& outcome) const {
    return TagFailureReason(call, outcome, tally.proxy);
  }
  std::string Advice(const CallOutcome& outcome) const {
    return ErrorAdvice(call, outcome.errcode, outcome.errmsg);
  }
  // The run ends on something only the operator can mend: said on the line now, in a box after.
  std::optional<std::string> Stop(const CallOutcome& why) {
    std::string message = TagStopMessage(call, why);
    if (!client.RenewalFailure().empty()) message += "\n" + client.RenewalFailure();
    window.ShowStatusWithDetail(GbkMessageText(TagStopText(call, why)),
                                GbkMessageText(message + "\n" + TagSummaryDetail(tally)),
                                StatusTone::Error);
    if (tally.rowsDone > 0 || tally.FailedRows() > 0) {
      message += "\n\n" + TagResultMessage(tally, true);
    }
    return message;
  }
  std::optional<std::string> Stopped() {
    window.ShowStatusWithDetail(GbkMessageText(TagStoppedText(tally)),
                                GbkMessageText(TagSummaryDetail(tally)), StatusTone::Normal);
    return std::nullopt;
  }
  // Pages through the account's blacklist from its start, each page to `take` (`last` on the one
  // that ends it), with the follower list's stop rule: a page with OPENIDs and a next_openid not
  // asked for before asks again; no OPENIDs, no next_openid or a repeated one ends it. The
  // failure that ended it early, if any (or the run was stopped).
  std::optional<CallOutcome> ReadBlacklist(
      const std::function<void(const std::vector<Text>& openIds, bool last)>& take) {
    Text begin;
    std::unordered_set<Text> sentBefore;
    for (;;) {
      const TagReply reply =
          Send(&GetBlacklistUrl, GetBlacklistBody(begin), TagReplyReader::Kind::Blacklist);
      if (run.Stopped()) return reply.call;
      if (reply.call.kind != Outcome::Succeeded) return reply.call;
      const bool last = reply.openIds.empty() || reply.nextOpenId.empty() ||
                        !sentBefore.insert(reply.nextOpenId).second;
      take(reply.openIds, last);
      if (last) return std::nullopt;
      begin = reply.nextOpenId;
      ++tally.callsPlanned;
      progress->Update();
    }
  }
  // The run's end: the summary on the line and, when the run did anything, the whole result in
  // a box, readable without hovering.
  std::optional<std::string> Done() {
    window.ShowStatusWithDetail(GbkMessageText(TagSummaryText(tally)),
                                GbkMessageText(TagSummaryDetail(tally)), StatusTone::Normal);
    if (tally.rowsToDo == 0 && tally.blacklistRead == 0 && tally.blacklistFailure.empty()) {
      return std::nullopt;
    }
    return TagResultMessage(tally);
  }

  RunContext& run;
  RunWindow& window;
  PlatformClient client;
  PlatformCall call;
  TagReplyReader reader;
  TagTally tally;
  std::optional<TagProgress> progress;
};

void Workflows::StartTagRun(RunKind kind, EditBox account) {
  if (runs_.Current() == kind) return StopRun();
  if (runs_.Running()) return;
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNoOpenIds));
    return;
  }
  if (kind == RunKind::ReadTags && window_.EditText(account).empty()) {
    window_.ShowMessage(GbkMessageText(kMessageEnterOriginalToken));
    return;
  }
  if (kind == RunKind::RestoreTags && TagsRead() == 0) {
    window_.ShowMessage(GbkMessageText(kMessageNoTagsRead));
    return;
  }
  if (kind == RunKind::RestoreTags && window_.NewOpenIdCount() == 0) {
    window_.ShowMessage(GbkMessageText(kMessageNoNewOpenIds));
    return;
  }
  runs_.Start(kind, [this, kind](RunContext& run) {
    const std::optional<std::string> said =
        kind == RunKind::ReadTags ? ReadTags(run) : RestoreTags(run);
    // Said in a box only once the run has ended: nothing modal appears while a run goes on.
    if (said) {
      run.Window().RequestAttention();
      run.Window().ShowRunResult(GbkMessageText(*said));
    }
  });
}

void Workflows::ReadTagsAndRemarks() {
  StartTagRun(RunKind::ReadTags, EditBox::OriginalToken);
}

void Workflows::RestoreTagsAndRemarks() {
  StartTagRun(RunKind::RestoreTags, EditBox::NewToken);
}

std::optional<std::string> Workflows::ReadTags(RunContext& context) {
  TagRun run(context, *this, EditBox::OriginalToken, false);
  RunWindow& window = run.window;
  TagTally& tally = run.tally;

  // The rows whose follower was never read, in order; a follower on several rows is asked once.
  std::vector<int> pending;
  bool blacklistDue = false;
  {
    int row = 0;
    window.VisitRows([&](std::string_view original, std::string_view) {
      if (!original.empty()) {
        const std::lock_guard lock(tagsMutex_);
        if (!tags_.Find(original)) pending.push_back(row);
      }
      ++row;
    });
    const std::lock_guard lock(tagsMutex_);
    blacklistDue = !tags_.BlacklistWhole();
  }
  tally.rowsToDo = static_cast<long long>(pending.size());
  tally.callsPlanned = Ceil(pending.size(), kReadBatch) + 1 + (blacklistDue ? 1 : 0);
  run.progress.emplace(window, tally);
  if (pending.empty() && !blacklistDue) return run.Done();

  // The blacklist first, a list of its own, paged as the follower list is; each page kept at once.
  if (blacklistDue) {
    const auto page = run.ReadBlacklist([&](const std::vector<Text>& openIds, bool last) {
      std::vector<std::string_view> views(openIds.begin(), openIds.end());
      const BlacklistPage kept{views, last};
      {
        const std::lock_guard lock(tagsMutex_);
        tags_.PutBlacklist(kept);
        tally.blacklistKnown = static_cast<long long>(tags_.BlacklistSize());
      }
      if (work_ && !work_->AppendBlacklist(kept)) tally.Advise(UnsavedAdvice(false, true));
      tally.blacklistRead += static_cast<long long>(openIds.size());
    });
    if (context.Stopped()) return run.Stopped();
    if (page) {
      if (StopsTheRun(*page) || page->errcode == kUnauthorized) return run.Stop(*page);
      tally.blacklistFailure = run.Reason(*page);
      tally.Advise(run.Advice(*page));
    }
  }
  if (pending.empty()) return run.Done();

  // The account's tags by id, each carried by its name whatever its id but the star group's. A
  // follower may name one created after this was read: then it is read again, once a batch.
  std::unordered_map<long long, TagStore::TagIndex> tagOfId;
  bool tableFull = false;
  const auto readAccountTags = [&]() -> std::optional<CallOutcome> {
    const TagReply reply = run.Send(&TagsGetUrl, {}, TagReplyReader::Kind::Tags);
    if (reply.call.kind != Outcome::Succeeded) return reply.call;
    const std::lock_guard lock(tagsMutex_);
    for (const AccountTag& tag : reply.tags) {
      const TagKind kind = tag.id == kStarTagId ? TagKind::Star : TagKind::Own;
      if (const auto index = tags_.Tag(tag.name, kind)) {
        tagOfId[tag.id] = *index;
      } else {
        tableFull = true;
      }
    }
    // The star group, also when the reply leaves it out.
    if (!tagOfId.contains(kStarTagId)) {
      if (const auto index = tags_.Tag(kStarName, TagKind::Star)) tagOfId[kStarTagId] = *index;
    }
    return std::nullopt;
  };
  if (const auto failed = readAccountTags()) {
    if (context.Stopped()) return run.Stopped();
    if (StopsTheRun(*failed) || failed->errcode == kUnauthorized) return run.Stop(*failed);
    // Without the names nothing can be kept by name: the run cannot go on.
    const std::string reason = run.Reason(*failed);
    for (const int row : pending) tally.Fail(reason, window.CellText(row, ColumnOriginalOpenId));
    tally.rowsDone = tally.rowsToDo;
    tally.Advise(run.Advice(*failed));
    return run.Done();
  }

  // Keeps what the reply says of the batch's followers, in the store and on disk; the rows it
  // leaves out fail, and stay unread for the next run.
  std::vector<FollowerTags> onDisk;
  // The store's tags, for onDisk's views: a deque, so that a tag added keeps the others in place.
  std::deque<std::pair<std::string, TagKind>> table;
  // Ids that a fresh read of the tag list did not name either: no reading again for them.
  std::unordered_set<long long> unknownIds;
  const auto keep = [&](const std::vector<Text>& batch, const TagReply& reply) {
    std::optional<CallOutcome> rereadFailed;
    bool reread = false;
    onDisk.clear();
    std::unordered_map<std::string_view, const FollowerTagInfo*> byOpenId;
    for (const FollowerTagInfo& info : reply.followers) byOpenId.emplace(info.openId, &info);
    for (const Text& openId : batch) {
      const auto it = byOpenId.find(openId);
      if (it == byOpenId.end()) {
        tally.Fail("平台没有回复这一行", openId);
        continue;
      }
      const FollowerTagInfo& info = *it->second;
      if (!info.refused.empty()) {
        tally.Fail(info.refused, openId);
        continue;
      }
      const auto unknown = [&](long long id) {
        return !tagOfId.contains(id) && !unknownIds.contains(id);
      };
      if (info.following && std::any_of(info.tagIds.begin(), info.tagIds.end(), unknown)) {
        if (!reread) {
          reread = true;
          rereadFailed = readAccountTags();
          if (!rereadFailed) {
            for (const long long id : info.tagIds) {
              if (!tagOfId.contains(id)) unknownIds.insert(id);
            }
          }
        }
        if (rereadFailed) {
          // Kept without the tag it names, the follower would count as read for good.
          tally.Fail("重新读取标签列表失败（" + run.Reason(*rereadFailed) + "）", openId);
          tally.Advise(run.Advice(*rereadFailed));
          continue;
        }
      }
      std::vector<TagStore::TagIndex> tags;
      bool unnamed = false;
      for (const long long id : info.tagIds) {
        const auto found = tagOfId.find(id);
        if (found == tagOfId.end()) {
          unnamed = true;
        } else if (std::find(tags.begin(), tags.end(), found->second) == tags.end()) {
          tags.push_back(found->second);
        }
      }
      if (!info.following) {
        tags.clear();
        unnamed = false;
      } else if (unnamed && tableFull) {
        // A tag the table could not take: kept without it, the follower would lose it for good.
        tally.Fail(std::string(kTagTableFullReason), openId);
        continue;
      }
      tally.notFollowing += !info.following;
      tally.withTags += !tags.empty();
      tally.withRemark += info.following && !info.remark.empty();
      tally.withUnionId += !info.unionId.empty();
      tally.unnamedTags += unnamed;
      const std::lock_guard lock(tagsMutex_);
      tags_.Put(openId, info.following, tags, info.following ? info.remark : std::string(),
                info.unionId);
      FollowerTags& kept = onDisk.emplace_back();
      kept.openId = openId;
      kept.following = info.following;
      kept.unionId = info.unionId;
      if (info.following) kept.remark = info.remark;
      for (const TagStore::TagIndex tag : tags) {
        while (table.size() < tags_.TagCount()) {
          const auto next = static_cast<TagStore::TagIndex>(table.size());
          table.emplace_back(tags_.TagName(next), tags_.KindOf(next));
        }
        kept.tags.emplace_back(table[tag].first, table[tag].second);
      }
    }
    // Tags that could not be written stay in memory: the work file says so and writes them all
    // once the disk takes them.
    if (work_ && !work_->AppendTags(onDisk)) run.tally.Advise(UnsavedAdvice(false, true));
  };

  std::vector<Text> batch;
  std::unordered_set<std::string_view> inBatch;
  std::size_t next = 0;
  for (;;) {
    batch.clear();
    batch.reserve(kReadBatch);  // the views in inBatch point into these texts
    inBatch.clear();
    long long rows = 0;  // the rows this batch settles, repeats of its OPENIDs among them
    while (next < pending.size() && batch.size() < kReadBatch) {
      Text original = window.CellText(pending[next++], ColumnOriginalOpenId);
      ++rows;
      if (inBatch.contains(original)) continue;
      {
        const std::lock_guard lock(tagsMutex_);
        if (tags_.Find(original)) continue;  // an earlier row of the same follower
      }
      batch.push_back(std::move(original));
      inBatch.insert(batch.back());
    }
    if (batch.empty()) {
      tally.rowsDone += rows;
      if (next >= pending.size()) break;
      continue;
    }
    const TagReply reply = run.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(batch),
                                    TagReplyReader::Kind::Followers);
    if (context.Stopped()) {
      // An answer that came as 停止 did is kept: asking again costs quota.
      if (reply.call.kind == Outcome::Succeeded) {
        keep(batch, reply);
        run.tally.rowsDone += rows;
      }
      return run.Stopped();
    }
    if (StopsTheRun(reply.call) || reply.call.errcode == kUnauthorized) return run.Stop(reply.call);
    if (reply.call.kind == Outcome::Succeeded) {
      keep(batch, reply);
    } else if (OneRowsFault(reply.call) && batch.size() > 1) {
      // One OPENID that is not the account's sinks the call: ask for each alone.
      tally.callsPlanned += static_cast<long long>(batch.size());
      for (const Text& openId : batch) {
        const std::vector<Text> one{openId};
        const TagReply alone = run.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(one),
                                        TagReplyReader::Kind::Followers);
        if (context.Stopped()) {
          if (alone.call.kind == Outcome::Succeeded) keep(one, alone);
          return run.Stopped();
        }
        if (StopsTheRun(alone.call) || alone.call.errcode == kUnauthorized) {
          return run.Stop(alone.call);
        }
        if (alone.call.kind == Outcome::Succeeded) {
          keep(one, alone);
        } else {
          tally.Fail(run.Reason(alone.call), openId);
          tally.Advise(run.Advice(alone.call));
        }
      }
    } else {
      const std::string reason = run.Reason(reply.call);
      for (const Text& openId : batch) tally.Fail(reason, openId);
      tally.Advise(run.Advice(reply.call));
    }
    tally.rowsDone += rows;
    run.progress->Update();
  }
  if (tableFull) tally.Advise(std::string(kTagTableFullAdvice));
  return run.Done();
}

namespace {

// A follower the restore works on: its place in the tag store (kNoPlace for one known only from
// the blacklist), its row, what is left to do.
constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
struct RestoreItem {
  std::size_t place = 0;
  int row = 0;
  int unitsLeft = 0;  // tags, blacklist and remark not yet given nor failed
  bool failed = false;
  bool tagged = false;  // given a tag in this run
};

}  // namespace

std::optional<std::string> Workflows::RestoreTags(RunContext& context) {
  TagRun run(context, *this, EditBox::NewToken, true);
  RunWindow& window = run.window;
  TagTally& tally = run.tally;

  // The followers with a new OPENID and something not yet given, in row order, each once; for
  // each tag of the table the followers that still need it (item, place among its tags); those
  // to put on the blacklist; those whose remark is due.
  std::vector<RestoreItem> items;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> needing;
  std::vector<std::size_t> blacklistItems;
  std::vector<std::size_t> remarkItems;
  {
    std::vector<bool> seen;
    std::unordered_set<Text> seenBlacklisted;  // those without a place
    int row = 0;
    window.VisitRows([&](std::string_view original, std::string_view newOpenId) {
      const int thisRow = row++;
      if (original.empty() || newOpenId.empty()) return;
      const std::lock_guard lock(tagsMutex_);
      const auto place = tags_.Find(original);
      const bool blacklist = tags_.Blacklisted(original) && !tags_.BlacklistGiven(original);
      if (!place && !blacklist) return;
      if (!place && !seenBlacklisted.emplace(original).second) return;
      if (seen.size() < tags_.Size()) seen.resize(tags_.Size(), false);
      if (needing.size() < tags_.TagCount()) needing.resize(tags_.TagCount());
      if (place) {
        if (seen[*place]) return;
        seen[*place] = true;
      }
      RestoreItem item{place.value_or(kNoPlace), thisRow, 0, false, false};
      if (blacklist) {
        blacklistItems.push_back(items.size());
        ++item.unitsLeft;
      }
      const TagStore::Follower follower = place ? tags_.At(*place) : TagStore::Follower{};
      if (follower.following) {
        for (std::size_t k = 0; k < follower.tags.size(); ++k) {
          const TagStore::TagIndex entry = follower.tags[k];
          if (tags_.KindOf(entry) == TagKind::Star) {
            ++tally.starredLeftOut;
            continue;
          }
          if (TagStore::Given(entry)) continue;
          needing[TagStore::Plain(entry)].emplace_back(items.size(), k);
          ++item.unitsLeft;
        }
        if (follower.remarkRefused) {
          ++tally.remarksLeftOut;  // failed its row once already: not sent, not counted again
        } else if (!follower.remark.empty() && !follower.remarkGiven) {
          remarkItems.push_back(items.size());
          ++item.unitsLeft;
        }
      }
      if (item.unitsLeft > 0) items.push_back(item);
    });
  }
  tally.rowsToDo = static_cast<long long>(items.size());
  if (items.empty()) return run.Done();
  const bool tagsDue = std::any_of(needing.begin(), needing.end(),
                                   [](const auto& members) { return !members.empty(); });

  std::vector<std::string> names;
  {
    const std::lock_guard lock(tagsMutex_);
    for (std::size_t t = 0; t < tags_.TagCount(); ++t) {
      names.emplace_back(tags_.TagName(static_cast<TagStore::TagIndex>(t)));
    }
  }
  tally.callsPlanned = (tagsDue ? 1 : 0) + Ceil(remarkItems.size(), kReadBatch) +
                       static_cast<long long>(remarkItems.size());
  if (!blacklistItems.empty())
    tally.callsPlanned += 1 + Ceil(blacklistItems.size(), kBlacklistBatch);
  for (const auto& members : needing) {
    if (!members.empty()) tally.callsPlanned += 1 + Ceil(members.size(), kTagBatch);
  }
  run.progress.emplace(window, tally);

  // One unit of an item settled: given, or failed for `reason`.
  const auto settle = [&](std::size_t i, const std::string* reason) {
    RestoreItem& item = items[i];
    if (reason != nullptr && !item.failed) {
      item.failed = true;
      tally.Fail(*reason, window.CellText(item.row, ColumnOriginalOpenId));
    }
    if (--item.unitsLeft == 0) ++tally.rowsDone;
  };
  const auto newOpenIdOf = [&](std::size_t i) {
    return window.CellText(items[i].row, ColumnNewOpenId);
  };
  // What was given since the last call, kept on disk so that a later session sends it no more:
  // after each call the platform took, and whatever way the run ends.
  std::vector<std::size_t> givenSince;
  const auto keepGiven = [&] {
    std::vector<Text> originals;
    originals.reserve(givenSince.size());
    for (const std::size_t i : givenSince) {
      originals.push_back(window.CellText(items[i].row, ColumnOriginalOpenId));
    }
    givenSince.clear();
    if (originals.empty() || !work_) return;
    const std::lock_guard lock(tagsMutex_);
    std::vector<GivenMarks> marks;
    marks.reserve(originals.size());
    for (const Text& original : originals) {
      GivenMarks given = tags_.GivenOf(original);
      if (!given.openId.empty() && !given.Empty()) marks.push_back(std::move(given));
    }
    if (!work_->AppendGiven(marks)) tally.Advise(UnsavedAdvice(false, true));
  };
  struct KeepAtEnd {
    const decltype(keepGiven)& keep;
    ~KeepAtEnd() { keep(); }
  } keepAtEnd{keepGiven};

  // Sends `members` (items, with what each needs) `per` a call: given(member) for each the call
  // took; a call that one follower sinks is asked again one follower a call. False when the run
  // ends.
  using Member = std::pair<std::size_t, std::size_t>;
  const auto sendAll = [&](const std::vector<Member>& members, std::size_t per,
                           const std::function<TagReply(const std::vector<Text>&)>& send,
                           const std::function<void(const Member&)>& given)
      -> std::optional<std::optional<std::string>> {
    for (std::size_t start = 0; start < members.size(); start += per) {
      const std::size_t end = std::min(members.size(), start + per);
      std::vector<Text> openIds;
      for (std::size_t m = start; m < end; ++m) openIds.push_back(newOpenIdOf(members[m].first));
      const TagReply reply = send(openIds);
      if (context.Stopped()) return run.Stopped();
      if (StopsTheRun(reply.call)) return run.Stop(reply.call);
      if (reply.call.kind == Outcome::Succeeded) {
        for (std::size_t m = start; m < end; ++m) given(members[m]);
      } else if (OneRowsFault(reply.call) && openIds.size() > 1) {
        // One follower with 20 tags or an OPENID not the account's sinks the call: each alone.
        tally.callsPlanned += static_cast<long long>(openIds.size());
        for (std::size_t m = start; m < end; ++m) {
          const TagReply alone = send({openIds[m - start]});
          if (context.Stopped()) return run.Stopped();
          if (StopsTheRun(alone.call)) return run.Stop(alone.call);
          if (alone.call.kind == Outcome::Succeeded) {
            given(members[m]);
          } else {
            const std::string reason = run.Reason(alone.call);
            settle(members[m].first, &reason);
            tally.Advise(run.Advice(alone.call));
          }
        }
      } else {
        const std::string reason = run.Reason(reply.call);
        for (std::size_t m = start; m < end; ++m) settle(members[m].first, &reason);
        tally.Advise(run.Advice(reply.call));
      }
      keepGiven();
      run.progress->Update();
    }
    return std::nullopt;
  };

  // The new account's tags by name: any but the star group.
  std::unordered_map<std::string, long long> idOfName;
  const auto readAccountTags = [&]() -> std::optional<CallOutcome> {
    const TagReply reply = run.Send(&TagsGetUrl, {}, TagReplyReader::Kind::Tags);
    if (reply.call.kind != Outcome::Succeeded) return reply.call;
    for (const AccountTag& tag : reply.tags) {
      if (tag.id != kStarTagId) idOfName[tag.name] = tag.id;
    }
    return std::nullopt;
  };
  if (!tagsDue) {
    // Nothing to ask for.
  } else if (const auto failed = readAccountTags()) {
    if (context.Stopped()) return run.Stopped();
    if (StopsTheRun(*failed)) return run.Stop(*failed);
    // The blacklist and remarks need no tag ids: only the tags fail.
    const std::string reason = run.Reason(*failed);
    for (auto& members : needing) {
      for (const auto& [i, k] : members) settle(i, &reason);
      members.clear();
    }
    tally.Advise(run.Advice(*failed));
  }

  // Each tag: made when the new account lacks it, then given to its followers.
  for (std::size_t t = 0; t < needing.size(); ++t) {
    auto& members = needing[t];
    if (members.empty()) continue;
    long long tagId = 0;
    const auto known = idOfName.find(names[t]);
    if (known != idOfName.end()) {
      tagId = known->second;
      ++tally.tagsFound;
    } else {
      const TagReply made =
          run.Send(&TagsCreateUrl, TagsCreateBody(names[t]), TagReplyReader::Kind::Created);
      if (context.Stopped()) return run.Stopped();
      if (StopsTheRun(made.call)) return run.Stop(made.call);
      if (made.call.kind == Outcome::Succeeded && !made.tags.empty()) {
        tagId = made.tags.front().id;
        idOfName[names[t]] = tagId;
        ++tally.tagsCreated;
      } else if (made.call.errcode == kTagNameExists) {
        // Made meanwhile (another run, the operator): take the existing one.
        if (!readAccountTags()) {
          const auto found = idOfName.find(names[t]);
          if (found != idOfName.end()) {
            tagId = found->second;
            ++tally.tagsFound;
          }
        }
      }
      if (tagId == 0) {
        const std::string reason = run.Reason(made.call) + "：" + names[t];
        for (const auto& [i, k] : members) settle(i, &reason);
        tally.Advise(run.Advice(made.call));
        run.progress->Update();
        continue;
      }
    }
    const auto ended = sendAll(
        members, kTagBatch,
        [&](const std::vector<Text>& openIds) {
          return run.Send(&BatchTaggingUrl, BatchTaggingBody(openIds, tagId),
                          TagReplyReader::Kind::Done);
        },
        [&](const Member& member) {
          const auto [i, k] = member;
          {
            const std::lock_guard lock(tagsMutex_);
            tags_.MarkTagGiven(items[i].place, k);
          }
          givenSince.push_back(i);
          if (!std::exchange(items[i].tagged, true)) ++tally.followersTagged;
          settle(i, nullptr);
        });
    if (ended) return *ended;
  }

  // The blacklist: those the new account holds already are read back and not sent again.
  if (!blacklistItems.empty()) {
    std::unordered_set<Text> there;
    const auto failed = run.ReadBlacklist([&](const std::vector<Text>& openIds, bool) {
      there.insert(openIds.begin(), openIds.end());
    });
    if (context.Stopped()) return run.Stopped();
    if (failed && StopsTheRun(*failed)) return run.Stop(*failed);
    // A failed read-back costs nothing but the check: every one is sent.
    std::vector<Member> toSend;
    const auto given = [&](const Member& member) {
      const std::size_t i = member.first;
      {
        const std::lock_guard lock(tagsMutex_);
        tags_.MarkBlacklistGiven(window.CellText(items[i].row, ColumnOriginalOpenId));
      }
      givenSince.push_back(i);
      settle(i, nullptr);
    };
    for (const std::size_t i : blacklistItems) {
      if (there.contains(newOpenIdOf(i))) {
        ++tally.blacklistThere;
        given({i, 0});
      } else {
        toSend.emplace_back(i, 0);
      }
    }
    const auto ended = sendAll(
        toSend, kBlacklistBatch,
        [&](const std::vector<Text>& openIds) {
          return run.Send(&BatchBlacklistUrl, BatchBlacklistBody(openIds),
                          TagReplyReader::Kind::Done);
        },
        [&](const Member& member) {
          ++tally.blacklisted;
          given(member);
        });
    if (ended) return *ended;
  }

  // Remarks: those the new account holds already are read back and not sent again; one the
  // platform cannot take (30 bytes or more) fails its row without a request, once.
  std::vector<std::size_t> toSet;
  {
    std::vector<std::string> remarks;
    {
      const std::lock_guard lock(tagsMutex_);
      for (const std::size_t i : remarkItems) remarks.emplace_back(tags_.At(items[i].place).remark);
    }
    const auto refuse = [&](std::size_t i, const std::string& reason) {
      {
        const std::lock_guard lock(tagsMutex_);
        tags_.MarkRemarkRefused(items[i].place);
      }
      givenSince.push_back(i);
      settle(i, &reason);
    };
    for (std::size_t start = 0; start < remarkItems.size(); start += kReadBatch) {
      const std::size_t end = std::min(remarkItems.size(), start + kReadBatch);
      std::vector<Text> openIds;
      std::unordered_map<Text, std::size_t> byOpenId;  // the place in remarkItems
      for (std::size_t r = start; r < end; ++r) {
        openIds.push_back(newOpenIdOf(remarkItems[r]));
        byOpenId.emplace(openIds.back(), r);
      }
      const TagReply reply = run.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(openIds),
                                      TagReplyReader::Kind::Followers);
      if (context.Stopped()) return run.Stopped();
      if (StopsTheRun(reply.call)) return run.Stop(reply.call);
      // A failed read-back costs nothing but the check: every remark of the batch is sent.
      std::vector<bool> there(end - start, false);
      for (const FollowerTagInfo& info : reply.followers) {
        const auto it = byOpenId.find(info.openId);
        if (it == byOpenId.end() || there[it->second - start]) continue;
        const std::size_t r = it->second;
        if (info.remark != remarks[r]) continue;
        there[r - start] = true;
        const std::size_t i = remarkItems[r];
        {
          const std::lock_guard lock(tagsMutex_);
          tags_.MarkRemarkGiven(items[i].place);
        }
        givenSince.push_back(i);
        ++tally.remarksThere;
        settle(i, nullptr);
      }
      for (std::size_t r = start; r < end; ++r) {
        if (there[r - start]) continue;
        if (RemarkFits(remarks[r])) {
          toSet.push_back(r);
        } else {
          ++tally.remarksTooLong;
          refuse(remarkItems[r], kRemarkTooLongReason);
        }
      }
      keepGiven();
      run.progress->Update();
    }
    if (tally.remarksTooLong > 0) tally.Advise(std::string(kRemarkTooLongAdvice));
    tally.callsPlanned -= static_cast<long long>(remarkItems.size() - toSet.size());

    for (std::size_t n = 0; n < toSet.size(); ++n) {
      const std::size_t r = toSet[n];
      const std::size_t i = remarkItems[r];
      const TagReply reply =
          run.Send(&UpdateRemarkUrl, UpdateRemarkBody(newOpenIdOf(i), remarks[r]),
                   TagReplyReader::Kind::Done);
      if (context.Stopped()) return run.Stopped();
      if (StopsTheRun(reply.call)) return run.Stop(reply.call);
      if (reply.call.kind == Outcome::Succeeded) {
        {
          const std::lock_guard lock(tagsMutex_);
          tags_.MarkRemarkGiven(items[i].place);
        }
        givenSince.push_back(i);
        ++tally.remarksSet;
        settle(i, nullptr);
      } else if (reply.call.errcode == kUnauthorized) {
        // Remarks are for verified service accounts: none of the rest can be set either.
        const std::string reason = run.Reason(reply.call);
        for (std::size_t rest = n; rest < toSet.size(); ++rest) {
          settle(remarkItems[toSet[rest]], &reason);
        }
        tally.Advise(run.Advice(reply.call));
        break;
      } else if (reply.call.errcode == kInvalidRemark) {
        // The platform's own rule, whatever it holds beside the length: not sent again.
        refuse(i, run.Reason(reply.call));
        tally.Advise(run.Advice(reply.call));
      } else {
        const std::string reason = run.Reason(reply.call);
        settle(i, &reason);
        tally.Advise(run.Advice(reply.call));
      }
      keepGiven();
      run.progress->Update();
    }
  }
  return run.Done();
}

void Workflows::ExportTagsAndRemarks() {
  if (window_.RowCount() < 1) {
    window_.ShowMessage(GbkMessageText(kMessageNothingToExport));
    return;
  }
  // The message box runs its own loop, which may ask for a row's tags: no lock held meanwhile.
  if (TagsRead() == 0) {
    window_.ShowMessage(GbkMessageText(kMessageNoTagsRead));
    return;
  }
  const auto chosen = window_.AskSaveFileName();
  if (!chosen) return;
  // Always CSV: the tags and remarks have no place in the list file.
  const std::filesystem::path path = ExportTarget(SaveChoice(chosen->path, SaveFileType::Csv));
  const std::string file = PathText(path);
  const Text content =
      ComposeTagsCsvFile(window_, [this](std::string_view original, const TagCsvFields& fields) {
        VisitTags(original, fields);
      });
  if (WriteWholeFile(path, content) != FileResult::Ok) {
    window_.ShowStatus(GbkMessageText(ExportFailedText(file)), StatusTone::Error);
    return;
  }
  window_.ShowStatus(GbkMessageText(ExportDoneText(window_.RowCount(), file)));
}

std::size_t Workflows::TagsRead() const {
  const std::lock_guard lock(tagsMutex_);
  return tags_.Size();
}

bool Workflows::WithTags(std::string_view originalOpenId,
                         const std::function<void(const TagFields& fields)>& take) const {
  const std::lock_guard lock(tagsMutex_);
  const auto place = tags_.Find(originalOpenId);
  TagFields fields;
  fields.blacklisted = tags_.Blacklisted(originalOpenId);
  if (!place && !fields.blacklisted) return false;
  if (place) {
    const TagStore::Follower follower = tags_.At(*place);
    fields.tags.reserve(follower.tags.size());
    for (const TagStore::TagIndex tag : follower.tags) fields.tags.push_back(tags_.TagName(tag));
    fields.remark = follower.remark;
    fields.unionId = follower.unionId;
    fields.following = follower.following;
  }
  take(fields);
  return true;
}

void Workflows::VisitTags(std::string_view originalOpenId,
                          const std::function<void(const TagFields& fields)>& visit) const {
  WithTags(originalOpenId, visit);
}

std::string Workflows::TagTip(std::string_view originalOpenId) const {
  std::string tip;
  WithTags(originalOpenId, [&](const TagFields& fields) { tip = TagTipText(fields); });
  return tip;
}

}  // namespace vendrel
