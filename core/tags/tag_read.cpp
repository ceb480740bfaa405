#include "core/tags/tag_read.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/platform/errcodes.h"
#include "core/storage/work_file.h"
#include "core/tags/tag_batches.h"
#include "core/texts/tag_texts.h"
#include "core/texts/work_file_texts.h"

namespace vendrel {
namespace {

using errcodes::StopsTheTagRead;

class TagRead {
 public:
  TagRead(RunContext& context, const TagRunInputs& inputs)
      : run_(context, inputs, EditBox::OriginalToken, false), in_(inputs) {}

  TagRunResult Run();

 private:
  // A fresh read of the tag list, at most once a batch: whether it was made, and how it failed.
  struct Reread {
    bool made = false;
    std::optional<CallOutcome> failed;
  };

  // The rows whose follower was never read, in order; whether the blacklist is still to read.
  void FindPending();
  // The blacklist first, a list of its own, paged as the follower list is; each page kept at once.
  // The run's end when it ends there.
  std::optional<TagRunResult> ReadBlacklist();
  // The account's tags by id, each carried by its name whatever its id but the star group's. A
  // follower may name one created after this was read: then it is read again, once a batch.
  std::optional<CallOutcome> ReadAccountTags();
  // Without the names nothing can be kept by name: the run cannot go on.
  TagRunResult FailEveryRow(const CallOutcome& failed);
  // The followers, a batch a call; a follower on several rows is asked once.
  TagRunResult ReadFollowers();
  // Keeps what the reply says of the batch's followers, in the store and on disk; the rows it
  // leaves out fail, and stay unread for the next run.
  void Keep(std::span<const Text> batch, const TagReply& reply);
  // One follower of the reply, or its row failed.
  void KeepOne(const Text& openId, const FollowerTagInfo& info, Reread& reread);
  // Whether every tag id the follower names is known, once the tag list has been read again
  // when it names one not known yet; false when that read failed (the row failed with it).
  bool TagIdsKnown(const Text& openId, const FollowerTagInfo& info, Reread& reread);
  // The follower's tags in the store's table, each once; `unnamed` when an id has no name.
  std::vector<TagStore::TagIndex> TagsOf(const FollowerTagInfo& info, bool& unnamed) const;
  // Into the store, and into the record for the disk. Under the store's lock.
  void Put(const Text& openId, const FollowerTagInfo& info,
           const std::vector<TagStore::TagIndex>& tags);

  TagRun run_;
  const TagRunInputs& in_;
  std::vector<int> pending_;
  bool blacklistDue_ = false;
  std::unordered_map<long long, TagStore::TagIndex> tagOfId_;
  bool tableFull_ = false;
  // The batch's followers for the disk.
  std::vector<FollowerTags> onDisk_;
  // The store's tags, for onDisk_'s views: a deque, so that a tag added keeps the others in place.
  std::deque<std::pair<std::string, TagKind>> table_;
  // Ids that a fresh read of the tag list did not name either: no reading again for them.
  std::unordered_set<long long> unknownIds_;
};

TagRunResult TagRead::Run() {
  FindPending();
  TagTally& tally = run_.Tally();
  tally.rowsToDo = static_cast<long long>(pending_.size());
  tally.callsPlanned = CallsFor(pending_.size(), kReadBatch) + 1 + (blacklistDue_ ? 1 : 0);
  run_.StartProgress();
  if (pending_.empty() && !blacklistDue_) return run_.Done();

  if (blacklistDue_) {
    if (auto ended = ReadBlacklist()) return *ended;
  }
  if (pending_.empty()) return run_.Done();

  if (const auto failed = ReadAccountTags()) {
    if (run_.StopAsked()) return run_.Stopped();
    if (StopsTheTagRead(*failed)) return run_.Stop(*failed);
    return FailEveryRow(*failed);
  }
  return ReadFollowers();
}

void TagRead::FindPending() {
  int row = 0;
  run_.Window().VisitRows([&](std::string_view original, std::string_view) {
    if (!original.empty()) {
      const std::lock_guard lock(in_.storeMutex);
      if (!in_.store.Find(original)) pending_.push_back(row);
    }
    ++row;
  });
  const std::lock_guard lock(in_.storeMutex);
  blacklistDue_ = !in_.store.BlacklistWhole();
}

std::optional<TagRunResult> TagRead::ReadBlacklist() {
  TagTally& tally = run_.Tally();
  const auto page = run_.ReadBlacklist([&](const std::vector<Text>& openIds, bool last) {
    std::vector<std::string_view> views(openIds.begin(), openIds.end());
    const BlacklistPage kept{views, last};
    {
      const std::lock_guard lock(in_.storeMutex);
      in_.store.PutBlacklist(kept);
      tally.blacklistKnown = static_cast<long long>(in_.store.BlacklistSize());
    }
    if (in_.work && !in_.work->AppendBlacklist(kept)) tally.Advise(UnsavedAdvice(false, true));
    tally.blacklistRead += static_cast<long long>(openIds.size());
  });
  if (run_.StopAsked()) return run_.Stopped();
  if (page) {
    if (StopsTheTagRead(*page)) return run_.Stop(*page);
    tally.blacklistFailure = run_.Reason(*page);
    tally.Advise(run_.Advice(*page));
  }
  return std::nullopt;
}

std::optional<CallOutcome> TagRead::ReadAccountTags() {
  const TagReply reply = run_.Send(&TagsGetUrl, {}, TagReplyReader::Kind::Tags);
  if (reply.call.kind != Outcome::Succeeded) return reply.call;
  const std::lock_guard lock(in_.storeMutex);
  for (const AccountTag& tag : reply.tags) {
    const TagKind kind = tag.id == kStarTagId ? TagKind::Star : TagKind::Own;
    if (const auto index = in_.store.Tag(tag.name, kind)) {
      tagOfId_[tag.id] = *index;
    } else {
      tableFull_ = true;
    }
  }
  // The star group, also when the reply leaves it out.
  if (!tagOfId_.contains(kStarTagId)) {
    if (const auto index = in_.store.Tag(kStarTagName, TagKind::Star)) {
      tagOfId_[kStarTagId] = *index;
    }
  }
  return std::nullopt;
}

TagRunResult TagRead::FailEveryRow(const CallOutcome& failed) {
  TagTally& tally = run_.Tally();
  const std::string reason = run_.Reason(failed);
  for (const int row : pending_) {
    tally.Fail(reason, run_.Window().CellText(row, ColumnOriginalOpenId));
  }
  tally.rowsDone = tally.rowsToDo;
  tally.Advise(run_.Advice(failed));
  return run_.Done();
}

TagRunResult TagRead::ReadFollowers() {
  TagTally& tally = run_.Tally();
  OpenIdBatches batches(pending_.size(), kReadBatch, OpenIdBatches::Distinct::Yes);
  const auto unread = [&](std::size_t item) -> std::optional<Text> {
    Text original = run_.Window().CellText(pending_[item], ColumnOriginalOpenId);
    const std::lock_guard lock(in_.storeMutex);
    if (in_.store.Find(original)) return std::nullopt;  // an earlier row of the same follower
    return original;
  };
  long long rows = 0;    // the rows the batch settles, repeats of its OPENIDs among them
  bool settled = false;  // they were counted with the whole batch's reply
  BatchCall call;
  call.send = [&](const std::vector<Text>& openIds) {
    return run_.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(openIds),
                     TagReplyReader::Kind::Followers);
  };
  call.took = [&](std::size_t first, std::size_t count, const TagReply& reply) {
    Keep(std::span(batches.OpenIds()).subspan(first, count), reply);
    if (count < batches.OpenIds().size()) return;
    tally.rowsDone += rows;
    settled = true;
  };
  call.failed = [&](std::size_t first, std::size_t count, const std::string& reason) {
    for (std::size_t k = first; k < first + count; ++k) tally.Fail(reason, batches.OpenIds()[k]);
  };
  call.stops = &StopsTheTagRead;
  call.takeWhenStopped = true;  // an answer that came as 停止 did is kept: asking again costs quota
  while (batches.Next(unread)) {
    rows = static_cast<long long>(batches.GoneThrough());
    settled = false;
    if (batches.OpenIds().empty()) {
      tally.rowsDone += rows;
      continue;
    }
    if (auto ended = run_.SendBatch(batches.OpenIds(), call)) return *ended;
    if (!settled) tally.rowsDone += rows;
    run_.UpdateProgress();
  }
  if (tableFull_) tally.Advise(std::string(kTagTableFullAdvice));
  return run_.Done();
}

void TagRead::Keep(std::span<const Text> batch, const TagReply& reply) {
  Reread reread;
  onDisk_.clear();
  std::unordered_map<std::string_view, const FollowerTagInfo*> byOpenId;
  for (const FollowerTagInfo& info : reply.followers) byOpenId.emplace(info.openId, &info);
  for (const Text& openId : batch) {
    const auto it = byOpenId.find(openId);
    if (it == byOpenId.end()) {
      run_.Tally().Fail(std::string(kNoReplyForRowReason), openId);
      continue;
    }
    KeepOne(openId, *it->second, reread);
  }
  // Tags that could not be written stay in memory: the work file says so and writes them all
  // once the disk takes them.
  if (in_.work && !in_.work->AppendTags(onDisk_)) {
    run_.Tally().Advise(UnsavedAdvice(false, true));
  }
}

void TagRead::KeepOne(const Text& openId, const FollowerTagInfo& info, Reread& reread) {
  TagTally& tally = run_.Tally();
  if (!info.refused.empty()) {
    tally.Fail(info.refused, openId);
    return;
  }
  if (!TagIdsKnown(openId, info, reread)) return;
  bool unnamed = false;
  std::vector<TagStore::TagIndex> tags = TagsOf(info, unnamed);
  if (!info.following) {
    tags.clear();
    unnamed = false;
  } else if (unnamed && tableFull_) {
    // A tag the table could not take: kept without it, the follower would lose it for good.
    tally.Fail(std::string(kTagTableFullReason), openId);
    return;
  }
  tally.notFollowing += !info.following;
  tally.withTags += !tags.empty();
  tally.withRemark += info.following && !info.remark.empty();
  tally.withUnionId += !info.unionId.empty();
  tally.unnamedTags += unnamed;
  const std::lock_guard lock(in_.storeMutex);
  Put(openId, info, tags);
}

bool TagRead::TagIdsKnown(const Text& openId, const FollowerTagInfo& info, Reread& reread) {
  const auto unknown = [&](long long id) {
    return !tagOfId_.contains(id) && !unknownIds_.contains(id);
  };
  if (!info.following || std::none_of(info.tagIds.begin(), info.tagIds.end(), unknown)) {
    return true;
  }
  if (!reread.made) {
    reread.made = true;
    reread.failed = ReadAccountTags();
    if (!reread.failed) {
      for (const long long id : info.tagIds) {
        if (!tagOfId_.contains(id)) unknownIds_.insert(id);
      }
    }
  }
  if (!reread.failed) return true;
  // Kept without the tag it names, the follower would count as read for good.
  TagTally& tally = run_.Tally();
  tally.Fail(TagListRereadFailedReason(run_.Reason(*reread.failed)), openId);
  tally.Advise(run_.Advice(*reread.failed));
  return false;
}

std::vector<TagStore::TagIndex> TagRead::TagsOf(const FollowerTagInfo& info, bool& unnamed) const {
  std::vector<TagStore::TagIndex> tags;
  for (const long long id : info.tagIds) {
    const auto found = tagOfId_.find(id);
    if (found == tagOfId_.end()) {
      unnamed = true;
    } else if (std::find(tags.begin(), tags.end(), found->second) == tags.end()) {
      tags.push_back(found->second);
    }
  }
  return tags;
}

void TagRead::Put(const Text& openId, const FollowerTagInfo& info,
                  const std::vector<TagStore::TagIndex>& tags) {
  TagStore& store = in_.store;
  store.Put(openId, info.following, tags, info.following ? info.remark : std::string(),
            info.unionId);
  FollowerTags& kept = onDisk_.emplace_back();
  kept.openId = openId;
  kept.following = info.following;
  kept.unionId = info.unionId;
  if (info.following) kept.remark = info.remark;
  for (const TagStore::TagIndex tag : tags) {
    while (table_.size() < store.TagCount()) {
      const auto next = static_cast<TagStore::TagIndex>(table_.size());
      table_.emplace_back(store.TagName(next), store.KindOf(next));
    }
    kept.tags.emplace_back(table_[tag].first, table_[tag].second);
  }
}

}  // namespace

TagRunResult ReadTags(RunContext& context, const TagRunInputs& inputs) {
  return TagRead(context, inputs).Run();
}

}  // namespace vendrel
