#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/console_window.h"

namespace vendrel::cli {

// One JSON object on a line, built member by member (UTF-8 values).
class JsonLine {
 public:
  explicit JsonLine(std::string_view event);
  JsonLine& Add(std::string_view key, std::string_view value);
  JsonLine& Add(std::string_view key, const char* value) {
    return Add(key, std::string_view(value));
  }
  JsonLine& Add(std::string_view key, long long value);
  JsonLine& Add(std::string_view key, int value) { return Add(key, static_cast<long long>(value)); }
  JsonLine& Add(std::string_view key, bool value);
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_;
};

// Where the program speaks: progress and texts on stderr for people (a line redrawn in place on a
// terminal, otherwise a line every few seconds), and with --json one object a line on stdout for
// programs. On a Windows console the texts go out as UTF-16 (WriteConsoleW), so Chinese prints
// whatever the console's code page; redirected, as UTF-8.
class ConsoleOutput final : public ConsoleView {
 public:
  struct Mode {
    bool quiet = false;  // no progress and no ordinary texts: errors and messages only
    bool json = false;
  };
  ConsoleOutput();
  void SetMode(Mode mode) { mode_ = mode; }
  const Mode& GetMode() const { return mode_; }

  void Status(const Text& text, const Text& detail, StatusTone tone) override;
  void Progress(const Text& text, const Text& detail, long long done, long long total) override;
  void Message(const Text& text) override;

  // A line for people on stderr (UTF-8), unless quiet and not `always`.
  void Say(std::string_view utf8, bool always = false);
  // An object for programs on stdout, with --json.
  void Emit(const JsonLine& line);
  // Plain output of a command (help, version, status as text) on stdout.
  void Print(std::string_view utf8);

 private:
  void EndProgressLine();

  Mode mode_;
  bool terminal_ = false;            // stderr is a terminal or a console
  std::size_t progressColumns_ = 0;  // of the line drawn in place, while one is
  std::chrono::steady_clock::time_point lastLine_{};
  // The run whose progress is shown: when it began and where, for the rate.
  std::chrono::steady_clock::time_point runStart_{};
  long long runStartDone_ = 0, lastDone_ = -1, lastTotal_ = -1;
  std::chrono::steady_clock::time_point lastJson_{};
};

// The columns a UTF-8 text takes on a terminal: Chinese characters two each.
std::size_t TerminalColumns(std::string_view utf8);

}  // namespace vendrel::cli
