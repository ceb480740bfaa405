#include "core/tags/tag_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vendrel {
namespace {

std::string Id(int i) {
  return "o" + std::to_string(i * 7919) + "_openid";
}

// Many followers through several growths of the index: each found with its own tags and remark,
// the given marks kept apart from the tags, a follower read again replaced whole.
TEST(TagStore, KeepsEachFollowerByOpenId) {
  TagStore store;
  const auto vip = *store.Tag("VIP", TagKind::Own);
  const auto black = *store.Tag("黑名单", TagKind::Blacklist);
  EXPECT_EQ(store.Tag("VIP", TagKind::Own), vip);  // by name: once in the table
  constexpr int kFollowers = 5'000;
  for (int i = 0; i < kFollowers; ++i) {
    std::vector<TagStore::TagIndex> tags;
    if (i % 2 == 0) tags.push_back(vip);
    if (i % 3 == 0) tags.push_back(black);
    store.Put(Id(i), i % 5 != 4, tags, i % 4 == 0 ? "备注" + std::to_string(i) : "");
  }
  EXPECT_EQ(store.Size(), static_cast<std::size_t>(kFollowers));
  EXPECT_FALSE(store.Find("o1_other"));
  for (int i = 0; i < kFollowers; i += 97) {
    const auto place = store.Find(Id(i));
    ASSERT_TRUE(place);
    EXPECT_EQ(store.OpenIdAt(*place), Id(i));
    const TagStore::Follower follower = store.At(*place);
    EXPECT_EQ(follower.following, i % 5 != 4);
    EXPECT_EQ(follower.tags.size(), std::size_t{i % 2 == 0} + std::size_t{i % 3 == 0});
    EXPECT_EQ(follower.remark, i % 4 == 0 ? "备注" + std::to_string(i) : "");
  }

  const std::size_t place = *store.Find(Id(6));
  store.MarkTagGiven(place, 1);
  store.MarkRemarkGiven(place);
  TagStore::Follower six = store.At(place);
  EXPECT_FALSE(TagStore::Given(six.tags[0]));
  EXPECT_TRUE(TagStore::Given(six.tags[1]));
  EXPECT_EQ(store.TagName(six.tags[1]), "黑名单");
  EXPECT_EQ(store.KindOf(six.tags[1]), TagKind::Blacklist);
  EXPECT_TRUE(six.remarkGiven);

  const std::vector<TagStore::TagIndex> only{black};
  store.Put(Id(6), true, only, "新的");
  six = store.At(*store.Find(Id(6)));
  ASSERT_EQ(six.tags.size(), 1u);
  EXPECT_FALSE(TagStore::Given(six.tags[0]));
  EXPECT_EQ(six.remark, "新的");
  EXPECT_FALSE(six.remarkGiven);
  EXPECT_EQ(store.Size(), static_cast<std::size_t>(kFollowers));
}

// A tag table of many names, found by hash; the UnionIDs and the blacklist kept beside; a tag
// an older file kept as the blacklist (the tag of id 1) read back as an ordinary tag of its name.
TEST(TagStore, TagsByNameUnionIdsAndTheBlacklist) {
  TagStore store;
  for (int i = 0; i < 30'000; ++i) {
    ASSERT_EQ(store.Tag("标签" + std::to_string(i), TagKind::Own), i);
  }
  EXPECT_EQ(store.Tag("标签29999", TagKind::Own), 29'999);
  EXPECT_EQ(store.Tag("标签5", TagKind::Star), 30'000);  // another kind, another tag
  while (store.TagCount() < TagStore::kMaxTags) {
    store.Tag("t" + std::to_string(store.TagCount()), TagKind::Own);
  }
  EXPECT_FALSE(store.Tag("one too many", TagKind::Own));
  EXPECT_EQ(store.Tag("标签7", TagKind::Own), 7);  // the names there still found
  FollowerTags past;
  past.openId = "oPAST";
  past.tags = {{"one too many", TagKind::Own}};
  EXPECT_FALSE(store.Put(past));  // not kept without its tag
  EXPECT_FALSE(store.Find("oPAST"));

  TagStore older;
  FollowerTags follower;
  follower.openId = "oOLD";
  follower.following = true;
  follower.tags = {{"每天一罐可乐星人", TagKind::Blacklist}, {"VIP", TagKind::Own}};
  follower.remark = "老客户";
  follower.unionId = "oUNION";
  ASSERT_TRUE(older.Put(follower));
  const TagStore::Follower kept = older.At(*older.Find("oOLD"));
  ASSERT_EQ(kept.tags.size(), 2u);
  EXPECT_EQ(older.TagName(kept.tags[0]), "每天一罐可乐星人");
  EXPECT_EQ(older.KindOf(kept.tags[0]), TagKind::Own);
  EXPECT_EQ(kept.remark, "老客户");
  EXPECT_EQ(kept.unionId, "oUNION");

  const std::vector<std::string_view> page = {"oB1", "oB2"};
  older.PutBlacklist({page, false});
  EXPECT_FALSE(older.BlacklistWhole());
  older.PutBlacklist({page, true});
  EXPECT_TRUE(older.BlacklistWhole());
  EXPECT_EQ(older.BlacklistSize(), 2u);
  EXPECT_TRUE(older.Blacklisted("oB2"));
  EXPECT_FALSE(older.Blacklisted("oOLD"));
  older.MarkBlacklistGiven("oB2");
  EXPECT_TRUE(older.BlacklistGiven("oB2"));
  EXPECT_FALSE(older.BlacklistGiven("oB1"));
  std::set<std::string> listed;
  older.VisitBlacklist([&](std::string_view openId, bool given) {
    listed.emplace(std::string(openId) + (given ? " given" : ""));
  });
  EXPECT_EQ(listed, (std::set<std::string>{"oB1", "oB2 given"}));
}

}  // namespace
}  // namespace vendrel
