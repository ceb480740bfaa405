#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/list/row_store.h"
#include "core/storage/crc32c.h"
#include "core/storage/earlier_lists.h"
#include "core/storage/record_reader.h"
#include "core/storage/tag_records.h"
#include "core/storage/tags_log.h"
#include "core/storage/work_file_problem.h"
#include "core/storage/work_folder.h"

namespace vendrel {

// The work file keeps the operator's list on disk while Vendrel runs: the original OPENIDs, the
// new OPENIDs as they arrive, and the export mark, nothing else. It is an append-only log: a
// 16-byte header (magic, format version) and records, each with its length, type and a CRC-32C,
// so a torn end costs at most the record being written.

// The work file's format is in record_format.h; the class's members are in work_file_*.cpp (the
// writer, the tags, compaction, the restore, a new list), work_folder.cpp and earlier_lists.cpp.

class OutputFile;

// A list read back from the folder into a sink.
struct RestoredList {
  enum class Outcome {
    NoList,      // no work file, or one without a list: the sink got nothing
    Restored,    // the whole list
    Partial,     // the list up to damage or a torn end: `read` says what was lost
    Unreadable,  // not a work file or a later version's: moved aside into earlier/ (OpenEarlier:
                 // left where it is), or one the disk would not read: left; the sink got nothing
  };
  Outcome outcome = Outcome::NoList;
  WorkFileStats read;
  std::filesystem::path movedTo;  // where an unreadable or damaged file was put
  // Not None: read back as it is on disk, but not kept (nothing there moved or written), and why.
  WorkFileProblem readOnly = WorkFileProblem::None;
};

// The writer of the current list's work file, `current.vendrel` in its folder, and of the earlier
// lists in `earlier/`. Appends (new OPENIDs, the export mark) are thread-safe and cheap: they go
// into a buffer that the writer's own thread writes and flushes to the disk within a second, and
// Flush writes at once. Only OPENIDs, their rows, times and the export mark go in: the interface
// takes nothing else. Where the folder cannot be used, the writer says so once (the callback and
// status) and goes on without the file; the disk makes it throw nothing. A write that fails for a
// list being kept (or for the tags) is said once and mended: every few seconds the owner is asked
// to write the list and the tags whole from memory (Mend) until the disk takes them again.
//
// StartList, Restore, OpenEarlier, DeleteEarlier, Flush and CompactIfDue are called on the thread
// that owns the list (the window's). Appends may come from any thread; each must describe a write
// the list already holds when CompactIfDue next runs (append as the cell is written), and only a
// new OPENID that changes its cell.
class WorkFile {
 public:
  using RowVisit = std::function<void(std::string_view original, std::string_view newOpenId)>;
  struct Options {
    std::filesystem::path folder;  // empty: DefaultWorkFolder()
    // Calls its argument for every row of the current list in order: what a compaction writes.
    // Without it the file is never compacted.
    std::function<void(const RowVisit&)> list;
    // Called once when the list stops being kept, on whichever thread found the problem; with
    // None once Mend has put everything on the disk again.
    std::function<void(WorkFileProblem)> onProblem;
    // Calls its argument for every follower whose tags are held in memory: what Mend writes of
    // the tags. Without it tags whose writes failed stay in memory only.
    std::function<void(const std::function<void(const FollowerTags&)>&)> tags;
    // Calls its argument for the original account's blacklist as held in memory, in pages: what
    // Mend writes of it beside the tags.
    std::function<void(const std::function<void(const BlacklistPage&)>&)> blacklist;
    // Calls its argument for what the new account has been given, follower by follower: what
    // Mend writes of it after the tags and the blacklist.
    std::function<void(const std::function<void(const GivenMarks&)>&)> given;
    // While the list or the tags are not on the disk, called from the writer's thread every
    // `retryInterval`: the owner then calls Mend on its thread.
    std::function<void()> onRetry;
    std::chrono::milliseconds retryInterval{3000};
    std::chrono::milliseconds flushInterval{1000};
    // The time lists and marks are given; null: the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
    // Exported earlier lists kept: the newest `keepLists` of them, and all replaced within
    // `keepDays`. Pruning takes no other list.
    int keepLists = 10;
    std::chrono::hours keepDays{24 * 30};
  };

  explicit WorkFile(Options options);
  // Writes out what was appended and ends the writer's thread; the file stays the current list.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // At start: the list of the current work file, read into `list` (the list Options::list
  // visits), which the writer then goes on with. A torn end is cut off; a damaged file is moved
  // aside into earlier/ as it was and what of it reads written into a new one; an unreadable one
  // is moved aside there. A read error is tried again and leaves the file where it is. Where the
  // folder cannot be kept (rights, locks, another Vendrel), the list is read as it is, read only.
  RestoredList Restore(WorkListSink& list);
  // A fetch or an import made a new list: the current one becomes an earlier list (unless it has
  // no rows), and the new one is written and flushed before this returns. False when it is not
  // kept. A new list that an earlier call could not put in place is kept as an earlier list.
  bool StartList(std::span<const std::string_view> originalOpenIds);

  // A row's new OPENID changed. Rows outside the list are ignored.
  void NewOpenId(int row, std::string_view newOpenId);
  void NewOpenIds(std::span<const RowNewOpenId> rows);
  // Every row was exported with its new OPENID.
  void AllDataExported();

  // Followers' tags and remarks as read from the original account, which can be read only before
  // its migration: kept in `tags.vendrel` beside the lists, whatever list is current, as they
  // belong to followers (by original OPENID), not to a list. Written at once, so a killed program
  // loses none, and flushed to the disk as the list is. Thread-safe. False when not kept.
  bool AppendTags(std::span<const FollowerTags> followers);
  // A page of the original account's blacklist, kept the same way.
  bool AppendBlacklist(const BlacklistPage& page);
  // What a restore has given the new account, kept the same way, so that a restore in a later
  // session does not send it again.
  bool AppendGiven(std::span<const GivenMarks> marks);
  // At start: what the tags file holds, in the order written (a later record of a follower
  // replaces an earlier one). A torn end is cut off; a damaged file is moved aside and its
  // readable part kept; an unreadable one is moved aside. `movedTo` says where.
  TagFileStats RestoreTags(const std::function<void(const FollowerTags&)>& take,
                           std::filesystem::path* movedTo = nullptr,
                           const std::function<void(const BlacklistPage&)>& blacklist = {},
                           const std::function<void(const GivenMarks&)>& given = {});
  std::filesystem::path TagsPath() const;

  // Blocks until everything appended so far is on the disk. False when the list is not kept.
  bool Flush();
  // After a failed write: the list (Options::list) and the tags (Options::tags) written whole
  // from memory, each as a new file that then takes the old one's place. True when everything is
  // on the disk. Called on the list's thread, as CompactIfDue.
  bool Mend();
  // A write failed and Mend has not yet put the list, or the tags, on the disk.
  bool ListUnsaved() const { return listUnsaved_.load(); }
  bool TagsUnsaved() const { return tagsUnsaved_.load(); }
  // Rewrites the file from the list (Options::list) when it has grown past twice the size of
  // that compact form. True when it did.
  bool CompactIfDue();

  // The lists that later ones replaced, newest first, each with why pruning leaves it. Pruning
  // (as a new list comes) removes only exported lists past the newest `keepLists` of them and
  // replaced more than `keepDays` ago.
  std::vector<EarlierList> EarlierLists() const;
  // Makes an earlier list the current one, read into `list`; the current list becomes an earlier
  // list in its turn. One that cannot be read changes nothing. Should the current file refuse to
  // move, the list read is Partial and not kept (Problem says why), both files left as they were.
  RestoredList OpenEarlier(const EarlierList& earlier, WorkListSink& list);
  // Deletes an earlier list for good. False when it was not one or could not be deleted.
  bool DeleteEarlier(const EarlierList& earlier);

  WorkFileProblem Problem() const { return problem_.load(); }
  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path CurrentPath() const;
  // Bytes the current file holds on disk, and what a compaction would leave (an estimate).
  std::uint64_t FileBytes() const;
  std::uint64_t CompactBytes() const;

 private:
  using Output = OutputFile;
  // Writes a header and the readable pieces of `from` into `to`.
  static bool CopyReadable(const std::filesystem::path& from, Output& to,
                           std::span<const WorkFilePiece> readable);

  std::chrono::system_clock::time_point Now() const;
  bool PrepareFolder();
  // Reads `file` into `list` as it is, touching nothing: the list is not kept, for `why`.
  RestoredList ReadOnly(const std::filesystem::path& file, WorkListSink& list, WorkFileProblem why);
  // Sets why pruning leaves each of `lists` (newest first); true for those it removes.
  std::vector<bool> MarkKept(std::vector<EarlierList>& lists) const;
  // A row of the earlier list in `file` has a new OPENID and its follower's tags were read.
  bool HoldsTaggedFollower(const std::filesystem::path& file) const;
  // The list cannot be written: one being kept is kept in memory for Mend, else no longer kept.
  void Fail(WorkFileProblem problem);
  // The tags cannot be written: they are kept in memory for Mend.
  void TagsFailed(WorkFileProblem problem);
  // The problem is said once, until Settle.
  void Announce(WorkFileProblem problem);
  // Nothing waits for Mend any more: the problem is over.
  void Settle();
  bool MendList();
  bool MendTags();
  // At start: a new list written whole but not yet in place takes the current file's place, and
  // what a stop left half written goes.
  void TakePendingList();
  // The current list's file closed with its summary and moved into earlier/; the rest pruned.
  bool RetireCurrent();
  void PruneEarlier();
  // A new list written whole that could not take the current file's place goes into earlier/.
  bool KeepPendingList();
  struct Adoption;
  // Reads `file` into `list`, noting what the writer needs to go on with it.
  WorkFileStats ReadInto(const std::filesystem::path& file, WorkListSink& list, Adoption& adoption);
  // The list read makes the current one: the open file continues it.
  void Adopt(const WorkFileStats& read, Adoption& adoption, std::uint64_t fileBytes);
  // Writes a list compactly into `file` (a new file) and flushes it.
  bool WriteCompact(const std::filesystem::path& file,
                    std::chrono::system_clock::time_point created, long long rows,
                    const std::function<void(const RowVisit&)>& visit, bool exported,
                    std::uint64_t& bytes);
  // The file at CurrentPath, as read, becomes the current list: a torn end is cut off, a damaged
  // file moved aside and its readable part copied anew, an unreadable one moved aside.
  RestoredList TakeAsCurrent(const WorkFileStats& read, Adoption& adoption);
  bool IsEarlier(const std::filesystem::path& file) const;
  // Writes the buffer; flushes the file too when `sync`. Needs fileMutex_.
  bool Drain(bool sync);
  // The tags file, checked and open to append. Needs fileMutex_.
  bool OpenTags();
  // A closed record of the tags file, sealed and written as AppendTags writes.
  bool AppendTagRecord(std::string& record);
  TagFileStats RestoreTagsLocked(const std::function<void(const FollowerTags&)>& take,
                                 std::filesystem::path* movedTo,
                                 const std::function<void(const BlacklistPage&)>& blacklist,
                                 const std::function<void(const GivenMarks&)>& given);
  void CloseRecord();
  void AppendLocked(int row, std::string_view text);
  void Run();

  const Options options_;
  const std::filesystem::path folder_;
  std::atomic<WorkFileProblem> problem_{WorkFileProblem::None};

  // Order: fileMutex_ before bufferMutex_.
  mutable std::mutex fileMutex_;    // the file and the list's facts
  std::unique_ptr<Output> lock_;    // held while this writer uses the folder
  std::unique_ptr<Output> output_;  // the current file, open to append
  std::unique_ptr<Output> tags_;    // the tags file, once a follower's tags are kept
  bool tagsChecked_ = false;        // the tags file was read at start (or there was none)
  bool tagsRefused_ = false;        // it could not be opened to append: not tried again
  WorkFileProblem folderProblem_ = WorkFileProblem::None;  // why PrepareFolder failed
  // Hashes of the followers whose tags the tags file holds, sorted unless taggedUnsorted_.
  mutable std::vector<std::uint64_t> tagged_;
  mutable bool taggedUnsorted_ = false;
  std::chrono::system_clock::time_point created_;
  bool unsynced_ = false;  // written, not yet flushed
  // What current.vendrel holds while the list is not on the disk: this list (a copy that lacks
  // what came after the failure), or the list before it, whole or such a copy.
  enum class Held { This, Previous, PreviousStale };
  Held currentHolds_ = Held::This;
  std::atomic<bool> listUnsaved_{false};  // set under bufferMutex_ too, for the writer's wait
  std::atomic<bool> tagsUnsaved_{false};

  mutable std::mutex bufferMutex_;  // what appends write
  std::string buffer_;
  std::string spare_;
  std::size_t openRecord_ = std::string::npos;  // the NewOpenIds record being filled
  long long lastRow_ = -1;
  bool keeping_ = false;
  bool mending_ = false;  // the list will be written whole: appends change its facts only
  long long rows_ = 0;
  std::vector<bool> hasNewOpenId_;  // by row: how many rows have one, and the compact size
  long long newOpenIdCount_ = 0;
  bool newSinceExport_ = false;
  bool everExported_ = false;
  std::uint64_t compactBytes_ = 0;
  std::uint64_t appendedBytes_ = 0;  // written or waiting in the buffer
  bool tagsUnsynced_ = false;        // tags written, not yet flushed

  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace vendrel
