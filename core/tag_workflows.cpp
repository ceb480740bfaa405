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

#include "core/file_io.h"
#include "core/list_file_csv.h"
#include "core/model/messages.h"
#include "core/model/status_text.h"
#include "core/model/tag_texts.h"
#include "core/platform/platform_client.h"
#include "core/platform/tag_api.h"
#include "core/run_host.h"
#include "core/workflows.h"

namespace vendrel {
namespace {

constexpr std::size_t kReadBatch = 100;      // user/info/batchget
constexpr std::size_t kTagBatch = 50;        // tags/members/batchtagging
constexpr std::size_t kBlacklistBatch = 20;  // tags/members/batchblacklist
constexpr std::size_t kMaxRemarkChars = 30;

constexpr std::string_view kBlacklistName = "黑名单";
constexpr std::string_view kStarName = "星标组";
constexpr long long kFirstOwnTagId = 100;  // ids below are the platform's own

constexpr long long kUnauthorized = 48001;
constexpr long long kNameExists = 45157;
constexpr long long kFollowerTagsFull = 45059;
constexpr long long kInvalidOpenId = 40003;
constexpr long long kNotAccountsOpenId = 49003;

long long Ceil(std::size_t n, std::size_t per) {
  return static_cast<long long>((n + per - 1) / per);
}

std::size_t Characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Every further request would fail the same way until the operator acts (or, for the daily
// quota, a day passes).
bool StopsTheRun(const ConversionOutcome& call) {
  return call.kind == Outcome::TokenRejected || call.kind == Outcome::DailyQuota ||
         call.errcode == 40164;
}

// An error one OPENID of a call brings on the whole call: asked for one by one, only that row
// fails.
bool OneRowsFault(const ConversionOutcome& call) {
  return call.errcode == kInvalidOpenId || call.errcode == kNotAccountsOpenId ||
         call.errcode == kFollowerTagsFull;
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
    window_.ShowProgressWithDetail(MessageText(text), MessageText(detail), tally_.rowsDone,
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
        [&](const ConversionOutcome& why, long long seconds, int attempt, int attempts) {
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
  std::string Reason(const ConversionOutcome& outcome) const {
    return TagFailureReason(call, outcome, tally.proxy);
  }
  std::string Advice(const ConversionOutcome& outcome) const {
    return ErrorAdvice(call, outcome.errcode, outcome.errmsg);
  }
  // The run ends on something only the operator can mend: said on the line now, in a box after.
  std::optional<std::string> Stop(const ConversionOutcome& why) {
    std::string message = TagStopMessage(call, why);
    if (!client.RenewalFailure().empty()) message += "\n" + client.RenewalFailure();
    window.ShowStatusWithDetail(MessageText(TagStopText(call, why)),
                                MessageText(message + "\n" + TagSummaryDetail(tally)),
                                StatusTone::Error);
    return message;
  }
  std::optional<std::string> Stopped() {
    window.ShowStatusWithDetail(MessageText(TagStoppedText(tally)),
                                MessageText(TagSummaryDetail(tally)), StatusTone::Normal);
    return std::nullopt;
  }
  std::optional<std::string> Done() {
    window.ShowStatusWithDetail(MessageText(TagSummaryText(tally)),
                                MessageText(TagSummaryDetail(tally)), StatusTone::Normal);
    return std::nullopt;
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
    window_.ShowMessage(MessageText(kMessageNoOpenIds));
    return;
  }
  if (kind == RunKind::ReadTags && window_.EditText(account).empty()) {
    window_.ShowMessage(MessageText(kMessageEnterOriginalToken));
    return;
  }
  if (kind == RunKind::RestoreTags && TagsRead() == 0) {
    window_.ShowMessage(MessageText(kMessageNoTagsRead));
    return;
  }
  if (kind == RunKind::RestoreTags && window_.NewOpenIdCount() == 0) {
    window_.ShowMessage(MessageText(kMessageNoNewOpenIds));
    return;
  }
  runs_.Start(kind, [this, kind](RunContext& run) {
    const std::optional<std::string> stopped =
        kind == RunKind::ReadTags ? ReadTags(run) : RestoreTags(run);
    // Said in a box only once the run has ended: nothing modal appears while a run goes on.
    if (stopped) {
      run.Window().RequestAttention();
      run.Window().ShowMessage(MessageText(*stopped));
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

  // The rows whose follower was never read, in order; a follower on several rows is asked once.
  std::vector<int> pending;
  {
    int row = 0;
    window.VisitRows([&](std::string_view original, std::string_view) {
      if (!original.empty()) {
        const std::lock_guard lock(tagsMutex_);
        if (!tags_.Find(original)) pending.push_back(row);
      }
      ++row;
    });
  }
  run.tally.rowsToDo = static_cast<long long>(pending.size());
  run.tally.callsPlanned = Ceil(pending.size(), kReadBatch) + 1;
  run.progress.emplace(window, run.tally);
  if (pending.empty()) return run.Done();

  // The account's tags by id. A follower may name one created after this was read: then it is
  // read again, once a batch.
  std::unordered_map<long long, TagStore::TagIndex> tagOfId;
  const auto readAccountTags = [&]() -> std::optional<ConversionOutcome> {
    const TagReply reply = run.Send(&TagsGetUrl, {}, TagReplyReader::Kind::Tags);
    if (reply.call.kind != Outcome::Converted) return reply.call;
    const std::lock_guard lock(tagsMutex_);
    for (const AccountTag& tag : reply.tags) {
      const TagKind kind = tag.id == kBlacklistTagId ? TagKind::Blacklist
                           : tag.id == kStarTagId    ? TagKind::Star
                                                     : TagKind::Own;
      if (tag.id < kFirstOwnTagId && kind == TagKind::Own) continue;  // 未分组 and the like
      if (const auto index = tags_.Tag(tag.name, kind)) tagOfId[tag.id] = *index;
    }
    // The system's tags, also when the reply leaves them out.
    if (!tagOfId.contains(kBlacklistTagId)) {
      if (const auto index = tags_.Tag(kBlacklistName, TagKind::Blacklist)) {
        tagOfId[kBlacklistTagId] = *index;
      }
    }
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
    for (const int row : pending)
      run.tally.Fail(reason, window.CellText(row, ColumnOriginalOpenId));
    run.tally.rowsDone = run.tally.rowsToDo;
    run.tally.Advise(run.Advice(*failed));
    return run.Done();
  }

  // Keeps what the reply says of the batch's followers, in the store and on disk; the rows it
  // leaves out fail.
  std::vector<FollowerTags> onDisk;
  // The store's tags, for onDisk's views: a deque, so that a tag added keeps the others in place.
  std::deque<std::pair<std::string, TagKind>> table;
  const auto keep = [&](const std::vector<Text>& batch, const TagReply& reply) {
    bool reread = false;
    onDisk.clear();
    std::unordered_map<std::string_view, const FollowerTagInfo*> byOpenId;
    for (const FollowerTagInfo& info : reply.followers) byOpenId.emplace(info.openId, &info);
    for (const Text& openId : batch) {
      const auto it = byOpenId.find(openId);
      if (it == byOpenId.end()) {
        run.tally.Fail("平台没有回复这一行", openId);
        continue;
      }
      const FollowerTagInfo& info = *it->second;
      if (!reread && std::any_of(info.tagIds.begin(), info.tagIds.end(), [&](long long id) {
            return id >= kFirstOwnTagId && !tagOfId.contains(id);
          })) {
        reread = true;
        (void)readAccountTags();
      }
      std::vector<TagStore::TagIndex> tags;
      for (const long long id : info.tagIds) {
        const auto found = tagOfId.find(id);
        if (found != tagOfId.end() &&
            std::find(tags.begin(), tags.end(), found->second) == tags.end()) {
          tags.push_back(found->second);
        }
      }
      if (!info.following) {
        ++run.tally.notFollowing;
        tags.clear();
      }
      run.tally.withTags += !tags.empty();
      run.tally.withRemark += info.following && !info.remark.empty();
      const std::lock_guard lock(tagsMutex_);
      tags_.Put(openId, info.following, tags, info.following ? info.remark : std::string());
      FollowerTags& kept = onDisk.emplace_back();
      kept.openId = openId;
      kept.following = info.following;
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
      run.tally.rowsDone += rows;
      if (next >= pending.size()) break;
      continue;
    }
    const TagReply reply = run.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(batch),
                                    TagReplyReader::Kind::Followers);
    if (context.Stopped()) {
      // An answer that came as 停止 did is kept: asking again costs quota.
      if (reply.call.kind == Outcome::Converted) {
        keep(batch, reply);
        run.tally.rowsDone += rows;
      }
      return run.Stopped();
    }
    if (StopsTheRun(reply.call) || reply.call.errcode == kUnauthorized) return run.Stop(reply.call);
    if (reply.call.kind == Outcome::Converted) {
      keep(batch, reply);
    } else if (OneRowsFault(reply.call) && batch.size() > 1) {
      // One OPENID that is not the account's sinks the call: ask for each alone.
      run.tally.callsPlanned += static_cast<long long>(batch.size());
      for (const Text& openId : batch) {
        const std::vector<Text> one{openId};
        const TagReply alone = run.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(one),
                                        TagReplyReader::Kind::Followers);
        if (context.Stopped()) {
          if (alone.call.kind == Outcome::Converted) keep(one, alone);
          return run.Stopped();
        }
        if (StopsTheRun(alone.call) || alone.call.errcode == kUnauthorized) {
          return run.Stop(alone.call);
        }
        if (alone.call.kind == Outcome::Converted) {
          keep(one, alone);
        } else {
          run.tally.Fail(run.Reason(alone.call), openId);
          run.tally.Advise(run.Advice(alone.call));
        }
      }
    } else {
      const std::string reason = run.Reason(reply.call);
      for (const Text& openId : batch) run.tally.Fail(reason, openId);
      run.tally.Advise(run.Advice(reply.call));
    }
    run.tally.rowsDone += rows;
    run.progress->Update();
  }
  return run.Done();
}

namespace {

// A follower the restore works on: its place in the tag store, its row, what is left to do.
struct RestoreItem {
  std::size_t place = 0;
  int row = 0;
  int unitsLeft = 0;  // tags and remark not yet given nor failed
  bool failed = false;
  bool tagged = false;  // given a tag in this run
};

}  // namespace

std::optional<std::string> Workflows::RestoreTags(RunContext& context) {
  TagRun run(context, *this, EditBox::NewToken, true);
  RunWindow& window = run.window;
  TagTally& tally = run.tally;

  // The followers with a new OPENID and something not yet given, in row order, each once; and
  // for each tag of the table the followers that still need it (item, place among its tags).
  std::vector<RestoreItem> items;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> needing;
  std::vector<std::size_t> remarkItems;
  {
    std::vector<bool> seen;
    int row = 0;
    window.VisitRows([&](std::string_view original, std::string_view newOpenId) {
      const int thisRow = row++;
      if (original.empty() || newOpenId.empty()) return;
      const std::lock_guard lock(tagsMutex_);
      const auto place = tags_.Find(original);
      if (!place) return;
      if (seen.size() < tags_.Size()) seen.resize(tags_.Size(), false);
      if (needing.size() < tags_.TagCount()) needing.resize(tags_.TagCount());
      if (seen[*place]) return;
      seen[*place] = true;
      const TagStore::Follower follower = tags_.At(*place);
      if (!follower.following) return;
      RestoreItem item{*place, thisRow, 0, false, false};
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
      if (!follower.remark.empty() && !follower.remarkGiven) {
        remarkItems.push_back(items.size());
        ++item.unitsLeft;
      }
      if (item.unitsLeft > 0) items.push_back(item);
    });
  }
  tally.rowsToDo = static_cast<long long>(items.size());
  if (items.empty()) return run.Done();

  std::vector<TagKind> kinds;
  std::vector<std::string> names;
  {
    const std::lock_guard lock(tagsMutex_);
    for (std::size_t t = 0; t < tags_.TagCount(); ++t) {
      kinds.push_back(tags_.KindOf(static_cast<TagStore::TagIndex>(t)));
      names.emplace_back(tags_.TagName(static_cast<TagStore::TagIndex>(t)));
    }
  }
  tally.callsPlanned =
      1 + Ceil(remarkItems.size(), kReadBatch) + static_cast<long long>(remarkItems.size());
  for (std::size_t t = 0; t < needing.size(); ++t) {
    if (needing[t].empty()) continue;
    tally.callsPlanned += kinds[t] == TagKind::Blacklist ? Ceil(needing[t].size(), kBlacklistBatch)
                                                         : 1 + Ceil(needing[t].size(), kTagBatch);
  }
  run.progress.emplace(window, tally);

  // One unit of an item settled: given, or failed for `reason`.
  const auto settle = [&](std::size_t i, const std::string* reason) {
    RestoreItem& item = items[i];
    if (reason != nullptr && !item.failed) {
      item.failed = true;
      const std::lock_guard lock(tagsMutex_);
      tally.Fail(*reason, tags_.OpenIdAt(item.place));
    }
    if (--item.unitsLeft == 0) ++tally.rowsDone;
  };
  const auto newOpenIdOf = [&](std::size_t i) {
    return window.CellText(items[i].row, ColumnNewOpenId);
  };

  // The new account's own tags by name.
  std::unordered_map<std::string, long long> idOfName;
  const auto readAccountTags = [&]() -> std::optional<ConversionOutcome> {
    const TagReply reply = run.Send(&TagsGetUrl, {}, TagReplyReader::Kind::Tags);
    if (reply.call.kind != Outcome::Converted) return reply.call;
    for (const AccountTag& tag : reply.tags) {
      if (tag.id >= kFirstOwnTagId) idOfName[tag.name] = tag.id;
    }
    return std::nullopt;
  };
  if (const auto failed = readAccountTags()) {
    if (context.Stopped()) return run.Stopped();
    if (StopsTheRun(*failed)) return run.Stop(*failed);
    // Remarks need no tag ids: only the tags fail.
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
    const bool blacklist = kinds[t] == TagKind::Blacklist;
    long long tagId = 0;
    if (!blacklist) {
      const auto known = idOfName.find(names[t]);
      if (known != idOfName.end()) {
        tagId = known->second;
        ++tally.tagsFound;
      } else {
        const TagReply made =
            run.Send(&TagsCreateUrl, TagsCreateBody(names[t]), TagReplyReader::Kind::Created);
        if (context.Stopped()) return run.Stopped();
        if (StopsTheRun(made.call)) return run.Stop(made.call);
        if (made.call.kind == Outcome::Converted && !made.tags.empty()) {
          tagId = made.tags.front().id;
          idOfName[names[t]] = tagId;
          ++tally.tagsCreated;
        } else if (made.call.errcode == kNameExists) {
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
    }
    const std::size_t per = blacklist ? kBlacklistBatch : kTagBatch;
    const auto send = [&](const std::vector<Text>& openIds) {
      return blacklist ? run.Send(&BatchBlacklistUrl, BatchBlacklistBody(openIds),
                                  TagReplyReader::Kind::Done)
                       : run.Send(&BatchTaggingUrl, BatchTaggingBody(openIds, tagId),
                                  TagReplyReader::Kind::Done);
    };
    const auto given = [&](std::size_t i, std::size_t k) {
      {
        const std::lock_guard lock(tagsMutex_);
        tags_.MarkTagGiven(items[i].place, k);
      }
      if (blacklist) {
        ++tally.blacklisted;
      } else if (!items[i].tagged) {
        items[i].tagged = true;
        ++tally.followersTagged;
      }
      settle(i, nullptr);
    };
    for (std::size_t start = 0; start < members.size(); start += per) {
      const std::size_t end = std::min(members.size(), start + per);
      std::vector<Text> openIds;
      for (std::size_t m = start; m < end; ++m) openIds.push_back(newOpenIdOf(members[m].first));
      const TagReply reply = send(openIds);
      if (context.Stopped()) return run.Stopped();
      if (StopsTheRun(reply.call)) return run.Stop(reply.call);
      if (reply.call.kind == Outcome::Converted) {
        for (std::size_t m = start; m < end; ++m) given(members[m].first, members[m].second);
      } else if (OneRowsFault(reply.call) && openIds.size() > 1) {
        // One follower with 20 tags or an OPENID not the account's sinks the call: each alone.
        tally.callsPlanned += static_cast<long long>(openIds.size());
        for (std::size_t m = start; m < end; ++m) {
          const TagReply alone = send({openIds[m - start]});
          if (context.Stopped()) return run.Stopped();
          if (StopsTheRun(alone.call)) return run.Stop(alone.call);
          if (alone.call.kind == Outcome::Converted) {
            given(members[m].first, members[m].second);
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
      run.progress->Update();
    }
  }

  // Remarks: those the new account holds already are read back and not sent again.
  std::vector<std::size_t> toSet;
  {
    std::vector<std::string> remarks;
    {
      const std::lock_guard lock(tagsMutex_);
      for (const std::size_t i : remarkItems) remarks.emplace_back(tags_.At(items[i].place).remark);
    }
    std::vector<std::size_t> fitting;
    for (std::size_t r = 0; r < remarkItems.size(); ++r) {
      if (Characters(remarks[r]) > kMaxRemarkChars) {
        const std::string reason = "备注超过30个字";
        settle(remarkItems[r], &reason);
      } else {
        fitting.push_back(r);
      }
    }
    for (std::size_t start = 0; start < fitting.size(); start += kReadBatch) {
      const std::size_t end = std::min(fitting.size(), start + kReadBatch);
      std::vector<Text> openIds;
      std::unordered_map<Text, std::size_t> byOpenId;  // the place in `fitting`
      for (std::size_t f = start; f < end; ++f) {
        openIds.push_back(newOpenIdOf(remarkItems[fitting[f]]));
        byOpenId.emplace(openIds.back(), f);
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
        const std::size_t r = fitting[it->second];
        if (info.remark != remarks[r]) continue;
        there[it->second - start] = true;
        const std::size_t i = remarkItems[r];
        {
          const std::lock_guard lock(tagsMutex_);
          tags_.MarkRemarkGiven(items[i].place);
        }
        ++tally.remarksThere;
        settle(i, nullptr);
      }
      for (std::size_t f = start; f < end; ++f) {
        if (!there[f - start]) toSet.push_back(fitting[f]);
      }
      run.progress->Update();
    }
    tally.callsPlanned -= static_cast<long long>(remarkItems.size() - toSet.size());

    for (std::size_t n = 0; n < toSet.size(); ++n) {
      const std::size_t r = toSet[n];
      const std::size_t i = remarkItems[r];
      const TagReply reply =
          run.Send(&UpdateRemarkUrl, UpdateRemarkBody(newOpenIdOf(i), remarks[r]),
                   TagReplyReader::Kind::Done);
      if (context.Stopped()) return run.Stopped();
      if (StopsTheRun(reply.call)) return run.Stop(reply.call);
      if (reply.call.kind == Outcome::Converted) {
        {
          const std::lock_guard lock(tagsMutex_);
          tags_.MarkRemarkGiven(items[i].place);
        }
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
      } else {
        const std::string reason = run.Reason(reply.call);
        settle(i, &reason);
        tally.Advise(run.Advice(reply.call));
      }
      run.progress->Update();
    }
  }
  return run.Done();
}

void Workflows::ExportTagsAndRemarks() {
  if (window_.RowCount() < 1) {
    window_.ShowMessage(MessageText(kMessageNothingToExport));
    return;
  }
  // The message box runs its own loop, which may ask for a row's tags: no lock held meanwhile.
  if (TagsRead() == 0) {
    window_.ShowMessage(MessageText(kMessageNoTagsRead));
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
    window_.ShowStatus(MessageText(ExportFailedText(file)), StatusTone::Error);
    return;
  }
  window_.ShowStatus(MessageText(ExportDoneText(window_.RowCount(), file)));
}

std::size_t Workflows::TagsRead() const {
  const std::lock_guard lock(tagsMutex_);
  return tags_.Size();
}

bool Workflows::WithTags(std::string_view originalOpenId,
                         const std::function<void(const std::vector<std::string_view>& names,
                                                  const TagStore::Follower&)>& take) const {
  const std::lock_guard lock(tagsMutex_);
  const auto place = tags_.Find(originalOpenId);
  if (!place) return false;
  const TagStore::Follower follower = tags_.At(*place);
  std::vector<std::string_view> names;
  names.reserve(follower.tags.size());
  for (const TagStore::TagIndex tag : follower.tags) names.push_back(tags_.TagName(tag));
  take(names, follower);
  return true;
}

void Workflows::VisitTags(std::string_view originalOpenId,
                          const std::function<void(const std::vector<std::string_view>&,
                                                   std::string_view)>& visit) const {
  WithTags(originalOpenId,
           [&](const std::vector<std::string_view>& names, const TagStore::Follower& follower) {
             visit(names, follower.remark);
           });
}

std::string Workflows::TagTip(std::string_view originalOpenId) const {
  std::string tip;
  WithTags(originalOpenId,
           [&](const std::vector<std::string_view>& names, const TagStore::Follower& follower) {
             tip = TagTipText(names, follower.remark, follower.following);
           });
  return tip;
}

}  // namespace vendrel
