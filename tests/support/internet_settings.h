#pragma once

#include <string>
#include <vector>

namespace vendrel::test {

// The current user's proxy settings (Internet Options) as a test wants them.
struct InternetSettings {
  bool autoDetect = false;
  std::string proxy = {};          // "host:port" or "http=host:port;https=host:port"; empty: none
  std::string bypass = {};         // "<local>;*.example.com"
  std::string autoConfigUrl = {};  // a proxy script; empty: none
};

// Writes the settings into the registry of the current user, for as long as it lives, and puts
// back what was there before. Written as Windows keeps them: the values of the Internet Settings
// key and the binary DefaultConnectionSettings under its Connections key, which is what WinHTTP
// reads (Wine's WinHTTP reads only that). Tests that use it run alone (RUN_SERIAL): any request
// another test sent meanwhile under Wine would take their proxy.
class ScopedInternetSettings {
 public:
  explicit ScopedInternetSettings(const InternetSettings& settings);
  ~ScopedInternetSettings();
  ScopedInternetSettings(const ScopedInternetSettings&) = delete;
  ScopedInternetSettings& operator=(const ScopedInternetSettings&) = delete;

  struct Saved {
    std::wstring key, name;
    bool existed = false;
    unsigned long type = 0;
    std::vector<unsigned char> data;
  };

 private:
  std::vector<Saved> saved_;
};

}  // namespace vendrel::test
