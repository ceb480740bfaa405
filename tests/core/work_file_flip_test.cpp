// One damaged byte costs at most the record it is in, at the size of a real list: a work file of
// 20,000 rows with new OPENIDs and a tags file of 1,000 followers, every byte of two records in
// the middle flipped in turn and 1,000 single bytes at random. Each time the next start (a writer
// restoring in this process) gives back every record but the damaged one, keeps the damaged file
// aside as it was, and goes on with a file that reads whole.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdlib>
#endif

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/list/row_store.h"
#include "core/storage/work_file.h"
#include "tests/support/temp_dir.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

#ifdef _WIN32
// File calls under Wine take several times as long: a smaller list there, the same cases.
constexpr int kRows = 4'000;
#else
constexpr int kRows = 20'000;
#endif
// New OPENIDs a flush writes, one record each as a run's interval makes them, and followers a
// tags record holds: small records, so that two of them are a few hundred bytes to flip.
constexpr int kBatch = 10;
constexpr int kFollowers = 1'000;
constexpr int kRandomFlips = 1'000;

// A record of a file: where it ends, and the rows (or followers) whose texts it holds.
struct Record {
  std::size_t start = 0;
  std::size_t end = 0;
  enum Kind { List, Originals, NewOpenIds, Tags } kind = List;
  int first = 0;
  int last = 0;  // one past
};

std::uint32_t Length(std::string_view bytes, std::size_t at) {
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[at + 4 + i]);
  return length;
}

// The flips: every byte of the two records at `middle` and after, then random bytes anywhere
// (header included), each with the record it hits (or none: the header).
struct Flip {
  std::size_t at;
  char mask;
};
std::vector<Flip> Flips(const std::vector<Record>& records, std::size_t middle, std::size_t size) {
  std::vector<Flip> flips;
  for (std::size_t at = records[middle].start; at < records[middle + 1].end; ++at) {
    flips.push_back({at, static_cast<char>(1 << (at % 8))});
  }
  std::mt19937 random(20240601);
  for (int i = 0; i < kRandomFlips; ++i) {
    flips.push_back({random() % size, static_cast<char>(1 + random() % 255)});
  }
  return flips;
}

// The file at `path` holds `bytes`, read a piece at a time (a few thousand starts read it).
bool HoldsBytes(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  if (fs::file_size(path, error) != bytes.size() || error) return false;
  std::ifstream in(path, std::ios::binary);
  static char piece[1 << 16];
  for (std::size_t at = 0; at < bytes.size(); at += sizeof piece) {
    const std::size_t n = std::min(sizeof piece, bytes.size() - at);
    if (!in.read(piece, static_cast<std::streamsize>(n)) ||
        bytes.substr(at, n) != std::string_view(piece, n)) {
      return false;
    }
  }
  return true;
}

// The record `at` lies in, or records.size() for the header.
std::size_t RecordAt(const std::vector<Record>& records, std::size_t at) {
  const auto it = std::upper_bound(records.begin(), records.end(), at,
                                   [](std::size_t a, const Record& r) { return a < r.end; });
  return at < 16 ? records.size() : static_cast<std::size_t>(it - records.begin());
}

class FlipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    // In memory where there is such a folder: each start flushes its files, which a disk makes
    // the most of the time.
    std::string shm = "/dev/shm/vendrel-flip-XXXXXX";
    if (fs::is_directory("/dev/shm") && ::mkdtemp(shm.data()) != nullptr) shm_ = shm;
#endif
    if (shm_.empty()) temp_ = new TempDir;
    dir_ = shm_.empty() ? temp_->path() : fs::path(shm_);
    for (int row = 0; row < kRows; ++row) {
      originals_.push_back("oORIGINAL" + std::to_string(1'000'000 + row) + "xyzABCDEFGH");
      news_.push_back("oNEWOPENID" + std::to_string(5'000'000 + row) + "qrstuvWXYZ");
    }
    {
      // Only the flushes below write: a record each.
      WorkFile::Options options = Options();
      options.flushInterval = std::chrono::hours(1);
      WorkFile file(options);
      const std::vector<std::string_view> views(originals_.begin(), originals_.end());
      ASSERT_TRUE(file.StartList(views));
      for (int row = 0; row < kRows; ++row) {
        file.NewOpenId(row, news_[row]);
        if ((row + 1) % kBatch == 0) {
          ASSERT_TRUE(file.Flush());
        }
      }
      // Tags by original OPENID, a request's answer a record.
      for (int first = 0; first < kFollowers; first += kBatch) {
        std::vector<FollowerTags> batch;
        for (int i = first; i < first + kBatch; ++i) {
          batch.push_back({originals_[i], i % 9 != 4, {}, i % 3 == 0 ? "备注" : "", {}});
          if (i % 2 == 0) batch.back().tags.emplace_back("客户", TagKind::Own);
        }
        ASSERT_TRUE(file.AppendTags(batch));
      }
    }
    list_ = ReadBytes(dir_ / "current.vendrel");
    tags_ = ReadBytes(dir_ / "tags.vendrel");
    int row = 0;
    for (std::size_t at = 16; at < list_.size();) {
      Record record;
      record.start = at;
      record.end = at + 9 + Length(list_, at);
      record.kind = static_cast<Record::Kind>(list_[at + 8] - 1);
      if (record.kind == Record::Originals) {
        std::size_t pos = at + 9;
        while (static_cast<unsigned char>(list_[pos]) >= 0x80) ++pos;  // the first row
        record.first = row;
        for (++pos; pos < record.end; pos += 1 + static_cast<unsigned char>(list_[pos])) ++row;
        record.last = row;
      } else if (record.kind == Record::NewOpenIds) {
        const int n = static_cast<int>(listRecords_.size()) - originalRecords_ - 1;
        record.first = n * kBatch;
        record.last = record.first + kBatch;
      }
      if (record.kind == Record::Originals) ++originalRecords_;
      listRecords_.push_back(record);
      at = record.end;
    }
    for (std::size_t at = 16, n = 0; at < tags_.size(); ++n) {
      const std::size_t end = at + 9 + Length(tags_, at);
      tagRecords_.push_back(
          {at, end, Record::Tags, static_cast<int>(n) * kBatch, static_cast<int>(n + 1) * kBatch});
      at = end;
    }
  }
  static void TearDownTestSuite() {
    delete temp_;
    temp_ = nullptr;
    std::error_code error;
    if (!shm_.empty()) fs::remove_all(shm_, error);
  }

  static WorkFile::Options Options() {
    WorkFile::Options options;
    options.folder = dir_;
    return options;
  }

  // The folder as the next start finds it: `current` and `tags` its files, nothing aside.
  static void Lay(const std::string& current, const std::string& tags) {
    fs::remove_all(dir_ / "earlier");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with("tags-")) fs::remove(entry.path());
    }
    WriteBytes(dir_ / "current.vendrel", current);
    WriteBytes(dir_ / "tags.vendrel", tags);
  }

  static TempDir* temp_;
  static std::string shm_;
  static fs::path dir_;
  static std::vector<std::string> originals_;
  static std::vector<std::string> news_;
  static std::string list_;
  static std::string tags_;
  static std::vector<Record> listRecords_;
  static int originalRecords_;
  static std::vector<Record> tagRecords_;
};

TempDir* FlipTest::temp_ = nullptr;
std::string FlipTest::shm_;
fs::path FlipTest::dir_;
std::vector<std::string> FlipTest::originals_;
std::vector<std::string> FlipTest::news_;
std::string FlipTest::list_;
std::string FlipTest::tags_;
std::vector<Record> FlipTest::listRecords_;
int FlipTest::originalRecords_ = 0;
std::vector<Record> FlipTest::tagRecords_;

TEST_F(FlipTest, AFlippedByteInTheWorkFileCostsOnlyItsRecord) {
  ASSERT_GT(listRecords_.size(), 20u);
  // Two records of new OPENIDs in the middle of those.
  const std::size_t middle = originalRecords_ + 1 + (kRows / kBatch) / 2;
  ASSERT_EQ(listRecords_[middle].kind, Record::NewOpenIds);
  int checked = 0;
  std::string damaged = list_;
  for (const Flip& flip : Flips(listRecords_, middle, list_.size())) {
    // One copy for all: the byte flipped, and back as it was after.
    damaged[flip.at] = static_cast<char>(list_[flip.at] ^ flip.mask);
    const std::size_t k = RecordAt(listRecords_, flip.at);
    const Record lost =
        k < listRecords_.size() ? listRecords_[k] : Record{0, 0, Record::List, 0, 0};
    SCOPED_TRACE("byte " + std::to_string(flip.at) + " of record " + std::to_string(k));
    Lay(damaged, tags_);
    WorkFile file(Options());
    RowStore rows;
    RowStoreSink sink(rows);
    const RestoredList restored = file.Restore(sink);
    ASSERT_EQ(restored.outcome, RestoredList::Outcome::Partial);
    ASSERT_EQ(rows.RowCount(), kRows);
    long long mismatches = 0;
    for (int row = 0; row < kRows; ++row) {
      const bool originalLost =
          lost.kind == Record::Originals && row >= lost.first && row < lost.last;
      const bool newLost = lost.kind == Record::NewOpenIds && row >= lost.first && row < lost.last;
      mismatches += rows.OriginalView(row) != (originalLost ? "" : originals_[row]) ? 1 : 0;
      mismatches += rows.NewOpenIdView(row) != (newLost ? "" : news_[row]) ? 1 : 0;
    }
    ASSERT_EQ(mismatches, 0);
    if (k + 1 == listRecords_.size() && restored.read.outcome == WorkFileOutcome::CutShort) {
      // The last record with a length past the end is a torn write: cut in place.
      EXPECT_TRUE(restored.movedTo.empty());
    } else {
      ASSERT_EQ(restored.read.outcome, WorkFileOutcome::Damaged);
      EXPECT_EQ(restored.read.lostRecords, k < listRecords_.size() ? 1 : 0);
      ASSERT_FALSE(restored.movedTo.empty());
      EXPECT_TRUE(HoldsBytes(restored.movedTo, damaged));
    }
    EXPECT_EQ(file.Problem(), WorkFileProblem::None);
    damaged[flip.at] = list_[flip.at];
    ++checked;
  }
  // The file it goes on with reads whole, the lost record's texts aside.
  const WorkFileContent again = ReadWorkFile(ReadBytes(dir_ / "current.vendrel"));
  EXPECT_EQ(again.outcome, WorkFileOutcome::Complete);
  EXPECT_EQ(checked, static_cast<int>(listRecords_[middle + 1].end - listRecords_[middle].start) +
                         kRandomFlips);
}

TEST_F(FlipTest, AFlippedByteInTheTagsFileCostsOnlyItsRecord) {
  ASSERT_EQ(tagRecords_.size(), static_cast<std::size_t>(kFollowers / kBatch));
  const std::size_t middle = tagRecords_.size() / 2 - 1;
  for (const Flip& flip : Flips(tagRecords_, middle, tags_.size())) {
    std::string damaged = tags_;
    damaged[flip.at] = static_cast<char>(damaged[flip.at] ^ flip.mask);
    const std::size_t k = RecordAt(tagRecords_, flip.at);
    SCOPED_TRACE("byte " + std::to_string(flip.at) + " of record " + std::to_string(k));
    Lay(list_, damaged);
    WorkFile file(Options());
    std::vector<int> back;  // followers by their row
    fs::path movedTo;
    const TagFileStats stats = file.RestoreTags(
        [&](const FollowerTags& follower) {
          const auto it = std::lower_bound(originals_.begin(), originals_.end(), follower.openId);
          back.push_back(it != originals_.end() && *it == follower.openId
                             ? static_cast<int>(it - originals_.begin())
                             : -1);
        },
        &movedTo);
    std::vector<int> expected;
    for (int i = 0; i < kFollowers; ++i) {
      if (k == tagRecords_.size() || i < tagRecords_[k].first || i >= tagRecords_[k].last) {
        expected.push_back(i);
      }
    }
    ASSERT_TRUE(back == expected) << back.size() << " followers back";
    if (k + 1 == tagRecords_.size() && stats.outcome == WorkFileOutcome::CutShort) {
      EXPECT_TRUE(movedTo.empty());
    } else {
      ASSERT_EQ(stats.outcome, WorkFileOutcome::Damaged);
      ASSERT_FALSE(movedTo.empty());
      EXPECT_TRUE(HoldsBytes(movedTo, damaged));
    }
    // Tags read later go on after what reads.
    const std::vector<FollowerTags> more = {{"oLATER", true, {}, "", {}}};
    ASSERT_TRUE(file.AppendTags(more));
    long long reread = 0;
    EXPECT_EQ(
        ReadTagFile(ReadBytes(file.TagsPath()), [&](const FollowerTags&) { ++reread; }).outcome,
        WorkFileOutcome::Complete);
    EXPECT_EQ(reread, static_cast<long long>(expected.size()) + 1);
  }
}

}  // namespace
}  // namespace vendrel
