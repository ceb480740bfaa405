#pragma once

// The standard input and output of the Windows programs that tests on Linux drive under Wine.
#include <windows.h>

#include <string_view>

namespace vendrel::test {

inline bool ReadExactly(HANDLE in, char* data, DWORD size) {
  while (size > 0) {
    DWORD n = 0;
    if (!::ReadFile(in, data, size, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

inline bool WriteAll(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace vendrel::test
