/*
 * Computes CRC-32C with tables or, on x86-64 processors that have it, with the SSE4.2 instruction.
 * The tables are built at compile time and also serve to build the shift that joins the hardware
 * path's lanes. The inner functions work on the raw register; the public ones invert it before and
 * after, so a result passed back in as `crc` continues the same checksum over the next bytes.
 */
#include "core/storage/crc32c.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <nmmintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstring>

namespace vendrel {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0x82F63B78;  // reflected Castagnoli

// Slicing by 8: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t crc = b;
    // The low bit leaves first, and the polynomial is folded in when that bit is 1. For b = 128,
    // seven plain shifts give 1 and the eighth leaves the polynomial itself.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? kCrcPolynomial : 0);
    tables[0][b] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      // Feeds one more zero byte to the entry of the table before, so table k must be filled after
      // table k - 1.
      const std::uint32_t prev = tables[k - 1][b];
      tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}
constexpr auto kCrcTables = MakeCrcTables();

std::uint32_t Crc32cSoftware(const unsigned char* p, std::size_t n, std::uint32_t crc) {
  for (; n >= 8; p += 8, n -= 8) {
    // Put together by shifts, so the result does not depend on the machine's byte order.
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    // The first of the eight bytes has seven behind it and uses table 7; the last has none and
    // uses table 0.
    crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^
          kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^ kCrcTables[3][p[4]] ^
          kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^ kCrcTables[0][p[7]];
  }
  for (; n > 0; ++p, --n) crc = (crc >> 8) ^ kCrcTables[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(__x86_64__)
// The hardware path runs three streams side by side (the instruction can start one every cycle
// but takes three to finish) and joins them: a register moved past kLane zero bytes is a linear
// map of its 32 bits, tabulated a byte at a time.
constexpr std::size_t kLane = 4096;

struct LaneShift {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};

  // Sends each single-bit register through kLane zero bytes; by linearity, a byte's entry is the
  // XOR of the results of its set bits. For k = 1 and b = 5 that is bits[8] ^ bits[10].
  LaneShift() {
    std::array<std::uint32_t, 32> bits{};
    for (int bit = 0; bit < 32; ++bit) {
      std::uint32_t crc = std::uint32_t{1} << bit;
      for (std::size_t i = 0; i < kLane; ++i) crc = (crc >> 8) ^ kCrcTables[0][crc & 0xFF];
      bits[static_cast<std::size_t>(bit)] = crc;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t shifted = 0;
        for (std::size_t j = 0; j < 8; ++j) {
          if ((b >> j & 1) != 0) shifted ^= bits[8 * k + j];
        }
        tables[k][b] = shifted;
      }
    }
  }
  std::uint32_t operator()(std::uint32_t crc) const {
    return tables[0][crc & 0xFF] ^ tables[1][(crc >> 8) & 0xFF] ^ tables[2][(crc >> 16) & 0xFF] ^
           tables[3][crc >> 24];
  }
};

// Call only where HasCrcInstruction is true: elsewhere the instruction faults.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cHardware(const unsigned char* p,
                                                               std::size_t n, std::uint32_t crc) {
  static const LaneShift shift;
  const auto load = [](const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  };
  std::uint64_t a = crc;
  for (; n >= 3 * kLane; p += 3 * kLane, n -= 3 * kLane) {
    // Only `a` carries the register so far; the other two lanes start from zero and are joined by
    // XOR below.
    std::uint64_t b = 0, c = 0;
    for (std::size_t i = 0; i < kLane; i += 8) {
      a = _mm_crc32_u64(a, load(p + i));
      b = _mm_crc32_u64(b, load(p + kLane + i));
      c = _mm_crc32_u64(c, load(p + 2 * kLane + i));
    }
    // Lane a has two lanes behind it and is shifted twice, b once, c not at all.
    a = shift(shift(static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b)) ^
        static_cast<std::uint32_t>(c);
  }
  // What is left after the lanes: 12,301 bytes make one round of 12,288, one step of 8 and five
  // single bytes.
  for (; n >= 8; p += 8, n -= 8) a = _mm_crc32_u64(a, load(p));
  auto narrow = static_cast<std::uint32_t>(a);
  for (; n > 0; ++p, --n) narrow = _mm_crc32_u8(narrow, *p);
  return narrow;
}

bool HasCrcInstruction() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
}
#endif

}  // namespace

std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  crc = ~crc;
#if defined(__x86_64__)
  // The processor is asked once, on the first call.
  static const bool hardware = HasCrcInstruction();
  crc = hardware ? Crc32cHardware(p, bytes.size(), crc) : Crc32cSoftware(p, bytes.size(), crc);
#else
  crc = Crc32cSoftware(p, bytes.size(), crc);
#endif
  return ~crc;
}

std::uint32_t Crc32cPortable(std::string_view bytes, std::uint32_t crc) {
  return ~Crc32cSoftware(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ~crc);
}

}  // namespace vendrel
