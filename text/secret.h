#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vendrel {

// Overwrites `size` bytes at `data` with zeros; the compiler may not drop the stores.
void WipeBytes(void* data, std::size_t size);
// Overwrites a string's bytes, then empties it.
void WipeText(std::string& text);

// A text that must not outlive its use, such as an AppSecret: its bytes are overwritten when it
// is replaced, cleared or destroyed. It cannot be copied; a move hands over the one buffer.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view value) { Assign(value); }
  ~SecretText() { Clear(); }
  SecretText(SecretText&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      Clear();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Sized once, so no reallocation leaves a copy behind.
  void Assign(std::string_view value) {
    Clear();
    bytes_.reserve(value.size());
    bytes_.assign(value.begin(), value.end());
  }
  void Clear() {
    WipeBytes(bytes_.data(), bytes_.size());
    bytes_.clear();
    bytes_.shrink_to_fit();
  }
  std::string_view View() const { return {bytes_.data(), bytes_.size()}; }
  bool Empty() const { return bytes_.empty(); }

 private:
  std::vector<char> bytes_;
};

}  // namespace vendrel
