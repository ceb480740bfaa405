#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "text/text.h"

namespace vendrel {

// The hash the routine below groups by.
inline std::size_t TextHash(std::string_view text) {
  return std::hash<std::string_view>()(text);
}

// Calls `repeat(places)` once for every text held at more than one place, with its places in
// order (the first is where it first occurs). `hashes[i]` is TextHash of the text at place i;
// `textOf(i)` gives that text, asked for only where hashes are equal. Found by sorting hashes: two
// small arrays where a hash set would allocate a node for each of a million OPENIDs.
void ForEachRepeatedText(std::span<const std::size_t> hashes,
                         const std::function<Text(std::size_t place)>& textOf,
                         const std::function<void(std::span<const std::size_t> places)>& repeat);

}  // namespace vendrel
