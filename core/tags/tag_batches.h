#pragma once

// The batches of the tag calls that send OPENIDs: how many each call takes, and a run's items gone
// through in order, their OPENIDs gathered `per` a call. Every tag call that sends a list of
// OPENIDs builds its batches here; TagRun::SendBatch sends one.

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/text.h"

namespace vendrel {

// The most OPENIDs each call takes.
inline constexpr std::size_t kReadBatch = 100;      // user/info/batchget
inline constexpr std::size_t kTagBatch = 50;        // tags/members/batchtagging
inline constexpr std::size_t kBlacklistBatch = 20;  // tags/members/batchblacklist

// Calls for `items` sent `per` a call.
inline long long CallsFor(std::size_t items, std::size_t per) {
  return static_cast<long long>((items + per - 1) / per);
}

class OpenIdBatches {
 public:
  // `distinct`: an OPENID the batch holds already is left out.
  enum class Distinct { No, Yes };
  OpenIdBatches(std::size_t items, std::size_t per, Distinct distinct = Distinct::No)
      : items_(items), per_(per), distinct_(distinct == Distinct::Yes) {}

  // Fills the next batch from the items not yet gone through, until it holds `per` OPENIDs:
  // `openIdOf(item)` gives the item's OPENID, or nothing to leave the item out. False once every
  // item has been gone through.
  template <typename OpenIdOf>
  bool Next(OpenIdOf&& openIdOf) {
    openIds_.clear();
    openIds_.reserve(per_);  // the views in inBatch_ point into these texts
    itemOf_.clear();
    inBatch_.clear();
    const std::size_t first = next_;
    while (next_ < items_ && openIds_.size() < per_) {
      const std::size_t item = next_++;
      std::optional<Text> openId = openIdOf(item);
      if (!openId || (distinct_ && inBatch_.contains(*openId))) continue;
      openIds_.push_back(std::move(*openId));
      itemOf_.push_back(item);
      if (distinct_) inBatch_.insert(openIds_.back());
    }
    goneThrough_ = next_ - first;
    return goneThrough_ > 0;
  }

  const std::vector<Text>& OpenIds() const { return openIds_; }
  // The item each OPENID of the batch was taken from.
  std::size_t ItemOf(std::size_t k) const { return itemOf_[k]; }
  // The items the batch went through, those left out among them.
  std::size_t GoneThrough() const { return goneThrough_; }

 private:
  const std::size_t items_;
  const std::size_t per_;
  const bool distinct_;
  std::size_t next_ = 0;
  std::size_t goneThrough_ = 0;
  std::vector<Text> openIds_;
  std::vector<std::size_t> itemOf_;
  std::unordered_set<std::string_view> inBatch_;
};

}  // namespace vendrel
