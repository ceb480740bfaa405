#pragma once

// What a child of the kill tests does: the window's steps in order, then it stays until it is
// killed (or ends after them). Shared by the Linux and Windows children.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vendrel::testing {

struct KillStep {
  std::string kind;   // fetch, batch, convert, import, export, token, readtags, exporttags,
                      // fulldisk (Linux: every write fails from then on)
  std::string value;  // the file of import and the exports; APPID:SECRET of token
};

struct KillPlan {
  std::string apiBase, dataDir, originalToken, newToken, appId;
  std::vector<KillStep> steps;
  int dieAfterMs = -1;  // from the start of the last step; -1: never
  std::string note;     // where the moment of the kill is written (ms since the epoch)
  bool stay = false;    // after the steps, wait to be ended (a signal, the session's end)
};

inline KillPlan ReadKillPlan(const std::vector<std::string>& args) {
  KillPlan plan;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    if (name == "--api-base") plan.apiBase = value;
    if (name == "--data") plan.dataDir = value;
    if (name == "--original-token") plan.originalToken = value;
    if (name == "--new-token") plan.newToken = value;
    if (name == "--appid") plan.appId = value;
    if (name == "--die-after") plan.dieAfterMs = std::atoi(value.c_str());
    if (name == "--note") plan.note = value;
    if (name == "--stay") plan.stay = value == "1";
    if (name == "--step") {
      const std::size_t eq = value.find('=');
      plan.steps.push_back(
          {value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1)});
    }
  }
  return plan;
}

// Ends this process at once, as a power cut or the task manager would: nothing of it runs after.
// The moment goes into `note` first, by the wall clock the test's platform also keeps.
[[noreturn]] inline void DieNow(const std::string& note) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  {
    std::ofstream out(note, std::ios::binary | std::ios::trunc);
    out << now;
  }
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  ::kill(::getpid(), SIGKILL);
#endif
  std::abort();
}

// DieNow after `ms`, from a thread of its own: whatever the window's thread is doing then.
inline void DieAfter(int ms, const std::string& note) {
  std::thread([ms, note] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    DieNow(note);
  }).detach();
}

}  // namespace vendrel::testing
