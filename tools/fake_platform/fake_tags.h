#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/fake_platform/fake_platform.h"

namespace vendrel::tools {

// What both halves of the fake platform use: a step of its seeded randomness, and an error reply.
inline std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline std::string ErrorReply(long long code, std::string_view errmsg) {
  return R"({"errcode":)" + std::to_string(code) + R"(,"errmsg":")" + std::string(errmsg) + R"("})";
}

// The tag and remark state of both accounts, under its own lock.
struct FakePlatform::TagAccounts {
  static constexpr int kTagOne = 1;
  static constexpr int kStar = 2;

  struct Member {
    std::vector<int> tags;  // ids, 星标组 among them
    std::string remark;
  };
  struct Account {
    std::map<int, std::string> tags;  // id -> name
    int nextId = 100;
    // Followers written to; the original account's others answer from the seed rule.
    std::unordered_map<std::string, Member> members;
    std::unordered_set<std::string> remarkedByCall;
    // The blacklist in the order getblacklist lists it; the original account's seeded ones are
    // put in at its first use.
    std::vector<std::string> blacklist;
    std::unordered_set<std::string> onBlacklist;
    bool blacklistSeeded = false;
  };

  mutable std::mutex mutex;
  Account accounts[2];
  long long remarksToday = 0;
  long long repeatedWrites = 0;
  // New OPENID -> follower index, made at the first call that needs it.
  std::unordered_map<std::string, int> newIndex;
};

}  // namespace vendrel::tools
