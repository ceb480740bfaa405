#pragma once

namespace vendrel::cli {

// What a scheduler can act on (docs/command-line.md has the table).
enum class ExitCode : int {
  Done = 0,
  Failed = 1,            // anything else: a file that cannot be read or written, a platform error
  Usage = 2,             // a bad option or argument, or something the step needs is missing
  OperatorMustMend = 3,  // token, APPID, IP whitelist: the errcode is said
  DailyQuota = 4,        // 45009: run again tomorrow
  Unreachable = 5,       // no reply from the platform
  InUse = 6,             // another Vendrel (the window or another job) holds the data folder
  Interrupted = 130,     // Ctrl+C, SIGTERM, a console close: every result kept
};

constexpr int Code(ExitCode code) {
  return static_cast<int>(code);
}

// The name --json gives the outcome: "done", "operator", "daily-quota", ...
constexpr const char* OutcomeName(ExitCode code) {
  switch (code) {
    case ExitCode::Done:
      return "done";
    case ExitCode::Failed:
      return "failed";
    case ExitCode::Usage:
      return "usage";
    case ExitCode::OperatorMustMend:
      return "operator";
    case ExitCode::DailyQuota:
      return "daily-quota";
    case ExitCode::Unreachable:
      return "unreachable";
    case ExitCode::InUse:
      return "in-use";
    case ExitCode::Interrupted:
      return "interrupted";
  }
  return "failed";
}

}  // namespace vendrel::cli
