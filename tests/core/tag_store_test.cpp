#include "core/tag_store.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vendrel
