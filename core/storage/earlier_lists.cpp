#include "core/storage/earlier_lists.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/storage/crc32c.h"
#include "core/storage/os_file.h"
#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"
#include "core/storage/work_file.h"
#include "core/storage/work_file_internal.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The summary of an earlier list from its last record, or nothing when that is not a summary (a
// list moved there without one, a file from a later Vendrel).
std::optional<EarlierList> ReadSummary(const fs::path& file, std::uintmax_t size) {
  if (size < kHeaderBytes + kSummaryRecordBytes) return std::nullopt;
  std::FILE* stream = OpenReadStream(file);
  if (stream == nullptr) return std::nullopt;
  char head[kHeaderBytes];
  char tail[kSummaryRecordBytes];
  const bool read = std::fread(head, 1, sizeof head, stream) == sizeof head &&
                    std::fseek(stream, -static_cast<long>(sizeof tail), SEEK_END) == 0 &&
                    std::fread(tail, 1, sizeof tail, stream) == sizeof tail;
  std::fclose(stream);
  if (!read || std::string_view(head, sizeof head) != Header()) return std::nullopt;
  const std::string_view record(tail, sizeof tail);
  if (LoadU32(tail + 4) != kSummaryPayload || static_cast<unsigned char>(tail[8]) != kSummary ||
      Crc32c(record.substr(4)) != LoadU32(tail)) {
    return std::nullopt;
  }
  const char* payload = tail + kRecordHeaderBytes;
  const auto created = static_cast<std::int64_t>(LoadU64(payload));
  const auto replaced = static_cast<std::int64_t>(LoadU64(payload + 8));
  if (created < 0 || created > kMaxTimeMs || replaced < 0 || replaced > kMaxTimeMs) {
    return std::nullopt;
  }
  EarlierList list;
  list.file = file;
  list.created = FromMs(created);
  list.replaced = FromMs(replaced);
  list.rows = static_cast<long long>(LoadU64(payload + 16));
  list.newOpenIds = static_cast<long long>(LoadU64(payload + 24));
  list.unexported = (payload[32] & 1) != 0;
  list.exported = (payload[32] & 2) != 0;
  list.fileBytes = size;
  return list;
}

// Takes what a list's summary needs and nothing else.
class CountingSink final : public WorkListSink {
 public:
  void List(Clock::time_point, long long, std::size_t) override {}
  void Originals(std::span<const std::string_view>) override {}
  // Without the texts a rewrite of the same value counts as a change.
  bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
    return std::any_of(entries.begin(), entries.end(),
                       [](const RowNewOpenId& entry) { return !entry.text.empty(); });
  }
  void Exported() override {}
};

std::vector<EarlierList> ListEarlierIn(const fs::path& folder) {
  std::vector<EarlierList> lists;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const fs::path& file = entry.path();
    if (file.extension() != fs::path(kExtension) || !entry.is_regular_file(error)) continue;
    const std::uintmax_t size = entry.file_size(error);
    if (error) continue;
    if (std::optional<EarlierList> summary = ReadSummary(file, size)) {
      lists.push_back(std::move(*summary));
      continue;
    }
    // No summary (moved there without one): the whole file tells.
    EarlierList list;
    list.file = file;
    list.fileBytes = size;
    const fs::file_time_type written = entry.last_write_time(error);
    list.replaced = error ? Clock::time_point() : std::chrono::file_clock::to_sys(written);
    CountingSink sink;
    const WorkFileStats stats = ReadFile(file, sink);
    list.readable = stats.hasList && !IsUnreadable(stats.outcome);
    list.created = list.readable ? stats.created : list.replaced;
    list.rows = stats.rows;
    list.newOpenIds = stats.newOpenIdCount;
    list.unexported = stats.unexported;
    list.exported = stats.exported;
    // A file kept aside as it was, or one cut short: what of it could not be read.
    list.lostRecords = stats.lostRecords;
    list.lostBytes = stats.lostBytes;
    lists.push_back(std::move(list));
  }
  std::sort(lists.begin(), lists.end(), [](const EarlierList& a, const EarlierList& b) {
    return a.replaced != b.replaced ? a.replaced > b.replaced : a.file > b.file;
  });
  return lists;
}

}  // namespace

std::vector<bool> WorkFile::MarkKept(std::vector<EarlierList>& lists) const {
  std::vector<bool> prune(lists.size(), false);
  const Clock::time_point limit = Now() - options_.keepDays;
  int newest = 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EarlierList& list = lists[i];
    if (!list.readable) {
      list.kept = EarlierKept::Unreadable;
    } else if (list.lostRecords > 0 || list.lostBytes > 0) {
      list.kept = EarlierKept::Damaged;
    } else if (list.unexported) {
      list.kept = EarlierKept::Unexported;
    } else if (newest++ < options_.keepLists || list.replaced >= limit) {
      list.kept = EarlierKept::Newest;
    } else if (list.newOpenIds > 0 && HoldsTaggedFollower(list.file)) {
      list.kept = EarlierKept::Tags;
    } else {
      prune[i] = true;
    }
  }
  return prune;
}

bool WorkFile::HoldsTaggedFollower(const fs::path& file) const {
  if (tagged_.empty()) return false;
  if (taggedUnsorted_) {
    std::sort(tagged_.begin(), tagged_.end());
    tagged_.erase(std::unique(tagged_.begin(), tagged_.end()), tagged_.end());
    taggedUnsorted_ = false;
  }
  // Which restores the tags file still allows is not kept: a list that holds a new OPENID for a
  // follower whose tags were read may be the one it needs.
  class TaggedSink final : public WorkListSink {
   public:
    explicit TaggedSink(const std::vector<std::uint64_t>& tagged) : tagged_(tagged) {}
    void List(Clock::time_point, long long, std::size_t) override { originals_.clear(); }
    void Originals(std::span<const std::string_view> texts) override {
      for (const std::string_view text : texts) originals_.push_back(FollowerHash(text));
    }
    bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
      for (const RowNewOpenId& entry : entries) {
        found = found || (!entry.text.empty() &&
                          std::binary_search(tagged_.begin(), tagged_.end(),
                                             originals_[static_cast<std::size_t>(entry.row)]));
      }
      return false;
    }
    void Exported() override {}
    bool found = false;

   private:
    const std::vector<std::uint64_t>& tagged_;
    std::vector<std::uint64_t> originals_;
  };
  TaggedSink sink(tagged_);
  const WorkFileStats read = ReadFile(file, sink);
  // One that cannot be read now is not pruned on a guess.
  return sink.found || read.outcome == WorkFileOutcome::ReadError;
}

void WorkFile::PruneEarlier() {
  // Pruning by count and age takes only lists whose new OPENIDs an export holds.
  std::vector<EarlierList> lists = ListEarlierIn(Child(folder_, kEarlierFolder));
  const std::vector<bool> prune = MarkKept(lists);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::error_code error;
    if (prune[i]) fs::remove(lists[i].file, error);
  }
}

std::vector<EarlierList> WorkFile::EarlierLists() const {
  const std::lock_guard file(fileMutex_);
  std::vector<EarlierList> lists = ListEarlierIn(Child(folder_, kEarlierFolder));
  MarkKept(lists);
  return lists;
}

bool WorkFile::IsEarlier(const fs::path& file) const {
  std::error_code error;
  return file.parent_path().lexically_normal() ==
             Child(folder_, kEarlierFolder).lexically_normal() &&
         fs::is_regular_file(file, error);
}

RestoredList WorkFile::OpenEarlier(const EarlierList& earlier, WorkListSink& list) {
  const std::lock_guard file(fileMutex_);
  RestoredList refused;
  refused.outcome = RestoredList::Outcome::Unreadable;
  if (!PrepareFolder() || !IsEarlier(earlier.file)) return refused;
  Drain(true);  // the current list's last new OPENIDs go into its own file
  Adoption adoption;
  const WorkFileStats read = ReadInto(earlier.file, list, adoption);
  // One that holds no list stays where it is, and so does the current list.
  if (!read.hasList || IsUnreadable(read.outcome)) {
    refused.read = read;
    return refused;
  }
  if (!RetireCurrent() || !RenameFile(earlier.file, CurrentPath())) {
    Fail(WorkFileProblem::CannotMove);
    refused.read = read;
    refused.outcome = RestoredList::Outcome::Partial;
    return refused;
  }
  SyncFolder(folder_);
  RestoredList restored = TakeAsCurrent(read, adoption);
  if (output_) Settle();
  PruneEarlier();
  return restored;
}

bool WorkFile::DeleteEarlier(const EarlierList& earlier) {
  const std::lock_guard file(fileMutex_);
  std::error_code error;
  return IsEarlier(earlier.file) && fs::remove(earlier.file, error);
}

}  // namespace vendrel
