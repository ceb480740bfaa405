// The Windows transport in a process of its own, for the transport tests that run on Linux
// (tests/support/windows_transport.h): reads prepared requests from its standard input, performs
// each with one WinHttpTransport and writes the results to its standard output, until the input
// ends. The transport's settings come as arguments, and the user's proxy settings are never read:
//   --connect-ms N --idle-s N --max-redirects N
//   [--auto-detect] [--proxy-script URL] [--proxy LIST] [--bypass LIST]
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "http/winhttp_transport.h"
#include "tests/support/transport_wire.h"
#include "tests/support/windows_pipe.h"

namespace {

using vendrel::ExchangeResult;
using vendrel::PreparedRequest;
namespace wire = vendrel::test::wire;
using vendrel::test::ReadExactly;
using vendrel::test::WriteAll;

std::wstring WideArgument(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p != '\0'; ++p) wide += static_cast<unsigned char>(*p);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  vendrel::WinHttpTransportSettings settings;
  vendrel::SystemProxySettings system;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (name == "--auto-detect") {
      system.autoDetect = true;
      continue;
    }
    ++i;
    if (name == "--connect-ms") {
      settings.connectTimeout = std::chrono::milliseconds(std::atoi(value));
    } else if (name == "--idle-s") {
      settings.idleTimeout = std::chrono::seconds(std::atoi(value));
    } else if (name == "--max-redirects") {
      settings.maxRedirects = std::atoi(value);
    } else if (name == "--proxy-script") {
      system.autoConfigUrl = WideArgument(value);
    } else if (name == "--proxy") {
      system.proxy = WideArgument(value);
    } else if (name == "--bypass") {
      system.bypass = WideArgument(value);
    } else {
      return 2;
    }
  }
  settings.systemProxy = [system] { return system; };
  vendrel::WinHttpTransport transport(settings);

  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::string fields;
  const auto read = [in](char* data, std::size_t size) {
    return ReadExactly(in, data, static_cast<DWORD>(size));
  };
  while (wire::ReadMessage(read, fields)) {
    PreparedRequest request;
    ExchangeResult result;
    if (wire::DecodeRequest(fields, request)) {
      result = transport.Exchange(request);
    } else {
      result.failure = vendrel::TransportFailure::kOther;
    }
    if (!WriteAll(out, wire::EncodeResult(result))) return 1;
  }
  return 0;
}
