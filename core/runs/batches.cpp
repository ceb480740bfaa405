#include "core/runs/batches.h"

#include <utility>

namespace vendrel {

OpenIdBatch::OpenIdBatch(std::size_t capacity) : capacity_(capacity) {
  openIds_.reserve(capacity);
  rows_.reserve(capacity);
}

void OpenIdBatch::Clear() {
  openIds_.clear();
  rows_.clear();
  held_.clear();
}

bool OpenIdBatch::Add(Text openId, int row) {
  if (Full() || held_.contains(openId)) return false;
  openIds_.push_back(std::move(openId));
  rows_.push_back(row);
  held_.insert(openIds_.back());
  return true;
}

const Text& CachedUrl::operator()(std::string_view base, std::string_view token) {
  if (url_.empty() || token != token_ || base != base_) {
    base_ = Text(base);
    token_ = Text(token);
    url_ = make_(base, token);
  }
  return url_;
}

}  // namespace vendrel
