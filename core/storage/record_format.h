#pragma once

// The format of the record logs, the work file and the tags file: what their bytes are on disk
// and the limits a reader holds them to. Nothing here reads or writes; record_bytes.h encodes,
// record_reader.h and tags_log.h read.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vendrel {

// ---- Layout ----------------------------------------------------------------------------------
//
// Header: 8 bytes of magic, u32 version, u32 CRC-32C of the 12 bytes before it.
// Record: u32 CRC-32C of everything after it, u32 payload length, u8 type, the payload.
// Integers are little-endian; "varint" is LEB128.
//   List       i64 created (ms since 1970, UTC), u64 rows: starts the list
//   Originals  varint first row, then (varint length, bytes) per row, rows in order
//   NewOpenIds (varint zigzag(row - previous row - 1), varint length, bytes) per row
//   Exported   i64 time: every new OPENID so far was exported
//   Summary    i64 created, i64 replaced, u64 rows, u64 new OPENIDs, u8 flags (1 unexported,
//              2 exported): the last record of an earlier list, read without the rest
//
// The tags file has its own magic, the same header and records, and three types of record:
//   FollowerTags varint count, then per follower: (varint length, bytes) OPENID, u8 flags
//                (1 following, 2 a UnionID follows the remark), varint tags, per tag u8 kind and
//                (varint length, bytes) name, (varint length, bytes) remark, then with flag 2
//                (varint length, bytes) UnionID
//   Blacklist    u8 flags (1 the blacklist's last page), varint count, (varint length, bytes)
//                OPENID each: a page of the original account's blacklist
//   Given        varint count, then per follower: (varint length, bytes) original OPENID, u8 flags
//                (1 remark given, 2 remark refused, 4 put on the blacklist), varint tags,
//                (varint length, bytes) name each: what the new account has been given of its, in
//                whole (a later record of the follower only adds to an earlier one)
//
// The magic's high byte and CR LF catch a file that went through a text-mode copy.
constexpr std::string_view kMagic{"\x89VWF\r\n\x1a\n", 8};
constexpr std::string_view kTagMagic{"\x89VTF\r\n\x1a\n", 8};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kRecordHeaderBytes = 9;
// Records are cut at about this much payload (a single longer text makes a longer one).
constexpr std::size_t kRecordTarget = std::size_t{64} << 10;
constexpr std::size_t kSummaryPayload = 33;
constexpr std::size_t kSummaryRecordBytes = kRecordHeaderBytes + kSummaryPayload;
// A file is read back a piece of this size at a time.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// Times past the year 2200 or before 1970 are not a list's.
constexpr std::int64_t kMaxTimeMs = 7'258'118'400'000;

// A record's type byte: 1 to 5 in the work file, 6 to 8 in the tags file.
enum RecordType : std::uint8_t {
  kList = 1,
  kOriginals = 2,
  kNewOpenIds = 3,
  kExported = 4,
  kSummary = 5,
  kFollowerTags = 6,
  kBlacklist = 7,
  kGiven = 8,
};

}  // namespace vendrel
