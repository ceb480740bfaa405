#pragma once

// The lists that later ones replaced, kept in the work folder's earlier/ and shown in the
// earlier-lists dialog, and why pruning leaves each where it is (WorkFile, earlier_lists.cpp).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vendrel {

// Why pruning leaves an earlier list where it is.
enum class EarlierKept {
  Newest,      // among the newest exported lists, or replaced within the days kept
  Unexported,  // it holds new OPENIDs no export of all data saved: never pruned
  Tags,        // a follower's tags and remarks were read, and a restore may still need its new
               // OPENID: never pruned
  Damaged,     // records of it could not be read: the file as it was, never pruned
  Unreadable,  // not a list this Vendrel reads: never opened or pruned
};

// A list that a later one replaced, as the earlier-lists dialog shows it.
struct EarlierList {
  std::filesystem::path file;
  bool readable = true;  // false: kept, never opened or pruned (e.g. from a later Vendrel)
  EarlierKept kept = EarlierKept::Newest;
  long long lostRecords = 0;  // records that could not be read
  std::size_t lostBytes = 0;
  std::chrono::system_clock::time_point created;   // the list's time
  std::chrono::system_clock::time_point replaced;  // when a later list took its place
  long long rows = 0;
  long long newOpenIds = 0;
  bool unexported = false;  // as WorkFileContent
  bool exported = false;
  std::uintmax_t fileBytes = 0;
};

}  // namespace vendrel
