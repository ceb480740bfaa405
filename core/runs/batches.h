#pragma once

// The batching every run that asks the platform about many OPENIDs at once shares: a batch of
// distinct OPENIDs gathered from the list, the fallback that asks for each alone when one member
// sinks the whole call, the URL made again only when its address or token changed, and what the
// platform client did, for the run's tally. Nothing here knows which call a batch is for.

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/runs/platform_client.h"
#include "text/text.h"

namespace vendrel {

// Up to `capacity` distinct OPENIDs for one call, in the order they were added, each with the row
// it was taken from (-1 when the caller keeps no rows).
class OpenIdBatch {
 public:
  explicit OpenIdBatch(std::size_t capacity);
  OpenIdBatch(const OpenIdBatch&) = delete;
  OpenIdBatch& operator=(const OpenIdBatch&) = delete;

  // Empty again, for the next call.
  void Clear();
  bool Empty() const { return openIds_.empty(); }
  bool Full() const { return openIds_.size() >= capacity_; }
  std::size_t Size() const { return openIds_.size(); }
  bool Holds(std::string_view openId) const { return held_.contains(openId); }
  // Adds `openId` unless the batch holds it already or is full: false then.
  bool Add(Text openId, int row = -1);

  const std::vector<Text>& OpenIds() const { return openIds_; }
  const std::vector<int>& Rows() const { return rows_; }

 private:
  std::size_t capacity_;
  std::vector<Text> openIds_;  // reserved once: the views in held_ point into these texts
  std::vector<int> rows_;
  std::unordered_set<std::string_view> held_;
};

// One call's share of a batch: its members [first, first + count). `alone` when the batch is
// being asked for one member a call, after its whole call failed.
struct BatchPart {
  std::size_t first = 0;
  std::size_t count = 0;
  bool alone = false;
};

// A batch of `size` members asked for as one call, and for each member alone when one member can
// sink the whole call (a malformed OPENID, one not the account's):
//   send(part)         asks the platform for the part's members and returns the reply;
//   ends(reply, part)  whether the run ends after this call (停止, or what only the operator can
//                      mend), before anything of it is settled; it keeps what it wants to keep;
//   oneSinks(reply)    whether the reply is a whole-call failure that one member can cause;
//   settle(reply, part) takes the reply for the part's members, answered or failed.
// True when the batch was settled; false when the run ends.
template <typename Send, typename Ends, typename OneSinks, typename Settle>
bool AskBatchOrEachAlone(std::size_t size, Send&& send, Ends&& ends, OneSinks&& oneSinks,
                         Settle&& settle) {
  const BatchPart whole{0, size, false};
  {
    const auto& reply = send(whole);
    if (ends(reply, whole)) return false;
    if (size < 2 || !oneSinks(reply)) {
      settle(reply, whole);
      return true;
    }
  }
  for (std::size_t member = 0; member < size; ++member) {
    const BatchPart one{member, 1, true};
    const auto& reply = send(one);
    if (ends(reply, one)) return false;
    settle(reply, one);
  }
  return true;
}

// The members of `part` in a batch's list (its OPENIDs, its rows).
template <typename T>
std::span<const T> PartOf(const std::vector<T>& all, const BatchPart& part) {
  return std::span<const T>(all).subspan(part.first, part.count);
}

// A URL of the current address and token, made again only when either changed: a run sends
// thousands of requests to the same one.
class CachedUrl {
 public:
  using Make = Text (*)(std::string_view base, std::string_view token);
  explicit CachedUrl(Make make) : make_(make) {}
  const Text& operator()(std::string_view base, std::string_view token);

 private:
  Make make_;
  Text url_;
  Text base_, token_;  // what `url_` was made of
};

// What the client did for the run so far, in the tally its status line reads: the tokens it
// renewed and the address in use when it is not the first. Any tally with those two members.
template <typename Tally>
void NoteClientInTally(const PlatformClient& client, Tally& tally) {
  tally.tokenRenewals = client.Renewals();
  tally.address = client.FallbackNote();
}

}  // namespace vendrel
