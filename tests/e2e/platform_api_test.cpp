#include <gtest/gtest.h>

#include "core/platform/platform_api.h"
#include "core/workflows/workflows.h"

namespace vendrel {
namespace {

TEST(PlatformApi, ProductionRequestsBothGoOverHttps) {
  const Text base = WorkflowConfig::DefaultApiBase();
  ASSERT_EQ(base.rfind("https://", 0), 0u) << base;
  EXPECT_EQ(UserListUrl(base, "TOKEN"), base + "/cgi-bin/user/get?access_token=TOKEN");
  EXPECT_EQ(UserListUrl(base, "TOKEN", "oNEXT"),
            base + "/cgi-bin/user/get?access_token=TOKEN&next_openid=oNEXT");
  EXPECT_EQ(ChangeOpenIdUrl(base, "NEW"), base + "/cgi-bin/changeopenid?access_token=NEW");
}

TEST(PlatformApi, TypedValuesCannotChangeWhatTheRequestSays) {
  struct Case {
    std::string_view appId, openId, body;
  };
  const Case cases[] = {
      {"wxA", "oB", "{\r\n\"from_appid\":\"wxA\",\r\n\"openid_list\":[\"oB\"]\r\n}"},
      {"", "", "{\r\n\"from_appid\":\"\",\r\n\"openid_list\":[\"\"]\r\n}"},
      {"a\"b", "c\\d", "{\r\n\"from_appid\":\"a\\\"b\",\r\n\"openid_list\":[\"c\\\\d\"]\r\n}"},
      {"x\r\ny", "|appid|",
       "{\r\n\"from_appid\":\"x\\u000d\\u000ay\",\r\n\"openid_list\":[\"|appid|\"]\r\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeOpenIdBody(c.appId, c.openId), c.body);
  // Valid values go out byte for byte: 42 bytes of template plus the two values.
  EXPECT_EQ(ChangeOpenIdBody("wx0a1b2c3d4e5f6a7b", "o6_bmjrPTlm6_2sgVt7hMZOPfL2M").size(),
            42u + 18 + 28);
  EXPECT_EQ(UserListUrl("http://h", "a&next_openid=x"),
            "http://h/cgi-bin/user/get?access_token=a%26next_openid%3Dx");
}

}  // namespace
}  // namespace vendrel
