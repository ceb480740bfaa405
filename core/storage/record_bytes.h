#pragma once

// The bytes of the record logs (record_format.h): little-endian integers, LEB128 varints, zigzag
// deltas and times as written and read; a file's header; a record opened, closed and sealed with
// its checksum; a payload read without reading past its end; and a whole file of records written
// through a staging buffer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/storage/record_format.h"

namespace vendrel {

inline void PutU32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                         static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

inline void PutU64(std::string& out, std::uint64_t v) {
  PutU32(out, static_cast<std::uint32_t>(v));
  PutU32(out, static_cast<std::uint32_t>(v >> 32));
}

inline void StoreU32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(v >> (8 * i));
}

inline std::uint32_t LoadU32(const char* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(at[i]);
  return v;
}

inline std::uint64_t LoadU64(const char* at) {
  return LoadU32(at) | std::uint64_t{LoadU32(at + 4)} << 32;
}

// Writes `v` as LEB128 at `at`; the bytes used (at most 10).
inline std::size_t EncodeVarint(char* at, std::uint64_t v) {
  std::size_t n = 0;
  while (v >= 0x80) {
    at[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  at[n++] = static_cast<char>(v);
  return n;
}

inline void PutVarint(std::string& out, std::uint64_t v) {
  char bytes[10];
  out.append(bytes, EncodeVarint(bytes, v));
}

// Reads a LEB128 value at `pos`, moving past it. False when the bytes end first or it does not
// fit 64 bits.
bool GetVarint(std::string_view bytes, std::size_t& pos, std::uint64_t& v);

inline std::uint64_t Zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

inline std::int64_t ToMs(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

inline std::chrono::system_clock::time_point FromMs(std::int64_t ms) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(ms)));
}

// A file's header: magic, version and its checksum.
std::string Header(std::string_view magic = kMagic);

// Starts a record of `type` at the end of `out`; CloseRecordAt sets its length, SealRecords its
// checksum.
std::size_t OpenRecordAt(std::string& out, RecordType type);
void CloseRecordAt(std::string& out, std::size_t at);

// Sets the checksum of every record in `bytes` from `from` on, which holds whole records only.
void SealRecords(std::string& bytes, std::size_t from = 0);

// A record's payload: a varint cursor that fails rather than reads past the end.
struct Payload {
  std::string_view bytes;
  std::size_t pos = 0;

  bool AtEnd() const { return pos >= bytes.size(); }
  bool Varint(std::uint64_t& v) {
    if (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) {
      v = static_cast<unsigned char>(bytes[pos++]);  // lengths under 128, rows in order
      return true;
    }
    return GetVarint(bytes, pos, v);
  }
  bool Text(std::string_view& text) {
    std::uint64_t length = 0;
    if (!Varint(length) || length > bytes.size() - pos) return false;
    text = bytes.substr(pos, static_cast<std::size_t>(length));
    pos += static_cast<std::size_t>(length);
    return true;
  }
  // The row of a NewOpenIds entry after `previous`. Unsigned arithmetic: a damaged delta wraps
  // rather than overflows, and then fails the caller's check.
  bool Row(std::uint64_t previous, std::uint64_t& row) {
    std::uint64_t delta = 0;
    if (!Varint(delta)) return false;
    row = previous + 1 + (delta >> 1 ^ (~(delta & 1) + 1));
    return true;
  }
};

// Writes of a list go out in pieces of about this size.
constexpr std::size_t kStagingBytes = 1 << 20;

// Writes a whole file of records through a staging buffer, a piece at a time.
class RecordWriter {
 public:
  explicit RecordWriter(std::function<bool(std::string_view)> write,
                        std::string_view magic = kMagic)
      : write_(std::move(write)), staging_(Header(magic)), unsealed_(kHeaderBytes) {
    staging_.reserve(kStagingBytes + kRecordTarget);
  }

  // Starts a record of `type`; its payload goes at the end of the string returned.
  std::string& Begin(RecordType type) {
    End();
    open_ = OpenRecordAt(staging_, type);
    type_ = type;
    return staging_;
  }
  bool Has(RecordType type) const { return open_ != std::string::npos && type_ == type; }
  std::string& Payload() { return staging_; }
  std::size_t PayloadBytes() const { return staging_.size() - open_ - kRecordHeaderBytes; }
  void End() {
    if (open_ == std::string::npos) return;
    CloseRecordAt(staging_, open_);
    open_ = std::string::npos;
    if (staging_.size() >= kStagingBytes) Send();
  }
  // The rest written; false when any write failed.
  bool Finish() {
    End();
    Send();
    return ok_;
  }
  std::uint64_t Bytes() const { return sent_ + staging_.size(); }

 private:
  void Send() {
    SealRecords(staging_, unsealed_);
    if (ok_ && !staging_.empty()) ok_ = write_(staging_);
    sent_ += staging_.size();
    staging_.clear();
    unsealed_ = 0;
  }

  std::function<bool(std::string_view)> write_;
  std::string staging_;
  std::size_t unsealed_;  // where the records in staging_ begin
  std::size_t open_ = std::string::npos;
  RecordType type_ = kList;
  std::uint64_t sent_ = 0;
  bool ok_ = true;
};

}  // namespace vendrel
