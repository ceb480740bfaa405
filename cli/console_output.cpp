#include "cli/console_output.h"

#include <cstdio>

#include "core/platform/platform_api.h"
#include "core/texts/status_text.h"
#include "text/codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vendrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Without a terminal, a progress line at most this often: a log stays readable.
constexpr auto kLogLineEvery = std::chrono::seconds(5);
constexpr auto kJsonProgressEvery = std::chrono::seconds(1);

#ifdef _WIN32
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void Write(DWORD which, std::string_view utf8) {
  const HANDLE handle = GetStdHandle(which);
  if (utf8.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (IsConsole(handle)) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}
void WriteErr(std::string_view utf8) {
  Write(STD_ERROR_HANDLE, utf8);
}
void WriteOut(std::string_view utf8) {
  Write(STD_OUTPUT_HANDLE, utf8);
}
bool ErrIsTerminal() {
  return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}
#else
void WriteAll(std::FILE* file, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), file);
  std::fflush(file);
}
void WriteErr(std::string_view utf8) {
  WriteAll(stderr, utf8);
}
void WriteOut(std::string_view utf8) {
  WriteAll(stdout, utf8);
}
bool ErrIsTerminal() {
  return ::isatty(2) != 0;
}
#endif

}  // namespace

JsonLine::JsonLine(std::string_view event) : text_("{") {
  Add("event", event);
}

void JsonLine::Key(std::string_view key) {
  if (text_.size() > 1) text_ += ',';
  text_ += '"';
  text_ += key;
  text_ += "\":";
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view value) {
  Key(key);
  text_ += '"';
  text_ += JsonEscape(value);
  text_ += '"';
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, long long value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

std::size_t TerminalColumns(std::string_view utf8) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    columns += length == 1 ? 1 : 2;
    i += length;
  }
  return columns;
}

ConsoleOutput::ConsoleOutput() : terminal_(ErrIsTerminal()) {}

void ConsoleOutput::EndProgressLine() {
  if (progressColumns_ == 0) return;
  WriteErr("\n");
  progressColumns_ = 0;
}

void ConsoleOutput::Say(std::string_view utf8, bool always) {
  if (mode_.quiet && !always) return;
  EndProgressLine();
  WriteErr(std::string(utf8) + "\n");
}

void ConsoleOutput::Emit(const JsonLine& line) {
  if (mode_.json) WriteOut(line.Text() + "\n");
}

void ConsoleOutput::Print(std::string_view utf8) {
  WriteOut(utf8);
}

void ConsoleOutput::Status(const Text& text, const Text& detail, StatusTone tone) {
  const std::string line = GbkToUtf8(text);
  const std::string full = GbkToUtf8(detail);
  const bool error = tone == StatusTone::Error;
  // The detail holds the line and what did not fit: counts, the cause and the next step.
  Say(full.empty() ? line : full, error);
  Emit(JsonLine("status").Add("text", line).Add("detail", full).Add("error", error));
}

void ConsoleOutput::Progress(const Text& text, const Text&, long long done, long long total) {
  const auto now = Clock::now();
  const bool last = total > 0 && done >= total;
  // A new run (or a count that went back): the rate starts again.
  if (total != lastTotal_ || done < lastDone_) {
    runStart_ = now;
    runStartDone_ = done;
  }
  lastDone_ = done;
  lastTotal_ = total;
  const double seconds = std::chrono::duration<double>(now - runStart_).count();
  const long long rate =
      seconds >= 1 ? static_cast<long long>(static_cast<double>(done - runStartDone_) / seconds)
                   : -1;
  if (mode_.json && (last || now - lastJson_ >= kJsonProgressEvery)) {
    lastJson_ = now;
    JsonLine line("progress");
    line.Add("done", done).Add("total", total).Add("text", GbkToUtf8(text));
    if (rate >= 0) line.Add("perSecond", rate);
    Emit(line);
  }
  if (mode_.quiet) return;
  std::string line = GbkToUtf8(text);
  if (rate >= 0) line += "，每秒" + GroupedNumber(rate) + "个";
  if (terminal_) {
    const std::size_t columns = TerminalColumns(line);
    std::string drawn = "\r" + line;
    if (columns < progressColumns_) drawn.append(progressColumns_ - columns, ' ');
    WriteErr(drawn);
    progressColumns_ = std::max<std::size_t>(columns, 1);
    return;
  }
  if (now - lastLine_ < kLogLineEvery && !last) return;
  lastLine_ = now;
  WriteErr(line + "\n");
}

void ConsoleOutput::Message(const Text& text) {
  const std::string utf8 = GbkToUtf8(text);
  Say(utf8, true);
  Emit(JsonLine("message").Add("text", utf8));
}

}  // namespace vendrel::cli
