#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "http/http_transport.h"

// What the in-memory platforms of the workflow tests share: followers' OPENIDs and the requests
// as the platform receives them.
namespace vendrel::test {

// Follower i's OPENID and its OPENID under the new account: 28 characters, as the platform's.
inline std::string OpenId(int i) {
  std::string id = "o" + std::to_string(i);
  return id + std::string(28 - id.size(), 'x');
}
inline std::string Mapped(std::string_view original) {
  return "n" + std::string(original.substr(1));
}

// A value of a query string; empty when the query has none.
inline std::string QueryParam(std::string_view query, std::string_view name) {
  const std::string key = std::string(name) + "=";
  for (std::size_t at = 0; at <= query.size();) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    if (query.substr(at, key.size()) == key) {
      return std::string(query.substr(at + key.size(), end - at - key.size()));
    }
    at = end + 1;
  }
  return {};
}

// A request as the platform received it.
struct Call {
  std::string path;   // without the query
  std::string query;  // after '?'
  std::string token;  // access_token of the query
  std::string body;
};

inline Call CallOf(const PreparedRequest& request) {
  Call call;
  const std::size_t query = request.path.find('?');
  call.path = request.path.substr(0, query);
  if (query != std::string::npos) call.query = request.path.substr(query + 1);
  call.token = QueryParam(call.query, "access_token");
  call.body.assign(request.body.begin(), request.body.end());
  return call;
}

}  // namespace vendrel::test
