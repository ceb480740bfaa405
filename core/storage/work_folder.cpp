/*
 * Picks the folder the work files live in, builds names inside it and claims it through a lock
 * file. PrepareFolder makes the folder and its subfolder, then opens the lock; the writing code
 * takes an empty lock_ as a ban on writing. A file that has to make way is renamed to a free name
 * stamped with the time.
 */
#include "core/storage/work_folder.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell's header needs its types.
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

#include "core/storage/local_time.h"
#include "core/storage/os_file.h"
#include "core/storage/work_file.h"
#include "core/storage/work_file_internal.h"

namespace vendrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

}  // namespace

fs::path Child(const fs::path& folder, std::string_view name) {
  // Through char8_t, so the name is read as UTF-8 on Windows too, not in the system's code page.
  return folder / fs::path(std::u8string(name.begin(), name.end()));
}

std::string TimeName(Clock::time_point time) {
  const std::tm parts = UtcCalendarTime(time);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &parts);
  return name;
}

// For a stem x it tries x, x-2, x-3 and so on, each with the extension. A failed check counts as
// taken, so a folder that cannot be looked into gives the empty path after 1001 tries.
fs::path FreeName(const fs::path& folder, const std::string& stem) {
  for (int n = 1;; ++n) {
    const std::string name =
        stem + (n > 1 ? "-" + std::to_string(n) : "") + std::string(kExtension);
    fs::path path = Child(folder, name);
    std::error_code error;
    if (!fs::exists(path, error) && !error) return path;
    if (n > 1000) return {};
  }
}

fs::path EnvironmentFolder() {
#ifdef _WIN32
  if (const wchar_t* set = ::_wgetenv(L"VENDREL_DATA_DIR"); set != nullptr && *set != 0) {
    return fs::path(set);
  }
#else
  if (const char* set = std::getenv("VENDREL_DATA_DIR"); set != nullptr && *set != 0) {
    return fs::path(set);
  }
#endif
  return {};
}

fs::path DefaultWorkFolder() {
  if (fs::path set = EnvironmentFolder(); !set.empty()) return set;
#ifdef _WIN32
  PWSTR local = nullptr;
  fs::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    folder = fs::path(local) / L"Vendrel";
  }
  ::CoTaskMemFree(local);
  return folder;
#else
  // The XDG rule: a relative XDG_DATA_HOME is ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return fs::path(data) / "vendrel";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = ::getpwuid(::getuid());
    // pw_dir lies in storage that a later getpwuid may overwrite; the path returned below holds a
    // copy.
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return {};
  return fs::path(home) / ".local" / "share" / "vendrel";
#endif
}

fs::path MoveWorkFileAside(const fs::path& file, std::string_view what, const fs::path& folder) {
  const fs::path into = folder.empty() ? file.parent_path() : folder;
  const std::string stem =
      file.stem().string() + "-" + std::string(what) + "-" + TimeName(Clock::now());
  fs::path aside = FreeName(into, stem);
  if (aside.empty() || !RenameFile(file, aside)) return {};
  SyncFolder(into);
  // A rename between folders changes both, so both are synced.
  if (into != file.parent_path()) SyncFolder(file.parent_path());
  return aside;
}

fs::path WorkFile::CurrentPath() const {
  return Child(folder_, kCurrentName);
}

// Call with fileMutex_ held and bufferMutex_ free, as Fail needs. Returns at once when the lock is
// already held.
bool WorkFile::PrepareFolder() {
  if (lock_) return true;
  // Rights only on what is Vendrel's: a folder VENDREL_DATA_DIR names is used as it is.
  bool folderPrivate = true;
  bool earlierPrivate = true;
  WorkFileProblem problem = WorkFileProblem::None;
  if (folder_.empty() || !MakeFolder(folder_, folder_ != EnvironmentFolder(), folderPrivate)) {
    problem = WorkFileProblem::NoFolder;
  } else if (!MakeFolder(Child(folder_, kEarlierFolder), true, earlierPrivate) || !folderPrivate ||
             !earlierPrivate) {
    problem = WorkFileProblem::NoRights;
  } else {
    lock_ = Output::Open(Child(folder_, "lock"), Output::Mode::Lock, &problem);
  }
  // Covers an Open that failed without setting a problem.
  if (!lock_ && problem == WorkFileProblem::None) problem = WorkFileProblem::NoRights;
  folderProblem_ = lock_ ? WorkFileProblem::None : problem;
  // With lock_ empty Fail cannot turn to mending, so later rows are not kept for the disk.
  if (!lock_) Fail(problem);
  return lock_ != nullptr;
}

}  // namespace vendrel
