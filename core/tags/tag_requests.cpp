#include "core/tags/tag_requests.h"

#include <cmath>
#include <optional>

#include "core/platform/platform_api.h"
#include "http/url.h"
#include "json/json_data.h"

namespace vendrel {
namespace {

Text Url(std::string_view apiBase, std::string_view path, std::string_view token) {
  return Text(apiBase) + Text(path) + "?access_token=" + PercentEncode(token);
}

std::optional<long long> Integer(const JsonValue* value) {
  if (value == nullptr || value->kind != JsonValue::Kind::Number) return std::nullopt;
  const double n = value->number;
  if (!std::isfinite(n) || std::abs(n) >= 1e15 || std::trunc(n) != n) return std::nullopt;
  return static_cast<long long>(n);
}

std::string StringOf(const JsonValue* value) {
  return value != nullptr && value->IsString() ? value->string : std::string();
}

bool ReadTag(const JsonValue& item, AccountTag& tag) {
  const auto id = Integer(item.Member("id"));
  const JsonValue* name = item.Member("name");
  if (!id || name == nullptr || !name->IsString()) return false;
  tag = {*id, name->string};
  return true;
}

// A follower of a batchget reply; `refused` says why one past the caps cannot be kept.
FollowerTagInfo ReadFollower(const JsonValue& item) {
  FollowerTagInfo info;
  info.openId = StringOf(item.Member("openid"));
  info.following = Integer(item.Member("subscribe")).value_or(0) == 1;
  info.remark = StringOf(item.Member("remark"));
  info.unionId = StringOf(item.Member("unionid"));
  const JsonValue* ids = item.Member("tagid_list");
  if (ids != nullptr && ids->kind == JsonValue::Kind::Array) {
    if (ids->elements.size() > kMaxReplyFollowerTags) {
      info.refused = "平台回复的标签超过" + std::to_string(kMaxReplyFollowerTags) + "个";
      return info;
    }
    for (const JsonValue& id : ids->elements) {
      if (const auto n = Integer(&id)) info.tagIds.push_back(*n);
    }
  }
  if (info.remark.size() > kMaxReplyText || info.unionId.size() > kMaxReplyText) {
    info.refused = "平台回复的备注或UnionID超过" + std::to_string(kMaxReplyText) + "字节";
  }
  return info;
}

}  // namespace

Text TagsGetUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/tags/get", token);
}
Text UserInfoBatchGetUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/user/info/batchget", token);
}
Text TagsCreateUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/tags/create", token);
}
Text BatchTaggingUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/tags/members/batchtagging", token);
}
Text BatchBlacklistUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/tags/members/batchblacklist", token);
}
Text UpdateRemarkUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/user/info/updateremark", token);
}
Text GetBlacklistUrl(std::string_view apiBase, std::string_view token) {
  return Url(apiBase, "/cgi-bin/tags/members/getblacklist", token);
}

Text UserInfoBatchGetBody(const std::vector<Text>& openIds) {
  Text body = "{\"user_list\":[";
  for (std::size_t i = 0; i < openIds.size(); ++i) {
    if (i != 0) body += ',';
    body += "{\"openid\":\"" + JsonEscape(openIds[i]) + "\",\"lang\":\"zh_CN\"}";
  }
  return body + "]}";
}

Text TagsCreateBody(std::string_view name) {
  return "{\"tag\":{\"name\":\"" + JsonEscape(name) + "\"}}";
}

Text BatchTaggingBody(const std::vector<Text>& openIds, long long tagId) {
  Text body = "{\"openid_list\":";
  AppendJsonStrings(body, openIds);
  return body + ",\"tagid\":" + std::to_string(tagId) + "}";
}

Text BatchBlacklistBody(const std::vector<Text>& openIds) {
  Text body = "{\"openid_list\":";
  AppendJsonStrings(body, openIds);
  return body + "}";
}

Text UpdateRemarkBody(std::string_view openId, std::string_view remark) {
  return "{\"openid\":\"" + JsonEscape(openId) + "\",\"remark\":\"" + JsonEscape(remark) + "\"}";
}

Text GetBlacklistBody(std::string_view beginOpenId) {
  return "{\"begin_openid\":\"" + JsonEscape(beginOpenId) + "\"}";
}

TagReplyReader::TagReplyReader() : json_(std::make_unique<JsonDataReader>()) {}
TagReplyReader::~TagReplyReader() = default;

TagReply TagReplyReader::Read(std::string_view reply, Kind kind) {
  TagReply result;
  JsonValue root;
  if (!json_->Read(reply, root) || root.kind != JsonValue::Kind::Object) {
    if (!reply.empty()) result.call.errmsg = "not JSON";  // NoReply either way
    return result;
  }
  const PlatformError error = PlatformErrorOf(root);
  if (root.Member("errcode") != nullptr && error.code.value_or(-2) != 0) {
    // A code that is no integer the platform could mean is still an error, just an unknown one.
    result.call = OutcomeOfErrorCode(error.code.value_or(0), error.message);
    if (!error.code) result.call.kind = Outcome::PlatformError;
    return result;
  }
  const auto shapeError = [&](std::string_view what) {
    result.call = OutcomeOfErrorCode(0, what);
    return result;
  };
  switch (kind) {
    case Kind::Tags: {
      const JsonValue* tags = root.Member("tags");
      if (tags == nullptr || tags->kind != JsonValue::Kind::Array) return shapeError("no tags");
      if (tags->elements.size() > kMaxReplyTags) return shapeError("too many tags");
      for (const JsonValue& item : tags->elements) {
        AccountTag tag;
        if (!ReadTag(item, tag)) continue;
        if (tag.name.size() > kMaxReplyText) return shapeError("tag name too long");
        result.tags.push_back(std::move(tag));
      }
      break;
    }
    case Kind::Created: {
      const JsonValue* tag = root.Member("tag");
      AccountTag made;
      if (tag == nullptr || !ReadTag(*tag, made)) return shapeError("no tag");
      result.tags.push_back(std::move(made));
      break;
    }
    case Kind::Followers: {
      const JsonValue* list = root.Member("user_info_list");
      if (list == nullptr || list->kind != JsonValue::Kind::Array) {
        return shapeError("no user_info_list");
      }
      for (const JsonValue& item : list->elements) {
        FollowerTagInfo info = ReadFollower(item);
        if (!info.openId.empty()) result.followers.push_back(std::move(info));
      }
      break;
    }
    case Kind::Blacklist: {
      // The last page has no data; a page's OPENIDs that are not all texts are no page.
      const JsonValue* data = root.Member("data");
      const JsonValue* ids = data != nullptr ? data->Member("openid") : nullptr;
      if (ids != nullptr && ids->kind == JsonValue::Kind::Array) {
        if (ids->elements.size() > kMaxReplyBlacklist) return shapeError("too many OPENIDs");
        for (const JsonValue& id : ids->elements) {
          if (!id.IsString() || id.string.size() > kMaxReplyText) return shapeError("bad OPENID");
          if (!id.string.empty()) result.openIds.emplace_back(id.string);
        }
      }
      result.nextOpenId = StringOf(root.Member("next_openid"));
      break;
    }
    case Kind::Done:
      break;
  }
  result.call.kind = Outcome::Succeeded;
  return result;
}

}  // namespace vendrel
