#include "core/list/repeated_texts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vendrel {

void ForEachRepeatedText(std::span<const std::size_t> hashes,
                         const std::function<Text(std::size_t place)>& textOf,
                         const std::function<void(std::span<const std::size_t> places)>& repeat) {
  std::vector<std::pair<std::size_t, std::size_t>> byHash;  // hash, place
  byHash.reserve(hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) byHash.emplace_back(hashes[i], i);
  std::sort(byHash.begin(), byHash.end());
  std::vector<Text> texts;
  std::vector<std::size_t> same;
  std::vector<bool> taken;
  for (std::size_t first = 0; first < byHash.size();) {
    std::size_t end = first + 1;
    while (end < byHash.size() && byHash[end].first == byHash[first].first) ++end;
    // Equal hashes, in order: split them by their texts (a collision is two texts).
    if (end - first > 1) {
      texts.clear();
      for (std::size_t i = first; i < end; ++i) texts.push_back(textOf(byHash[i].second));
      taken.assign(end - first, false);
      for (std::size_t i = 0; i < end - first; ++i) {
        if (taken[i]) continue;
        same.assign(1, byHash[first + i].second);
        for (std::size_t j = i + 1; j < end - first; ++j) {
          if (!taken[j] && texts[j] == texts[i]) {
            taken[j] = true;
            same.push_back(byHash[first + j].second);
          }
        }
        if (same.size() > 1) repeat(same);
      }
    }
    first = end;
  }
}

}  // namespace vendrel
