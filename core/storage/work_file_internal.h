#pragma once

// What the files of class WorkFile (work_file_*.cpp, work_folder.cpp, earlier_lists.cpp) share and
// nobody else sees: the names in the work folder, the writer's limits, reading a work file from
// the disk, and what a list read brings to the writer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/record_reader.h"
#include "core/storage/work_file.h"

namespace vendrel {

// ---- The work folder (work_folder.cpp) --------------------------------------------------------

constexpr std::string_view kCurrentName = "current.vendrel";
constexpr std::string_view kTagsName = "tags.vendrel";
// Far above a million followers' tags and remarks (about 60 MB).
constexpr std::uintmax_t kMaxTagFileBytes = std::uintmax_t{4} << 30;
constexpr std::string_view kEarlierFolder = "earlier";
// Beside the current file: a new list being written, one written whole and waiting to take the
// current file's place, and a compaction being written.
constexpr std::string_view kPartSuffix = ".next.part";
constexpr std::string_view kNextSuffix = ".next";
constexpr std::string_view kCompactSuffix = ".new";

inline std::filesystem::path Sibling(const std::filesystem::path& file, std::string_view suffix) {
  std::filesystem::path sibling = file;
  sibling += std::string(suffix);
  return sibling;
}
constexpr std::string_view kExtension = ".vendrel";

std::filesystem::path Child(const std::filesystem::path& folder, std::string_view name);

// "YYYYMMDD-HHMMSS" of `time` in UTC.
std::string TimeName(std::chrono::system_clock::time_point time);

// `folder/<stem><suffix>.vendrel`, with "-2", "-3", ... after the suffix when taken.
std::filesystem::path FreeName(const std::filesystem::path& folder, const std::string& stem);

// What VENDREL_DATA_DIR names, or empty.
std::filesystem::path EnvironmentFolder();

// ---- The writer ------------------------------------------------------------------------------

// Appends faster than a second's worth of a batch run go out early, and a buffer that grew past
// what the run needs is given back, so the writer holds a few MB at most.
constexpr std::size_t kEarlyDrainBytes = 4 << 20;
constexpr std::size_t kKeptBufferBytes = 8 << 20;
// No compaction below this: rewriting a small file often gains nothing.
constexpr std::uint64_t kMinCompactBytes = std::uint64_t{64} << 10;

// A follower as WorkFile::tagged_ holds it.
inline std::uint64_t FollowerHash(std::string_view openId) {
  return std::hash<std::string_view>()(openId);
}

// ---- Reading a work file from the disk (work_file_restore.cpp) -------------------------------

// Rows are read again after this long, twice more, when the disk would not give them.
constexpr int kReadAttempts = 3;
constexpr std::chrono::milliseconds kReadRetryDelay{150};

// Not a list this Vendrel reads, or one the disk would not give.
bool IsUnreadable(WorkFileOutcome outcome);

// Reads `file` into `sink`, from its start again when the disk would not give all of it (a
// passing error); ReadError when it still would not.
WorkFileStats ReadFile(const std::filesystem::path& file, WorkListSink& sink);

// What a list read brings to the writer that goes on with it.
struct WorkFile::Adoption {
  std::vector<bool> hasNewOpenId;
  std::uint64_t compactBytes = 0;
};

}  // namespace vendrel
