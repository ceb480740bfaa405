#pragma once

// What a benchmark reads of the process's memory.
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace vendrel::bench {

// Resident and peak resident memory of the process, in bytes.
inline std::size_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  std::size_t kb = 0;
  while (status >> name) {
    if (name == key) {
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

inline std::size_t HeapInUse() {
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

}  // namespace vendrel::bench
