// The fake platform's tag and remark calls, as the handlers answer them: the limits and errors the
// platform states, per account, and the day that starts the remark quota again.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/fake_platform/fake_platform.h"

namespace vendrel {
namespace {

using tools::FakePlatform;
using tools::FakePlatformConfig;

// Runs one fake platform through a single long scenario and matches each reply against an exact
// success text or an error code. Limits are set very low in the config, so one or two calls reach
// each of them. The order of the calls matters: tags created first are used by the later tagging
// calls, a day passes between the remarks, and the state read at the end shows that refused calls
// changed nothing.
std::string List(const std::vector<std::string>& ids) {
  std::string list = "[";
  // The list already holds "[", so a size above 1 means an id came before and a comma is due:
  // {"a","b"} gives ["a","b"], and no ids give [].
  for (const std::string& id : ids) list += (list.size() > 1 ? ",\"" : "\"") + id + "\"";
  return list + "]";
}

TEST(FakeTags, LimitsAndErrorsPerAccount) {
  FakePlatformConfig config;
  config.followers = 100;
  config.tags = 3;
  config.remarks = 10;
  config.unfollowed = 5;
  config.tagLimit = 2;
  config.tagsPerFollower = 1;
  config.remarkDailyQuota = 1;
  FakePlatform platform(config);
  const std::string& original = config.originalToken;
  const std::string& fresh = config.newToken;
  std::vector<std::string> news;
  // Sixty ids, so that a batch of 51 can be built wholly from valid ones and only its size can be
  // refused.
  for (int i = 0; i < 60; ++i) news.push_back(platform.NewOpenId(platform.OriginalOpenId(i)));
  const std::string gone = platform.NewOpenId(platform.OriginalOpenId(99));

  // The name goes into the JSON unescaped, so it must hold no quote or backslash.
  const auto create = [&](const std::string& name) {
    return platform.TagsCreateCall(fresh, R"({"tag":{"name":")" + name + R"("}})");
  };
  const auto tagging = [&](const std::vector<std::string>& ids, int tag) {
    return platform.BatchTaggingCall(
        fresh, R"({"openid_list":)" + List(ids) + R"(,"tagid":)" + std::to_string(tag) + "}");
  };
  EXPECT_EQ(create("A"), R"({"tag":{"id":100,"name":"A"}})");
  EXPECT_NE(create("A").find("45157"), std::string::npos);
  EXPECT_NE(create("星标组").find("45157"), std::string::npos);
  EXPECT_NE(create(std::string(31, 'x')).find("45158"), std::string::npos);
  // Thirty Chinese characters take 90 bytes in UTF-8 and still pass, so the limit counts
  // characters. The id is 101, right after A's 100: the three refused names used up no id.
  EXPECT_EQ(
      create("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"),
      R"({"tag":{"id":101,"name":"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}})");
  // A and the long name fill tagLimit = 2, so a third valid name is refused.
  EXPECT_NE(create("C").find("45056"), std::string::npos);

  EXPECT_EQ(tagging({news[0], news[1]}, 100), R"({"errcode":0,"errmsg":"ok"})");
  EXPECT_NE(tagging({news[0]}, 101).find("45059"), std::string::npos);  // one tag a follower
  // Tag 102 would have been C's id, but C was refused.
  EXPECT_NE(tagging({news[2]}, 102).find("45159"), std::string::npos);
  EXPECT_NE(tagging({news[2]}, 1).find("45159"), std::string::npos);  // 黑名单 by its own call
  EXPECT_NE(tagging({"bad"}, 100).find("40003"), std::string::npos);
  EXPECT_NE(tagging({platform.OriginalOpenId(3)}, 100).find("49003"), std::string::npos);
  EXPECT_NE(tagging({gone}, 100).find("49003"), std::string::npos);  // never moved
  EXPECT_NE(tagging(std::vector<std::string>(news.begin(), news.begin() + 51), 100).find("40032"),
            std::string::npos);
  // Tagging again with the same tag succeeds despite tagsPerFollower = 1, and is counted as a
  // repeated write.
  EXPECT_EQ(tagging({news[0]}, 100), R"({"errcode":0,"errmsg":"ok"})");
  EXPECT_EQ(platform.RepeatedWrites(), 1);
  EXPECT_NE(platform
                .BatchBlacklistCall(
                    fresh, R"({"openid_list":)" + List({news.begin(), news.begin() + 21}) + "}")
                .find("40032"),
            std::string::npos);
  EXPECT_EQ(platform.BatchBlacklistCall(fresh, R"({"openid_list":)" + List({news[5]}) + "}"),
            R"({"errcode":0,"errmsg":"ok"})");

  const auto remark = [&](const std::string& id, const std::string& text) {
    return platform.UpdateRemarkCall(fresh,
                                     R"({"openid":")" + id + R"(","remark":")" + text + R"("})");
  };
  EXPECT_EQ(remark(news[0], "r"), R"({"errcode":0,"errmsg":"ok"})");
  // The remark on news[0] used up the day's quota of 1.
  EXPECT_NE(remark(news[1], "r").find("45009"), std::string::npos);
  platform.AdvanceDay();
  EXPECT_EQ(remark(news[1], "r"), R"({"errcode":0,"errmsg":"ok"})");

  const FakePlatform::AccountTags state = platform.TagsOf(true);
  // Exactly two members: the refused batch of 51 was not applied in part.
  EXPECT_EQ(state.members.at("A"), (std::set<std::string>{news[0], news[1]}));
  EXPECT_EQ(state.members.at("黑名单"), std::set<std::string>{news[5]});
  EXPECT_EQ(state.remarks.size(), 2u);

  // The original account: its seeded followers, the last ones no longer following; another
  // account's token is refused.
  const FakePlatform::AccountTags seeded = platform.TagsOf(false);
  EXPECT_EQ(seeded.remarks.size(), 10u);
  // Follower 99 is among the last 5 of 100, which config.unfollowed marks.
  const std::string read = platform.UserInfoBatchGetCall(
      original, R"({"user_list":[{"openid":")" + platform.OriginalOpenId(99) + R"("}]})");
  EXPECT_NE(read.find(R"("subscribe":0)"), std::string::npos) << read;
  EXPECT_NE(platform.TagsGetCall("WRONG").find("40001"), std::string::npos);
  EXPECT_NE(platform.TagsGetCall(original).find(R"("name":"标签03")"), std::string::npos);
}

}  // namespace
}  // namespace vendrel
