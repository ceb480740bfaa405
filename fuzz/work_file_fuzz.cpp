// A work file as the next start finds it: whatever its bytes, the reader takes the whole records
// that read and make sense, past damaged ones, and what it read makes a file that reads whole and
// the same; the same bytes fed in pieces, or into the row store, give the same list. The bytes are
// read twice: as they are, and with every checksum made right, so that the fuzzer reaches what
// lies behind the checksums. A file that reads whole is read once more with a byte of one of its
// records flipped: that costs the record and nothing else. The same bytes are also read as a tags
// file, and once more with its magic.
#include <algorithm>
#include <string>
#include <vector>

#include "core/list/row_store.h"
#include "core/storage/work_file.h"
#include "fuzz/fuzz_input.h"

using namespace vendrel;

namespace {

std::uint32_t LoadU32(const char* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(at[i]);
  return v;
}

void StoreU32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(v >> (8 * i));
}

// The header's and every whole record's checksum recomputed.
std::string WithChecksums(std::string bytes) {
  if (bytes.size() < 16) return bytes;
  StoreU32(bytes.data() + 12, Crc32c(std::string_view(bytes).substr(0, 12)));
  for (std::size_t at = 16; at + 9 <= bytes.size();) {
    const std::size_t length = LoadU32(bytes.data() + at + 4);
    if (length > bytes.size() - at - 9) break;
    StoreU32(bytes.data() + at, Crc32c(std::string_view(bytes).substr(at + 4, 5 + length)));
    at += 9 + length;
  }
  return bytes;
}

struct CopySink final : WorkListSink {
  std::vector<std::string> originals;
  std::vector<std::string> newOpenIds;

  void List(std::chrono::system_clock::time_point, long long, std::size_t) override {
    originals.clear();
    newOpenIds.clear();
  }
  void Originals(std::span<const std::string_view> texts) override {
    originals.insert(originals.end(), texts.begin(), texts.end());
  }
  bool NewOpenIds(std::span<const RowNewOpenId> entries) override {
    newOpenIds.resize(originals.size());
    bool changed = false;
    for (const RowNewOpenId& entry : entries) {
      fuzz::Check(entry.row >= 0 && static_cast<std::size_t>(entry.row) < originals.size());
      std::string& cell = newOpenIds[static_cast<std::size_t>(entry.row)];
      changed = changed || (!entry.text.empty() && cell != entry.text);
      cell = entry.text;
    }
    return changed;
  }
  void Exported() override {}
};

void CheckRead(std::string_view bytes, std::size_t piece) {
  const WorkFileContent content = ReadWorkFile(bytes);
  const bool unreadable = content.outcome == WorkFileOutcome::NotAWorkFile ||
                          content.outcome == WorkFileOutcome::NewerVersion;

  // The bytes split into what was read and what was lost.
  fuzz::Check(content.goodBytes + content.lostBytes == bytes.size());
  fuzz::Check((content.outcome == WorkFileOutcome::Complete) ==
              (content.lostBytes == 0 && content.goodBytes >= 16));
  fuzz::Check(!unreadable || (!content.hasList && content.goodBytes == 0));
  fuzz::Check(content.hasList || content.originals.empty());
  fuzz::Check(static_cast<long long>(content.originals.size()) == content.rows);
  fuzz::Check(content.rows <= content.declaredRows);
  fuzz::Check(content.newOpenIds.empty() || content.newOpenIds.size() == content.originals.size());
  long long count = 0;
  const auto inside = [&](std::string_view text) {
    return text.empty() || (text.data() >= bytes.data() &&
                            text.data() + text.size() <= bytes.data() + bytes.size());
  };
  for (const std::string_view text : content.originals) fuzz::Check(inside(text));
  for (const std::string_view text : content.newOpenIds) {
    fuzz::Check(inside(text));
    count += text.empty() ? 0 : 1;
  }
  fuzz::Check(count == content.newOpenIdCount);
  fuzz::Check(!content.unexported || count > 0);
  fuzz::Check(!(content.unexported && content.exported));

  // What was read is whole on its own.
  if (content.hasList || content.outcome == WorkFileOutcome::Complete) {
    const std::string readable = ReadableBytes(bytes, content.readable);
    const WorkFileContent again = ReadWorkFile(readable);
    fuzz::Check(again.outcome == WorkFileOutcome::Complete);
    fuzz::Check(again.originals.size() == content.originals.size());
    fuzz::Check(
        std::equal(again.originals.begin(), again.originals.end(), content.originals.begin()));
    fuzz::Check(again.newOpenIds.size() == content.newOpenIds.size());
    fuzz::Check(
        std::equal(again.newOpenIds.begin(), again.newOpenIds.end(), content.newOpenIds.begin()));
    fuzz::Check(again.unexported == content.unexported && again.exported == content.exported);
  }
  if (content.outcome == WorkFileOutcome::CutShort && content.goodBytes >= 16) {
    // Only a torn end: the file up to it reads whole.
    fuzz::Check(ReadWorkFile(bytes.substr(0, content.goodBytes)).outcome ==
                WorkFileOutcome::Complete);
  }

  // Fed in pieces, as a file is read back.
  CopySink sink;
  WorkFileReader reader(sink);
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(bytes.substr(at, piece));
  const WorkFileStats stats = reader.Finish();
  fuzz::Check(stats.outcome == content.outcome && stats.records == content.records &&
              stats.goodBytes == content.goodBytes && stats.rows == content.rows &&
              stats.newOpenIdCount == content.newOpenIdCount &&
              stats.unexported == content.unexported && stats.exported == content.exported);
  fuzz::Check(sink.originals.size() == content.originals.size());
  for (std::size_t row = 0; row < content.originals.size(); ++row) {
    fuzz::Check(sink.originals[row] == content.originals[row]);
    const std::string_view found =
        row < sink.newOpenIds.size() ? std::string_view(sink.newOpenIds[row]) : std::string_view();
    fuzz::Check(found ==
                (content.newOpenIds.empty() ? std::string_view() : content.newOpenIds[row]));
  }

  // Into the list, as the window gets it.
  RowStore rows;
  RowStoreSink rowSink(rows);
  WorkFileReader rowReader(rowSink, bytes.size());
  rowReader.Feed(bytes);
  rowReader.Finish();
  if (!content.hasList) return;
  fuzz::Check(rows.RowCount() == static_cast<int>(content.rows));
  fuzz::Check(rows.NewOpenIdCount() == content.newOpenIdCount);
  fuzz::Check(rows.HasUnexportedNewOpenIds() == content.unexported);
  for (int row = 0; row < rows.RowCount(); ++row) {
    fuzz::Check(rows.OriginalView(row) == content.originals[static_cast<std::size_t>(row)]);
  }
}

// Whether a record whose checksum holds begins inside bytes [from, to).
bool HoldsRecordInside(std::string_view bytes, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to && at + 9 <= bytes.size(); ++at) {
    const std::size_t length = LoadU32(bytes.data() + at + 4);
    if (length <= bytes.size() - at - 9 &&
        LoadU32(bytes.data() + at) == Crc32c(bytes.substr(at + 4, 5 + length))) {
      return true;
    }
  }
  return false;
}

// A list file that reads whole, one list at its start with all its rows, and a byte of one of its
// records flipped (`choice` picks which): every other record still reads, the rows keep their
// places, and only the record flipped is lost.
void CheckFlip(std::string_view bytes, std::size_t choice) {
  const WorkFileContent whole = ReadWorkFile(bytes);
  if (whole.outcome != WorkFileOutcome::Complete || !whole.hasList ||
      whole.rows != whole.declaredRows || bytes.size() <= 16 + 25) {
    return;
  }
  std::vector<std::size_t> starts;
  for (std::size_t at = 16; at < bytes.size(); at += 9 + LoadU32(bytes.data() + at + 4)) {
    if (bytes[at + 8] == 1 && at != 16) return;  // a second list
    starts.push_back(at);
  }
  if (bytes[16 + 8] != 1 || starts.size() < 2) return;
  const std::size_t at = 16 + choice % (bytes.size() - 16);
  const auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                          starts.begin()) -
                 1;
  const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : bytes.size();
  std::string damaged(bytes);
  damaged[at] = static_cast<char>(damaged[at] ^ (1 << (choice % 8)));
  // One that still reads, or a record the fuzzer hid inside it, would rightly be read.
  if (HoldsRecordInside(damaged, starts[k], end)) return;
  const WorkFileContent read = ReadWorkFile(damaged);
  const bool last = k + 1 == starts.size();
  fuzz::Check(read.outcome == WorkFileOutcome::Damaged ||
              (last && read.outcome == WorkFileOutcome::CutShort));
  fuzz::Check(read.records == whole.records - 1);
  fuzz::Check(read.lostRecords == (read.outcome == WorkFileOutcome::Damaged ? 1 : 0));
  fuzz::Check(read.hasList);
  fuzz::Check(read.goodBytes + read.lostBytes == damaged.size());
  if (last) return;
  fuzz::Check(read.rows == whole.rows);
  for (std::size_t row = 0; row < read.originals.size(); ++row) {
    fuzz::Check(read.originals[row].empty() || read.originals[row] == whole.originals[row]);
  }
}

// The same bytes as a tags file: whole records up to the first that cannot be read, each
// follower's texts inside them, and what was read reads the same on its own.
void CheckTags(std::string_view bytes) {
  const auto inside = [&](std::string_view text) {
    return text.empty() || (text.data() >= bytes.data() &&
                            text.data() + text.size() <= bytes.data() + bytes.size());
  };
  long long taken = 0;
  std::size_t lastEnd = 0;
  const auto take = [&](const FollowerTags& follower) {
    ++taken;
    fuzz::Check(!follower.openId.empty() && inside(follower.openId) && inside(follower.remark));
    lastEnd = std::max(lastEnd, static_cast<std::size_t>(follower.remark.data() +
                                                         follower.remark.size() - bytes.data()));
    for (const auto& [name, kind] : follower.tags) {
      fuzz::Check(!name.empty() && inside(name) && kind <= TagKind::Star);
    }
  };
  const TagFileStats stats = ReadTagFile(bytes, take);
  fuzz::Check(stats.goodBytes + stats.lostBytes == bytes.size());
  fuzz::Check(taken == stats.followers);
  fuzz::Check(taken == 0 || lastEnd <= bytes.size());
  fuzz::Check((stats.outcome == WorkFileOutcome::Complete) ==
              (stats.lostBytes == 0 && stats.goodBytes >= 16));
  if (stats.followers > 0 || stats.outcome == WorkFileOutcome::Complete) {
    const std::string readable = ReadableBytes(bytes, stats.readable, true);
    const TagFileStats again = ReadTagFile(readable, [](const FollowerTags&) {});
    fuzz::Check(again.outcome == WorkFileOutcome::Complete && again.followers == stats.followers);
  }
}

// `bytes` with a tags file's magic, so that the fuzzer reaches its records.
std::string AsTagFile(std::string bytes) {
  constexpr std::string_view kTagMagic{"\x89VTF\r\n\x1a\n", 8};
  if (bytes.size() >= kTagMagic.size()) bytes.replace(0, kTagMagic.size(), kTagMagic);
  return WithChecksums(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The last byte chooses the size of the pieces, the first two the byte flipped.
  const std::size_t piece = size > 0 ? 1 + data[size - 1] % 64 : 1;
  CheckRead(bytes, piece);
  const std::string sealed = WithChecksums(bytes);
  CheckRead(sealed, piece);
  CheckFlip(sealed, size > 1 ? std::size_t{data[0]} << 8 | data[1] : 0);
  CheckTags(bytes);
  CheckTags(AsTagFile(bytes));
  return 0;
}
