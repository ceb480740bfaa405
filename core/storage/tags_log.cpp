/*
 * Turns the bytes of a tags file into calls on the caller's functions, and turns followers, marks
 * and blacklist pages back into the same record bytes. ReadTagFile walks the records, lets
 * ReadTagRecord parse each payload by its type, and notes in a ReadBook what was kept or lost,
 * from which the outcome and byte counts are then worked out. Nothing of a record is handed on
 * until its whole payload has parsed. The texts handed on are views into the bytes given, so they
 * live only as long as those do. The Put functions write field by field what the Read functions
 * expect, so both sides must change together.
 */
#include "core/storage/tags_log.h"

#include "core/storage/record_bytes.h"
#include "core/storage/record_format.h"

namespace vendrel {
namespace {

// One FollowerTags record's followers, or false when its payload does not read as one.
bool ReadFollowerTags(std::string_view payload, std::vector<FollowerTags>& followers) {
  Payload in{payload};
  std::uint64_t count = 0;
  // Each follower takes at least 4 bytes: a bound that a damaged count cannot pass.
  if (!in.Varint(count) || count > payload.size() / 4) return false;
  // The bound above caps this allocation: a payload of 40 bytes can claim 10 followers at most.
  followers.resize(static_cast<std::size_t>(count));
  for (FollowerTags& follower : followers) {
    std::uint64_t tags = 0;
    // AtEnd is tested last because the flags byte is then taken straight from the payload, with no
    // check of its own.
    if (!in.Text(follower.openId) || follower.openId.empty() || in.AtEnd()) return false;
    const auto flags = static_cast<unsigned char>(payload[in.pos++]);
    if (flags > 3 || !in.Varint(tags) || tags > payload.size() - in.pos) return false;
    follower.following = (flags & 1) != 0;
    follower.tags.clear();
    for (std::uint64_t k = 0; k < tags; ++k) {
      if (in.AtEnd()) return false;
      const auto kind = static_cast<unsigned char>(payload[in.pos++]);
      std::string_view name;
      // Kinds are stored as their enum numbers and Star is the highest accepted, so reordering
      // TagKind would change what existing files mean.
      if (kind > static_cast<unsigned char>(TagKind::Star) || !in.Text(name) || name.empty()) {
        return false;
      }
      follower.tags.emplace_back(name, static_cast<TagKind>(kind));
    }
    if (!in.Text(follower.remark)) return false;
    follower.unionId = {};
    // The UnionID is there only when bit 2 is set; a set bit with an empty text is refused, as
    // PutFollowerTags never writes that.
    if ((flags & 2) != 0 && (!in.Text(follower.unionId) || follower.unionId.empty())) return false;
  }
  // Bytes left over after the last follower make the whole record unreadable.
  return in.AtEnd();
}

// One Blacklist record's page, or false when its payload does not read as one.
bool ReadBlacklist(std::string_view payload, std::vector<std::string_view>& openIds, bool& last) {
  Payload in{payload};
  std::uint64_t count = 0;
  if (in.AtEnd()) return false;
  const auto flags = static_cast<unsigned char>(payload[in.pos++]);
  // Each OPENID takes 2 bytes at least.
  if (flags > 1 || !in.Varint(count) || count > payload.size() / 2) return false;
  last = flags == 1;
  openIds.resize(static_cast<std::size_t>(count));
  for (std::string_view& openId : openIds) {
    if (!in.Text(openId) || openId.empty()) return false;
  }
  return in.AtEnd();
}

// One Given record's marks, or false when its payload does not read as one.
bool ReadGiven(std::string_view payload, std::vector<GivenMarks>& marks) {
  Payload in{payload};
  std::uint64_t count = 0;
  // Each follower takes at least 4 bytes.
  if (!in.Varint(count) || count > payload.size() / 4) return false;
  marks.resize(static_cast<std::size_t>(count));
  for (GivenMarks& mark : marks) {
    std::uint64_t tags = 0;
    if (!in.Text(mark.openId) || mark.openId.empty() || in.AtEnd()) return false;
    const auto flags = static_cast<unsigned char>(payload[in.pos++]);
    if (flags > 7 || !in.Varint(tags) || tags > payload.size() - in.pos) return false;
    mark.remarkGiven = (flags & 1) != 0;
    mark.remarkRefused = (flags & 2) != 0;
    mark.blacklistGiven = (flags & 4) != 0;
    // The count was checked against the bytes left, so a damaged one cannot ask for a huge vector
    // here.
    mark.tags.resize(static_cast<std::size_t>(tags));
    for (std::string_view& name : mark.tags) {
      if (!in.Text(name) || name.empty()) return false;
    }
  }
  return in.AtEnd();
}

// Used to pick out possible record starts after damage: a new record type must be added here too,
// or it would be passed over there.
bool IsTagRecordType(unsigned char type) {
  return type == kFollowerTags || type == kBlacklist || type == kGiven;
}

// A record of the tags file read: its followers to `take`, its blacklist page to `blacklist`, its
// marks to `given`.
bool ReadTagRecord(unsigned char type, std::string_view payload,
                   std::vector<FollowerTags>& followers,
                   const std::function<void(const BlacklistPage&)>& blacklist,
                   const std::function<void(const GivenMarks&)>& given) {
  // The caller hands on whatever is in this list after a success, so without the clear a Blacklist
  // or Given record would repeat the followers of the record before it.
  followers.clear();
  if (type == kFollowerTags) return ReadFollowerTags(payload, followers);
  if (type == kGiven) {
    std::vector<GivenMarks> marks;
    if (!ReadGiven(payload, marks)) return false;
    if (given) {
      for (const GivenMarks& mark : marks) given(mark);
    }
    return true;
  }
  std::vector<std::string_view> openIds;
  bool last = false;
  if (type != kBlacklist || !ReadBlacklist(payload, openIds, last)) return false;
  // The page's span points at the local vector, so it is valid only during the call.
  if (blacklist) blacklist(BlacklistPage{openIds, last});
  return true;
}

}  // namespace

TagFileStats ReadTagFile(std::string_view bytes,
                         const std::function<void(const FollowerTags&)>& take,
                         const std::function<void(const BlacklistPage&)>& blacklist,
                         const std::function<void(const GivenMarks&)>& given) {
  TagFileStats stats;
  if (bytes.size() < kHeaderBytes) {
    // Cut inside its header (or empty): ours, holding nothing.
    stats.outcome = std::string_view(Header(kTagMagic)).starts_with(bytes)
                        ? WorkFileOutcome::CutShort
                        : WorkFileOutcome::NotAWorkFile;
    stats.lostBytes = bytes.size();
    return stats;
  }
  const WorkFileOutcome header = HeaderOutcome(bytes, kTagMagic);
  if (header == WorkFileOutcome::NewerVersion) {
    stats.outcome = header;
    stats.lostBytes = bytes.size();
    return stats;
  }
  // Read as a work file is: past a damaged record (or header) to the next whose checksum holds.
  ReadBook book;
  long long records = 0;
  std::vector<FollowerTags> followers;
  // A damaged header does not stop the read: records are still looked for from where they would
  // begin.
  for (std::size_t at = kHeaderBytes; at < bytes.size();) {
    const std::string_view data = bytes.substr(at);
    std::size_t length = 0;
    // While looking past damage each byte is a candidate start, so one whose type byte is unknown
    // is turned down without working out a checksum. The size test comes first to keep data[8]
    // inside the data.
    const RecordCheck check = book.Looking() && data.size() >= kRecordHeaderBytes &&
                                      !IsTagRecordType(static_cast<unsigned char>(data[8]))
                                  ? RecordCheck::BadChecksum
                                  : CheckRecord(data, data.size(), false, length);
    if (check != RecordCheck::Whole) {
      // A tail too short for a record header is lost in one go; otherwise the search moves on by a
      // single byte, since the next whole record may start anywhere.
      const std::size_t n =
          check == RecordCheck::CutShort && data.size() < kRecordHeaderBytes ? data.size() : 1;
      book.Lose(data.substr(0, n), check == RecordCheck::CutShort);
      at += n;
      continue;
    }
    const std::size_t whole = kRecordHeaderBytes + length;
    if (!ReadTagRecord(static_cast<unsigned char>(data[8]), data.substr(kRecordHeaderBytes, length),
                       followers, blacklist, given)) {
      // The checksum held, so the length can be relied on and the read goes on right behind the
      // record, without a byte by byte search.
      book.LoseRecord(whole);
    } else {
      for (const FollowerTags& follower : followers) take(follower);
      stats.followers += static_cast<long long>(followers.size());
      ++records;
      // Neighbouring records merge into one piece: 40 bytes kept at 100, then 60 at 140, become
      // 100 bytes at 100.
      book.Keep(at, whole);
    }
    at += whole;
  }
  // Must come before lostRecords is read, as it adds the last run of lost bytes when that is not a
  // torn write.
  const bool torn = book.EndsTorn();
  const bool headerDamaged = header != WorkFileOutcome::Complete;
  if (headerDamaged && records == 0) {
    stats.outcome = WorkFileOutcome::NotAWorkFile;
  } else if (headerDamaged || book.lostRecords > 0) {
    // Damage outranks a torn end: a file with both is reported as Damaged.
    stats.outcome = WorkFileOutcome::Damaged;
  } else {
    stats.outcome = torn ? WorkFileOutcome::CutShort : WorkFileOutcome::Complete;
  }
  stats.lostRecords = book.lostRecords;
  // With CutShort nothing was lost in between, so this is also the offset where the torn end
  // begins; with Damaged it is only a sum.
  stats.goodBytes = (headerDamaged ? 0 : kHeaderBytes) + book.keptBytes;
  stats.lostBytes = bytes.size() - stats.goodBytes;
  stats.readable = std::move(book.pieces);
  return stats;
}

// One follower of a FollowerTags record.
void PutFollowerTags(std::string& record, const FollowerTags& follower) {
  const auto text = [&](std::string_view bytes) {
    PutVarint(record, bytes.size());
    record.append(bytes);
  };
  // The OPENID and the tag names must not be empty, or the reader refuses the whole record. The
  // follower count that precedes the followers is left to the caller.
  text(follower.openId);
  // A follower who is following and has a UnionID gets 1 | 2 = 3, the highest value the reader
  // takes.
  record.push_back(
      static_cast<char>((follower.following ? 1 : 0) | (follower.unionId.empty() ? 0 : 2)));
  PutVarint(record, follower.tags.size());
  for (const auto& [name, kind] : follower.tags) {
    record.push_back(static_cast<char>(kind));
    text(name);
  }
  text(follower.remark);
  if (!follower.unionId.empty()) text(follower.unionId);
}

// One follower of a Given record.
void PutGivenMarks(std::string& record, const GivenMarks& marks) {
  const auto text = [&](std::string_view bytes) {
    PutVarint(record, bytes.size());
    record.append(bytes);
  };
  text(marks.openId);
  // A refused remark with the blacklist given makes 2 | 4 = 6; the reader takes values up to 7.
  record.push_back(static_cast<char>((marks.remarkGiven ? 1 : 0) | (marks.remarkRefused ? 2 : 0) |
                                     (marks.blacklistGiven ? 4 : 0)));
  PutVarint(record, marks.tags.size());
  for (const std::string_view name : marks.tags) text(name);
}

// The payload of a Blacklist record.
void PutBlacklistPage(std::string& record, const BlacklistPage& page) {
  // Unlike the two functions above, this writes the entire payload, its count included, so it is
  // called once per record.
  record.push_back(page.last ? '\1' : '\0');
  PutVarint(record, page.openIds.size());
  for (const std::string_view openId : page.openIds) {
    PutVarint(record, openId.size());
    record.append(openId);
  }
}

}  // namespace vendrel
