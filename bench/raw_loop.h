#pragma once

// The baseline of the runs' benchmarks: what a run's requests cost with nothing of Vendrel's
// around them.
#include <string>
#include <vector>

#include "bench/raw_curl.h"
#include "json/json_data.h"

namespace vendrel::bench {

// One libcurl handle POSTs the bodies in turn, each reply read by the JSON engine. False when an
// exchange or a reply failed.
inline bool PostEachAndRead(const std::string& url, const std::vector<std::string>& bodies) {
  RawCurlClient client(url);
  JsonDataReader reader;
  JsonValue value;
  std::string reply;
  bool ok = true;
  for (const std::string& body : bodies) {
    ok &= client.Post(body, reply) && reader.Read(reply, value);
  }
  return ok;
}

}  // namespace vendrel::bench
