/*
 * Brings in settings from outside the program: environment variables, typed paths, and credentials
 * from a file or standard input. The two functions that fill a SecretText trim the text, assign it
 * and wipe their working buffer, and both answer false when trimming leaves nothing.
 */
#include "cli/system.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vendrel::cli {
namespace {

// A token or a secret file holds a few dozen bytes; anything far larger is not one.
constexpr std::size_t kMaxCredentialBytes = 4096;

// The result is a view into the caller's buffer, so it has to be used before that buffer is wiped.
std::string_view Trimmed(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

#ifdef _WIN32
std::wstring Wide(std::string_view utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}
std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}
#endif

}  // namespace

std::optional<std::string> Environment(const char* name) {
#ifdef _WIN32
  const std::wstring wideName = Wide(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  // The size asked for without a buffer counts the closing NUL, so 0 means unset and 1 means
  // empty.
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  // On success the length leaves out the NUL; a length of size or more means the value grew
  // between the two calls.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  std::string utf8 = Utf8(value);
  WipeBytes(value.data(), value.size() * sizeof(wchar_t));
  return utf8;
#else
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
#endif
}

bool EnvironmentSecret(const char* name, SecretText& secret) {
  std::optional<std::string> value = Environment(name);
  if (!value) return false;
  secret.Assign(Trimmed(*value));
  WipeText(*value);
  return !secret.Empty();
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // char8_t text is taken as UTF-8 on Windows too, where plain char would be read in the active
  // code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool ReadCredential(std::string_view source, SecretText& value) {
  std::vector<char> bytes;
  // Room for one byte past the limit, so the vector never reallocates and leaves an unwiped copy
  // behind.
  bytes.reserve(kMaxCredentialBytes + 1);
  if (source == "-") {
    for (int c = std::getchar(); c != EOF && bytes.size() <= kMaxCredentialBytes;
         c = std::getchar()) {
      bytes.push_back(static_cast<char>(c));
    }
  } else {
    std::ifstream file(PathFromUtf8(source), std::ios::binary);
    if (!file) return false;
    char c = 0;
    while (bytes.size() <= kMaxCredentialBytes && file.get(c)) bytes.push_back(c);
  }
  // Reading stops at 4097 stored bytes, so exactly 4096 fits while a longer source is refused
  // whole, not cut.
  const bool fits = bytes.size() <= kMaxCredentialBytes;
  if (fits) value.Assign(Trimmed(std::string_view(bytes.data(), bytes.size())));
  WipeBytes(bytes.data(), bytes.size());
  return fits && !value.Empty();
}

}  // namespace vendrel::cli
