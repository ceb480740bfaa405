#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vendrel::fuzz {

// Cuts the fuzzer's bytes into fields at byte 0x01, so one input can carry several texts.
class Fields {
 public:
  Fields(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::string_view Next() {
    const std::size_t cut = rest_.find('\x01');
    const std::string_view field = rest_.substr(0, cut);
    rest_ = cut == std::string_view::npos ? std::string_view{} : rest_.substr(cut + 1);
    return field;
  }

 private:
  std::string_view rest_;
};

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace vendrel::fuzz
