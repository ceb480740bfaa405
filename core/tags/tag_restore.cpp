#include "core/tags/tag_restore.h"

#include <algorithm>
#include <functional>
#include <optional>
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

using errcodes::StopsTheRun;

const std::string kRemarkTooLongReason(kRemarkTooLongText);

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

class TagRestore {
 public:
  TagRestore(RunContext& context, const TagRunInputs& inputs)
      : run_(context, inputs, EditBox::NewToken, true), in_(inputs) {}

  TagRunResult Run();

 private:
  // An item and, for a tag, the place of the tag among the item's tags.
  using Member = std::pair<std::size_t, std::size_t>;
  // The rows gone through so far: the followers (by place) and the blacklisted without a place.
  struct Seen {
    std::vector<bool> places;
    std::unordered_set<Text> blacklisted;
  };

  // The followers with a new OPENID and something not yet given, in row order, each once; for
  // each tag of the table the followers that still need it; those to put on the blacklist; those
  // whose remark is due. Then the table's names, and the calls planned.
  void FindItems();
  // One row, under the store's lock.
  void AddRow(int row, std::string_view original, Seen& seen);
  // What the follower still needs of its tags and remark, counted in `item`.
  void AddNeeds(const TagStore::Follower& follower, RestoreItem& item);
  void PlanCalls();
  // The steps in order, once the calls are planned.
  TagRunResult Steps();

  // One unit of an item settled: given, or failed for `reason`.
  void Settle(std::size_t i, const std::string* reason);
  Text NewOpenIdOf(std::size_t i);
  // What was given since the last call, kept on disk so that a later session sends it no more:
  // after each call the platform took, and whatever way the run ends.
  void KeepGiven();
  // Sends `members` `per` a call: given(member) for each the call took; a call that one
  // follower sinks is asked again one follower a call. The run's end when it ends there.
  std::optional<TagRunResult> SendAll(const std::vector<Member>& members, std::size_t per,
                                      const std::function<TagReply(const std::vector<Text>&)>& send,
                                      const std::function<void(const Member&)>& given);

  // The new account's tags by name: any but the star group.
  std::optional<CallOutcome> ReadAccountTags();
  // Read before any tag is given; when that fails, the blacklist and remarks need no tag ids:
  // only the tags fail.
  std::optional<TagRunResult> ReadTagsFirst();
  // Each tag: made when the new account lacks it, then given to its followers.
  std::optional<TagRunResult> GiveTag(std::size_t t);
  // The tag's id on the new account into `tagId`, made when it lacks it; 0 when it could not be
  // made (its followers failed).
  std::optional<TagRunResult> FindOrMakeTag(std::size_t t, long long& tagId);
  // The blacklist: those the new account holds already are read back and not sent again.
  std::optional<TagRunResult> GiveBlacklist();
  void BlacklistGiven(std::size_t i);
  // Remarks: those the new account holds already are read back and not sent again; one the
  // platform cannot take (30 bytes or more) fails its row without a request, once.
  std::optional<TagRunResult> GiveRemarks();
  // The remarks read back, a batch a call; those still to set into toSet_ (places in
  // remarkItems_).
  std::optional<TagRunResult> ReadRemarksBack();
  std::optional<TagRunResult> SetRemarks();
  void RemarkGiven(std::size_t i);
  void RemarkRefused(std::size_t i, const std::string& reason);

  TagRun run_;
  const TagRunInputs& in_;
  std::vector<RestoreItem> items_;
  std::vector<std::vector<Member>> needing_;  // by tag of the table
  std::vector<std::size_t> blacklistItems_;
  std::vector<std::size_t> remarkItems_;
  std::vector<std::string> names_;  // the table's tag names
  bool tagsDue_ = false;
  std::vector<std::size_t> givenSince_;
  std::unordered_map<std::string, long long> idOfName_;
  std::vector<std::string> remarks_;  // of remarkItems_
  std::vector<std::size_t> toSet_;
};

TagRunResult TagRestore::Run() {
  FindItems();
  run_.Tally().rowsToDo = static_cast<long long>(items_.size());
  if (items_.empty()) return run_.Done();
  PlanCalls();
  run_.StartProgress();
  struct KeepAtEnd {
    TagRestore& restore;
    ~KeepAtEnd() { restore.KeepGiven(); }
  } keepAtEnd{*this};
  return Steps();
}

TagRunResult TagRestore::Steps() {
  if (auto ended = ReadTagsFirst()) return *ended;
  for (std::size_t t = 0; t < needing_.size(); ++t) {
    if (auto ended = GiveTag(t)) return *ended;
  }
  if (auto ended = GiveBlacklist()) return *ended;
  if (auto ended = GiveRemarks()) return *ended;
  return run_.Done();
}

void TagRestore::FindItems() {
  Seen seen;
  int row = 0;
  run_.Window().VisitRows([&](std::string_view original, std::string_view newOpenId) {
    const int thisRow = row++;
    if (original.empty() || newOpenId.empty()) return;
    const std::lock_guard lock(in_.storeMutex);
    AddRow(thisRow, original, seen);
  });
  tagsDue_ = std::any_of(needing_.begin(), needing_.end(),
                         [](const auto& members) { return !members.empty(); });
  if (items_.empty()) return;
  const std::lock_guard lock(in_.storeMutex);
  for (std::size_t t = 0; t < in_.store.TagCount(); ++t) {
    names_.emplace_back(in_.store.TagName(static_cast<TagStore::TagIndex>(t)));
  }
}

void TagRestore::AddRow(int row, std::string_view original, Seen& seen) {
  const TagStore& store = in_.store;
  const auto place = store.Find(original);
  const bool blacklist = store.Blacklisted(original) && !store.BlacklistGiven(original);
  if (!place && !blacklist) return;
  if (!place && !seen.blacklisted.emplace(original).second) return;
  if (seen.places.size() < store.Size()) seen.places.resize(store.Size(), false);
  if (needing_.size() < store.TagCount()) needing_.resize(store.TagCount());
  if (place) {
    if (seen.places[*place]) return;
    seen.places[*place] = true;
  }
  RestoreItem item{place.value_or(kNoPlace), row, 0, false, false};
  if (blacklist) {
    blacklistItems_.push_back(items_.size());
    ++item.unitsLeft;
  }
  const TagStore::Follower follower = place ? store.At(*place) : TagStore::Follower{};
  if (follower.following) AddNeeds(follower, item);
  if (item.unitsLeft > 0) items_.push_back(item);
}

void TagRestore::AddNeeds(const TagStore::Follower& follower, RestoreItem& item) {
  TagTally& tally = run_.Tally();
  for (std::size_t k = 0; k < follower.tags.size(); ++k) {
    const TagStore::TagIndex entry = follower.tags[k];
    if (in_.store.KindOf(entry) == TagKind::Star) {
      ++tally.starredLeftOut;
      continue;
    }
    if (TagStore::Given(entry)) continue;
    needing_[TagStore::Plain(entry)].emplace_back(items_.size(), k);
    ++item.unitsLeft;
  }
  if (follower.remarkRefused) {
    ++tally.remarksLeftOut;  // failed its row once already: not sent, not counted again
  } else if (!follower.remark.empty() && !follower.remarkGiven) {
    remarkItems_.push_back(items_.size());
    ++item.unitsLeft;
  }
}

void TagRestore::PlanCalls() {
  TagTally& tally = run_.Tally();
  tally.callsPlanned = (tagsDue_ ? 1 : 0) + CallsFor(remarkItems_.size(), kReadBatch) +
                       static_cast<long long>(remarkItems_.size());
  if (!blacklistItems_.empty())
    tally.callsPlanned += 1 + CallsFor(blacklistItems_.size(), kBlacklistBatch);
  for (const auto& members : needing_) {
    if (!members.empty()) tally.callsPlanned += 1 + CallsFor(members.size(), kTagBatch);
  }
}

void TagRestore::Settle(std::size_t i, const std::string* reason) {
  RestoreItem& item = items_[i];
  TagTally& tally = run_.Tally();
  if (reason != nullptr && !item.failed) {
    item.failed = true;
    tally.Fail(*reason, run_.Window().CellText(item.row, ColumnOriginalOpenId));
  }
  if (--item.unitsLeft == 0) ++tally.rowsDone;
}

Text TagRestore::NewOpenIdOf(std::size_t i) {
  return run_.Window().CellText(items_[i].row, ColumnNewOpenId);
}

void TagRestore::KeepGiven() {
  std::vector<Text> originals;
  originals.reserve(givenSince_.size());
  for (const std::size_t i : givenSince_) {
    originals.push_back(run_.Window().CellText(items_[i].row, ColumnOriginalOpenId));
  }
  givenSince_.clear();
  if (originals.empty() || !in_.work) return;
  const std::lock_guard lock(in_.storeMutex);
  std::vector<GivenMarks> marks;
  marks.reserve(originals.size());
  for (const Text& original : originals) {
    GivenMarks given = in_.store.GivenOf(original);
    if (!given.openId.empty() && !given.Empty()) marks.push_back(std::move(given));
  }
  if (!in_.work->AppendGiven(marks)) run_.Tally().Advise(UnsavedAdvice(false, true));
}

std::optional<TagRunResult> TagRestore::SendAll(
    const std::vector<Member>& members, std::size_t per,
    const std::function<TagReply(const std::vector<Text>&)>& send,
    const std::function<void(const Member&)>& given) {
  OpenIdBatches batches(members.size(), per);
  BatchCall call;
  call.send = send;
  call.took = [&](std::size_t first, std::size_t count, const TagReply&) {
    for (std::size_t k = first; k < first + count; ++k) given(members[batches.ItemOf(k)]);
  };
  call.failed = [&](std::size_t first, std::size_t count, const std::string& reason) {
    for (std::size_t k = first; k < first + count; ++k) {
      Settle(members[batches.ItemOf(k)].first, &reason);
    }
  };
  const auto openIdOf = [&](std::size_t m) -> std::optional<Text> {
    return NewOpenIdOf(members[m].first);
  };
  while (batches.Next(openIdOf)) {
    if (auto ended = run_.SendBatch(batches.OpenIds(), call)) return ended;
    KeepGiven();
    run_.UpdateProgress();
  }
  return std::nullopt;
}

std::optional<CallOutcome> TagRestore::ReadAccountTags() {
  const TagReply reply = run_.Send(&TagsGetUrl, {}, TagReplyReader::Kind::Tags);
  if (reply.call.kind != Outcome::Succeeded) return reply.call;
  for (const AccountTag& tag : reply.tags) {
    if (tag.id != kStarTagId) idOfName_[tag.name] = tag.id;
  }
  return std::nullopt;
}

std::optional<TagRunResult> TagRestore::ReadTagsFirst() {
  if (!tagsDue_) return std::nullopt;  // nothing to ask for
  const auto failed = ReadAccountTags();
  if (!failed) return std::nullopt;
  if (run_.StopAsked()) return run_.Stopped();
  if (StopsTheRun(*failed)) return run_.Stop(*failed);
  const std::string reason = run_.Reason(*failed);
  for (auto& members : needing_) {
    for (const auto& [i, k] : members) Settle(i, &reason);
    members.clear();
  }
  run_.Tally().Advise(run_.Advice(*failed));
  return std::nullopt;
}

std::optional<TagRunResult> TagRestore::GiveTag(std::size_t t) {
  const std::vector<Member>& members = needing_[t];
  if (members.empty()) return std::nullopt;
  long long tagId = 0;
  if (auto ended = FindOrMakeTag(t, tagId)) return ended;
  if (tagId == 0) return std::nullopt;
  TagTally& tally = run_.Tally();
  return SendAll(
      members, kTagBatch,
      [&](const std::vector<Text>& openIds) {
        return run_.Send(&BatchTaggingUrl, BatchTaggingBody(openIds, tagId),
                         TagReplyReader::Kind::Done);
      },
      [&](const Member& member) {
        const auto [i, k] = member;
        {
          const std::lock_guard lock(in_.storeMutex);
          in_.store.MarkTagGiven(items_[i].place, k);
        }
        givenSince_.push_back(i);
        if (!std::exchange(items_[i].tagged, true)) ++tally.followersTagged;
        Settle(i, nullptr);
      });
}

std::optional<TagRunResult> TagRestore::FindOrMakeTag(std::size_t t, long long& tagId) {
  TagTally& tally = run_.Tally();
  const auto known = idOfName_.find(names_[t]);
  if (known != idOfName_.end()) {
    tagId = known->second;
    ++tally.tagsFound;
    return std::nullopt;
  }
  const TagReply made =
      run_.Send(&TagsCreateUrl, TagsCreateBody(names_[t]), TagReplyReader::Kind::Created);
  if (run_.StopAsked()) return run_.Stopped();
  if (StopsTheRun(made.call)) return run_.Stop(made.call);
  if (made.call.kind == Outcome::Succeeded && !made.tags.empty()) {
    tagId = made.tags.front().id;
    idOfName_[names_[t]] = tagId;
    ++tally.tagsCreated;
  } else if (made.call.errcode == errcodes::kTagNameExists) {
    // Made meanwhile (another run, the operator): take the existing one.
    if (!ReadAccountTags()) {
      const auto found = idOfName_.find(names_[t]);
      if (found != idOfName_.end()) {
        tagId = found->second;
        ++tally.tagsFound;
      }
    }
  }
  if (tagId == 0) {
    const std::string reason = TagNotMadeReason(run_.Reason(made.call), names_[t]);
    for (const auto& [i, k] : needing_[t]) Settle(i, &reason);
    tally.Advise(run_.Advice(made.call));
    run_.UpdateProgress();
  }
  return std::nullopt;
}

std::optional<TagRunResult> TagRestore::GiveBlacklist() {
  if (blacklistItems_.empty()) return std::nullopt;
  std::unordered_set<Text> there;
  const auto failed = run_.ReadBlacklist([&](const std::vector<Text>& openIds, bool) {
    there.insert(openIds.begin(), openIds.end());
  });
  if (run_.StopAsked()) return run_.Stopped();
  if (failed && StopsTheRun(*failed)) return run_.Stop(*failed);
  // A failed read-back costs nothing but the check: every one is sent.
  TagTally& tally = run_.Tally();
  std::vector<Member> toSend;
  for (const std::size_t i : blacklistItems_) {
    if (there.contains(NewOpenIdOf(i))) {
      ++tally.blacklistThere;
      BlacklistGiven(i);
    } else {
      toSend.emplace_back(i, 0);
    }
  }
  return SendAll(
      toSend, kBlacklistBatch,
      [&](const std::vector<Text>& openIds) {
        return run_.Send(&BatchBlacklistUrl, BatchBlacklistBody(openIds),
                         TagReplyReader::Kind::Done);
      },
      [&](const Member& member) {
        ++tally.blacklisted;
        BlacklistGiven(member.first);
      });
}

void TagRestore::BlacklistGiven(std::size_t i) {
  {
    const std::lock_guard lock(in_.storeMutex);
    in_.store.MarkBlacklistGiven(run_.Window().CellText(items_[i].row, ColumnOriginalOpenId));
  }
  givenSince_.push_back(i);
  Settle(i, nullptr);
}

std::optional<TagRunResult> TagRestore::GiveRemarks() {
  {
    const std::lock_guard lock(in_.storeMutex);
    for (const std::size_t i : remarkItems_) {
      remarks_.emplace_back(in_.store.At(items_[i].place).remark);
    }
  }
  if (auto ended = ReadRemarksBack()) return ended;
  TagTally& tally = run_.Tally();
  if (tally.remarksTooLong > 0) tally.Advise(std::string(kRemarkTooLongAdvice));
  tally.callsPlanned -= static_cast<long long>(remarkItems_.size() - toSet_.size());
  return SetRemarks();
}

std::optional<TagRunResult> TagRestore::ReadRemarksBack() {
  TagTally& tally = run_.Tally();
  OpenIdBatches batches(remarkItems_.size(), kReadBatch);
  const auto openIdOf = [&](std::size_t r) -> std::optional<Text> {
    return NewOpenIdOf(remarkItems_[r]);
  };
  while (batches.Next(openIdOf)) {
    const std::vector<Text>& openIds = batches.OpenIds();
    std::unordered_map<std::string_view, std::size_t> byOpenId;  // the place in the batch
    for (std::size_t k = 0; k < openIds.size(); ++k) byOpenId.emplace(openIds[k], k);
    const TagReply reply = run_.Send(&UserInfoBatchGetUrl, UserInfoBatchGetBody(openIds),
                                     TagReplyReader::Kind::Followers);
    if (run_.StopAsked()) return run_.Stopped();
    if (StopsTheRun(reply.call)) return run_.Stop(reply.call);
    // A failed read-back costs nothing but the check: every remark of the batch is sent.
    std::vector<bool> there(openIds.size(), false);
    for (const FollowerTagInfo& info : reply.followers) {
      const auto it = byOpenId.find(info.openId);
      if (it == byOpenId.end() || there[it->second]) continue;
      const std::size_t r = batches.ItemOf(it->second);
      if (info.remark != remarks_[r]) continue;
      there[it->second] = true;
      ++tally.remarksThere;
      RemarkGiven(remarkItems_[r]);
    }
    for (std::size_t k = 0; k < openIds.size(); ++k) {
      if (there[k]) continue;
      const std::size_t r = batches.ItemOf(k);
      if (RemarkFits(remarks_[r])) {
        toSet_.push_back(r);
      } else {
        ++tally.remarksTooLong;
        RemarkRefused(remarkItems_[r], kRemarkTooLongReason);
      }
    }
    KeepGiven();
    run_.UpdateProgress();
  }
  return std::nullopt;
}

std::optional<TagRunResult> TagRestore::SetRemarks() {
  TagTally& tally = run_.Tally();
  for (std::size_t n = 0; n < toSet_.size(); ++n) {
    const std::size_t r = toSet_[n];
    const std::size_t i = remarkItems_[r];
    const TagReply reply =
        run_.Send(&UpdateRemarkUrl, UpdateRemarkBody(NewOpenIdOf(i), remarks_[r]),
                  TagReplyReader::Kind::Done);
    if (run_.StopAsked()) return run_.Stopped();
    if (StopsTheRun(reply.call)) return run_.Stop(reply.call);
    if (reply.call.kind == Outcome::Succeeded) {
      ++tally.remarksSet;
      RemarkGiven(i);
    } else if (errcodes::SetsNoRemark(reply.call)) {
      // None of the rest can be set either.
      const std::string reason = run_.Reason(reply.call);
      for (std::size_t rest = n; rest < toSet_.size(); ++rest) {
        Settle(remarkItems_[toSet_[rest]], &reason);
      }
      tally.Advise(run_.Advice(reply.call));
      break;
    } else if (errcodes::RefusesTheRemark(reply.call)) {
      // The platform's own rule, whatever it holds beside the length: not sent again.
      RemarkRefused(i, run_.Reason(reply.call));
      tally.Advise(run_.Advice(reply.call));
    } else {
      const std::string reason = run_.Reason(reply.call);
      Settle(i, &reason);
      tally.Advise(run_.Advice(reply.call));
    }
    KeepGiven();
    run_.UpdateProgress();
  }
  return std::nullopt;
}

void TagRestore::RemarkGiven(std::size_t i) {
  {
    const std::lock_guard lock(in_.storeMutex);
    in_.store.MarkRemarkGiven(items_[i].place);
  }
  givenSince_.push_back(i);
  Settle(i, nullptr);
}

void TagRestore::RemarkRefused(std::size_t i, const std::string& reason) {
  {
    const std::lock_guard lock(in_.storeMutex);
    in_.store.MarkRemarkRefused(items_[i].place);
  }
  givenSince_.push_back(i);
  Settle(i, &reason);
}

}  // namespace

TagRunResult RestoreTags(RunContext& context, const TagRunInputs& inputs) {
  return TagRestore(context, inputs).Run();
}

}  // namespace vendrel
