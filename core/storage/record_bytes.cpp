/*
 * Builds records in place at the end of a string: opened with blank fields, filled by the caller,
 * closed with their length, then sealed, since the checksum covers the length.
 */
#include "core/storage/record_bytes.h"

#include "core/storage/crc32c.h"

namespace vendrel {

bool GetVarint(std::string_view bytes, std::size_t& pos, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= bytes.size()) return false;
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    // The tenth byte has room for bit 63 alone: above 1 it would overflow or run on.
    if (shift == 63 && byte > 1) return false;
    v |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return true;
  }
  return false;
}

std::string Header(std::string_view magic) {
  std::string header(magic);
  PutU32(header, kVersion);
  PutU32(header, Crc32c(header));
  return header;
}

std::size_t OpenRecordAt(std::string& out, RecordType type) {
  const std::size_t at = out.size();
  out.append(8, '\0');
  out.push_back(static_cast<char>(type));
  return at;
}

void CloseRecordAt(std::string& out, std::size_t at) {
  // Counts everything up to the end of `out` as payload, so close before appending anything else.
  StoreU32(out.data() + at + 4, static_cast<std::uint32_t>(out.size() - at - kRecordHeaderBytes));
}

void SealRecords(std::string& bytes, std::size_t from) {
  for (std::size_t at = from; at + kRecordHeaderBytes <= bytes.size();) {
    const std::size_t length = LoadU32(bytes.data() + at + 4);
    // Four length bytes, the type byte and the payload: 21 bytes for a 16-byte payload.
    const std::string_view covered(bytes.data() + at + 4, 5 + length);
    StoreU32(bytes.data() + at, Crc32c(covered));
    at += kRecordHeaderBytes + length;
  }
}

}  // namespace vendrel
