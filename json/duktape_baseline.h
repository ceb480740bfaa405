#pragma once

#include <string>
#include <string_view>

namespace vendrel::bench {

// Bare Duktape, for benchmarks to compare against: no wrapper, no code-page conversion.

// A heap that stays alive between calls, for parse timings without heap creation.
class BareDuktape {
 public:
  BareDuktape();
  ~BareDuktape();
  BareDuktape(const BareDuktape&) = delete;
  BareDuktape& operator=(const BareDuktape&) = delete;

  // JSON.parse of the UTF-8 text, then String() of its member data.openid. Empty on failure.
  std::string ParseAndJoinOpenIds(std::string_view utf8Json);

 private:
  void* ctx_;
};

// duk_create_heap followed by duk_destroy_heap.
void CreateAndDestroyBareHeap();

}  // namespace vendrel::bench
