/*
 * Checks the helpers behind calls that carry many OPENIDs. AskBatchOrEachAlone sends a batch whole
 * and, when one member sinks it, asks again member by member; OpenIdBatch gathers distinct OPENIDs
 * with their rows for such a call; CachedUrl keeps the last address built.
 */
#include "core/runs/batches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendrel {
namespace {

// Writes a part as first+count, so member 1 asked alone reads "1+1*".
std::string Named(const BatchPart& part) {
  return std::to_string(part.first) + "+" + std::to_string(part.count) + (part.alone ? "*" : "");
}

TEST(Batches, EachAloneOnlyWhenOneMemberSinksABatchOfMore) {
  struct Case {
    const char* what;
    std::size_t size;
    std::string answers;  // by call: k answered, s one member sinks it, e the run ends
    std::string calls;    // each call's part, * when alone
    std::string settled;
    bool done;
  };
  const std::vector<Case> cases = {
      {"answered whole", 3, "k", "0+3 ", "0+3 ", true},
      {"sunk: each alone, each settled", 3, "sksk", "0+3 0+1* 1+1* 2+1* ", "0+1* 1+1* 2+1* ", true},
      {"a batch of one is not asked again", 1, "s", "0+1 ", "0+1 ", true},
      {"the run ends on the whole call", 3, "e", "0+3 ", "", false},
      {"the run ends while alone: the rest is not asked", 3, "ske", "0+3 0+1* 1+1* ", "0+1* ",
       false},
  };
  for (const Case& c : cases) {
    std::string calls, settled;
    std::size_t call = 0;
    // With size 3 and answers "ske", the whole call is sunk and settles nothing, member 0 is
    // settled, and member 1 ends the run, so member 2 is not asked and the result is false.
    const bool done = AskBatchOrEachAlone(
        c.size,
        [&](const BatchPart& part) {
          calls += Named(part) + " ";
          // Running past the script makes at() throw, so a call too many fails the test; the count
          // after the run catches a call too few.
          return c.answers.at(call++);
        },
        [](char answer, const BatchPart&) { return answer == 'e'; },
        [](char answer) { return answer == 's'; },
        [&](char, const BatchPart& part) { settled += Named(part) + " "; });
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(settled, c.settled) << c.what;
    EXPECT_EQ(done, c.done) << c.what;
    EXPECT_EQ(call, c.answers.size()) << c.what;
  }
}

TEST(Batches, ABatchHoldsEachOpenIdOnceUpToItsSize) {
  OpenIdBatch batch(3);
  EXPECT_TRUE(batch.Add("a", 4));
  // A repeat is refused along with its row: Rows keeps 4, not 5.
  EXPECT_FALSE(batch.Add("a", 5));
  EXPECT_TRUE(batch.Add("b", 6));
  EXPECT_TRUE(batch.Add("c", 7));
  EXPECT_TRUE(batch.Full());
  EXPECT_FALSE(batch.Add("d", 8));
  EXPECT_EQ(batch.OpenIds(), (std::vector<Text>{"a", "b", "c"}));
  EXPECT_EQ(batch.Rows(), (std::vector<int>{4, 6, 7}));
  const std::vector<int> rows = batch.Rows();
  // Begin and end come from two separate calls, so PartOf has to return a view into rows, not a
  // copy.
  EXPECT_EQ(
      std::vector<int>(PartOf(rows, {1, 2, false}).begin(), PartOf(rows, {1, 2, false}).end()),
      (std::vector<int>{6, 7}));
  batch.Clear();
  EXPECT_TRUE(batch.Empty());
  EXPECT_FALSE(batch.Holds("a"));
  EXPECT_TRUE(batch.Add("a", 9));
}

// The test below compares this count with fixed totals, so another test using MakeUrl would upset
// them.
int urlsMade = 0;
Text MakeUrl(std::string_view base, std::string_view token) {
  ++urlsMade;
  return Text(base) + "?t=" + Text(token);
}

TEST(Batches, TheUrlIsMadeAgainOnlyForANewAddressOrToken) {
  CachedUrl url(&MakeUrl);
  EXPECT_EQ(url("http://a", "1"), "http://a?t=1");
  EXPECT_EQ(url("http://a", "1"), "http://a?t=1");
  EXPECT_EQ(urlsMade, 1);
  EXPECT_EQ(url("http://a", "2"), "http://a?t=2");
  EXPECT_EQ(url("http://b", "2"), "http://b?t=2");
  EXPECT_EQ(urlsMade, 3);
}

}  // namespace
}  // namespace vendrel
