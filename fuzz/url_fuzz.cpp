// URL pieces: a lower-case host without "/", a port that is no negative number, a path that
// starts with "/".
#include "fuzz/fuzz_input.h"
#include "http/url.h"

using namespace vendrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const Text host = UrlHost(url);
  const Text withPort = UrlHost(url, true);
  fuzz::Check(host.find('/') == Text::npos);
  fuzz::Check(withPort.compare(0, host.size(), host) == 0);
  for (char c : withPort) fuzz::Check(!(c >= 'A' && c <= 'Z'));
  const int port = UrlPort(url);
  fuzz::Check(port >= 0);
  const Text path = UrlPath(url);
  fuzz::Check(!path.empty() && path[0] == '/');
  fuzz::Check(path == "/" || url.find(path) != std::string_view::npos);
  return 0;
}
