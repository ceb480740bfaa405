/*
 * Puts the file calls of Windows and POSIX behind one set of functions, with a File class for each
 * system that owns the handle. Reads by path open through OpenToRead, which turns away anything
 * but a regular file. SafeFileWriter fills a temporary file beside the target and renames it over
 * the target in Finish, so until then the target stays as it was. OutputFile writes in place
 * instead, and in Lock mode its open handle is the lock itself. The rest are small helpers for
 * renaming, folders and C streams.
 */
#include "core/storage/os_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace vendrel {
namespace {

// One open file: closed when dropped. Read gives the bytes read, 0 at the end, -1 on an error.
#ifdef _WIN32
class File {
 public:
  File() = default;
  explicit File(HANDLE handle) : handle_(handle) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }
  // Closes its own handle first, then leaves `other` empty, so that each handle has one owner and
  // is closed once.
  File& operator=(File&& other) noexcept {
    Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    return *this;
  }

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  std::int64_t Read(char* data, std::size_t size) {
    DWORD n = 0;
    // Windows counts in 32 bits, so one call asks for at most 1 GiB; a caller that wants more must
    // loop.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    if (!::ReadFile(handle_, data, want, &n, nullptr)) return -1;
    return n;
  }
  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD n = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), DWORD{1} << 30));
      // A write that takes no bytes counts as a failure, or the loop could spin forever.
      if (!::WriteFile(handle_, bytes.data(), want, &n, nullptr) || n == 0) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }
  bool Flush() { return ::FlushFileBuffers(handle_) != 0; }
  // SetEndOfFile cuts at the file pointer, so the pointer moves first; the next write then goes on
  // from the new end.
  bool Truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle_);
  }
  // Closing twice is harmless and gives true, so the destructor may follow an explicit Close.
  bool Close() {
    if (!valid()) return true;
    const bool ok = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
#else
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }
  File& operator=(File&& other) noexcept {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // A signal may interrupt the call before any byte is read; that is no error, and the read is
  // tried again. Fewer bytes than asked for may come back.
  std::int64_t Read(char* data, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  // A write may take only part of the bytes: the loop drops what was taken and goes on with the
  // rest.
  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Flush() { return ::fsync(fd_) == 0; }
  // ftruncate does not move the write position; files opened by OutputFile in Create or Append
  // mode have O_APPEND, so their next write still lands at the new end.
  bool Truncate(std::uint64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Given up even when close fails: the number may already belong to another file, which a
    // second close would hit.
    fd_ = -1;
    return ok;
  }

 private:
  int fd_ = -1;
};
#endif

// Opens a regular file to read and tells its size. Anything else (a folder, a pipe, a device) is
// never read, so that it cannot hang the window.
FileResult OpenToRead(const std::filesystem::path& path, File& file, std::uintmax_t& size) {
#ifdef _WIN32
  // Others may go on reading, writing or deleting it; a folder opens too, to be told apart.
  file = File(::CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return FileResult::CannotOpen;
  // Asked before the size, as a pipe or a console has none to tell.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return FileResult::NotRegularFile;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return FileResult::CannotRead;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileResult::NotRegularFile;
  // The size comes in two halves: high 1 and low 5 make 4,294,967,301 bytes.
  size = std::uintmax_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
#else
  // Non-blocking open: a pipe without a writer must not stop the window.
  file = File(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return FileResult::CannotOpen;
  struct stat info {};
  // Asks the open descriptor and not the path, so the file checked is the one that will be read.
  if (::fstat(file.get(), &info) != 0) return FileResult::CannotRead;
  if (!S_ISREG(info.st_mode)) return FileResult::NotRegularFile;
  size = static_cast<std::uintmax_t>(info.st_size);
#endif
  return FileResult::Ok;
}

// A new, exclusive file in the target's folder, so the final rename stays on one file system.
bool CreateSibling(const std::filesystem::path& target, File& file,
                   std::filesystem::path& sibling) {
  static std::mt19937_64 random{std::random_device{}()};
  // Only a name already taken is worth another try; any other error ends the search at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling = target;
    // "list.csv" becomes "list.csv.tmp-" and a number below a billion.
    sibling += ".tmp-" + std::to_string(random() % 1000000000);
#ifdef _WIN32
    file = File(::CreateFileW(sibling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return true;
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
#else
    file = File(::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.valid()) return true;
    // O_EXCL makes open fail on a name that exists, so another file is never overwritten here.
    if (errno != EEXIST) return false;
#endif
  }
  return false;
}

// A replaced file keeps its permissions. On Windows a new file takes its folder's, as the
// replaced one did.
void KeepPermissions([[maybe_unused]] const std::filesystem::path& target,
                     [[maybe_unused]] const File& file) {
#ifndef _WIN32
  struct stat old {};
  // Without an old regular file the new one keeps the mode it was created with. A failing fchmod
  // is ignored: the write goes on.
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(file.get(), old.st_mode & 07777);
  }
#endif
}

void Remove(const std::filesystem::path& path) {
#ifdef _WIN32
  ::DeleteFileW(path.c_str());
#else
  ::unlink(path.c_str());
#endif
}

}  // namespace

// On any result but Ok, `content` is empty, never a part of the file.
FileResult ReadWholeFile(const std::filesystem::path& path, Text& content,
                         std::uintmax_t maxBytes) {
  content.clear();
  File file;
  std::uintmax_t size = 0;
  if (const FileResult opened = OpenToRead(path, file, size); opened != FileResult::Ok) {
    return opened;
  }
  if (size > maxBytes) return FileResult::TooLarge;

  // Read in pieces into room reserved for the whole: a resize would first write zeros over every
  // fresh page, which costs as much as the read.
  content.reserve(static_cast<std::size_t>(size));
  // Pieces of 256 KiB: a file of 600,000 bytes takes reads of 262,144, 262,144 and 75,712 when
  // each read is filled.
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  while (content.size() < static_cast<std::size_t>(size)) {
    const std::size_t want = std::min(kPiece, static_cast<std::size_t>(size) - content.size());
    const std::int64_t n = file.Read(piece.get(), want);
    if (n < 0) {
      content.clear();
      return FileResult::CannotRead;
    }
    // The file became shorter since its size was read: what was there is the content.
    if (n == 0) break;
    content.append(piece.get(), static_cast<std::size_t>(n));
  }
  // The file may have grown since its size was read: keep reading to its end, within the limit.
  for (;;) {
    char more[16384];
    const std::int64_t n = file.Read(more, sizeof more);
    if (n == 0) break;
    // Checked before the bytes are appended, so `content` never grows past maxBytes.
    if (n < 0 || content.size() + static_cast<std::size_t>(n) > maxBytes) {
      content.clear();
      return n < 0 ? FileResult::CannotRead : FileResult::TooLarge;
    }
    content.append(more, static_cast<std::size_t>(n));
  }
  return FileResult::Ok;
}

// Defined here so that the system's handle type stays out of the header; the constructor and
// destructor below need it complete for the same reason.
struct FileReader::Open {
  File file;
};

FileReader::FileReader() = default;
FileReader::~FileReader() = default;

FileResult FileReader::OpenFile(const std::filesystem::path& path) {
  // Replacing the old Open closes a file opened earlier.
  open_ = std::make_unique<Open>();
  size_ = 0;
  const FileResult opened = OpenToRead(path, open_->file, size_);
  // Without an Open, Read gives -1, so a failed OpenFile cannot be mistaken for an empty file.
  if (opened != FileResult::Ok) open_.reset();
  return opened;
}

std::int64_t FileReader::Read(char* data, std::size_t size) {
  return open_ ? open_->file.Read(data, size) : -1;
}

struct SafeFileWriter::Open {
  File file;
  std::filesystem::path sibling;
};

SafeFileWriter::SafeFileWriter(std::filesystem::path target) : target_(std::move(target)) {}

// A writer dropped before Finish succeeds removes its temporary file and leaves the target alone.
SafeFileWriter::~SafeFileWriter() {
  Discard();
}

void SafeFileWriter::Discard() {
  if (!open_) return;
  // Closed before it is removed: on Windows it was opened without sharing, and deleting it while
  // open would fail.
  open_->file.Close();
  Remove(open_->sibling);
  open_.reset();
}

FileResult SafeFileWriter::Start() {
  Discard();
  auto open = std::make_unique<Open>();
  if (!CreateSibling(target_, open->file, open->sibling)) return FileResult::CannotOpen;
  KeepPermissions(target_, open->file);
  // Set only once the temporary file exists, so after a failed Start both Write and Finish report
  // failure.
  open_ = std::move(open);
  return FileResult::Ok;
}

bool SafeFileWriter::Write(std::string_view bytes) {
  if (!open_) return false;
  if (open_->file.WriteAll(bytes)) return true;
  // One failed write ends the whole attempt: later writes give false and Finish gives CannotWrite,
  // so a file with a gap never replaces the target.
  Discard();
  return false;
}

FileResult SafeFileWriter::Finish() {
  if (!open_) return FileResult::CannotWrite;
  // The data must reach the disk before the rename, or a power cut could leave the target's name
  // on an incomplete file. The close comes first too, since Windows would not rename a file held
  // open without sharing.
  if (!open_->file.Flush() || !open_->file.Close()) {
    Discard();
    return FileResult::CannotWrite;
  }
  if (!RenameFile(open_->sibling, target_)) {
    Discard();
    return FileResult::CannotReplace;
  }
  // Only the record is dropped: after the rename no temporary file is left to remove.
  open_.reset();
  return FileResult::Ok;
}

FileResult WriteWholeFile(const std::filesystem::path& path, std::string_view content) {
  SafeFileWriter writer(path);
  if (const FileResult started = writer.Start(); started != FileResult::Ok) return started;
  if (!writer.Write(content)) return FileResult::CannotWrite;
  return writer.Finish();
}

struct OutputFile::Native {
  File file;
};

// Create empties an existing file, Append needs one to exist, and Lock makes one if needed without
// clearing it. Null means it was not opened; `refused` may be null when the caller does not need
// the reason.
std::unique_ptr<OutputFile> OutputFile::Open(const std::filesystem::path& path, Mode mode,
                                             WorkFileProblem* refused) {
  auto output = std::make_unique<OutputFile>();
  const auto refuse = [&](WorkFileProblem why) {
    if (refused != nullptr) *refused = why;
    return nullptr;
  };
  File& file = output->native_->file;
#ifdef _WIN32
  // Lock shares nothing, so a second open fails with the sharing violation reported as InUse
  // below. In the other modes others may read, rename or delete the file, but not write to it.
  const DWORD share = mode == Mode::Lock ? 0 : FILE_SHARE_READ | FILE_SHARE_DELETE;
  const DWORD disposition = mode == Mode::Create   ? CREATE_ALWAYS
                            : mode == Mode::Append ? OPEN_EXISTING
                                                   : OPEN_ALWAYS;
  file = File(::CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    return refuse(::GetLastError() == ERROR_SHARING_VIOLATION ? WorkFileProblem::InUse
                                                              : WorkFileProblem::NoRights);
  }
  LARGE_INTEGER end{};
  // A fresh handle starts at byte 0, where writes would go over the old records. On POSIX,
  // O_APPEND does this for every write.
  if (mode == Mode::Append && !::SetFilePointerEx(file.get(), end, nullptr, FILE_END)) {
    return nullptr;
  }
#else
  const int flags = mode == Mode::Create   ? O_WRONLY | O_CREAT | O_TRUNC | O_APPEND
                    : mode == Mode::Append ? O_WRONLY | O_APPEND
                                           : O_RDWR | O_CREAT;
  file = File(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  if (!file.valid()) return refuse(WorkFileProblem::NoRights);
  // The mode given to open counts only for a file it creates; this narrows one that was already
  // there to its owner.
  if (::fchmod(file.get(), 0600) != 0) return refuse(WorkFileProblem::NoRights);
  // LOCK_NB gives an answer at once instead of waiting for the holder. The lock lasts until the
  // descriptor is closed, so the OutputFile must be kept for as long as the lock is needed.
  if (mode == Mode::Lock && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    // Held by another Vendrel, or a file system that has no locks.
    return refuse(errno == EWOULDBLOCK ? WorkFileProblem::InUse : WorkFileProblem::NoLocks);
  }
#endif
  return output;
}

// The Native is made here, so Open can assign the file into it and the methods below need no null
// check.
OutputFile::OutputFile() : native_(std::make_unique<Native>()) {}
OutputFile::~OutputFile() = default;

bool OutputFile::Write(std::string_view bytes) {
  return native_->file.WriteAll(bytes);
}

bool OutputFile::Sync() {
  return native_->file.Flush();
}

bool OutputFile::Truncate(std::uint64_t size) {
  return native_->file.Truncate(size);
}

bool OutputFile::Close() {
  return native_->file.Close();
}

// Replaces an existing `to` in one step. Both paths must be on the same volume: neither call is
// told to fall back to copying.
bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void SyncFolder([[maybe_unused]] const std::filesystem::path& folder) {
#ifndef _WIN32
  // A rename is a change to the folder, so syncing the file alone does not make it last. Failure
  // is not reported. On Windows nothing happens here; RenameFile asks for write-through instead.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#endif
}

bool MakeFolder(const std::filesystem::path& folder, bool own, bool& made) {
  std::error_code error;
  const bool existed = std::filesystem::is_directory(folder, error);
  if (!existed) std::filesystem::create_directories(folder, error);
  // Looks again instead of trusting the error of the creation, so a folder that another process
  // made meanwhile also counts.
  if (!std::filesystem::is_directory(folder, error)) return false;
#ifdef _WIN32
  (void)own;
  made = true;
#else
  // A folder that is `own` or was just created is narrowed to its owner, and `made` is false only
  // if that fails. One that existed and is not `own` is left alone, with `made` true.
  made = !(own || !existed) || ::chmod(folder.c_str(), 0700) == 0;
#endif
  return true;
}

// Gives null when the file cannot be opened; the caller closes the stream with fclose.
std::FILE* OpenReadStream(const std::filesystem::path& file) {
#ifdef _WIN32
  return ::_wfopen(file.c_str(), L"rb");
#else
  return std::fopen(file.c_str(), "rb");
#endif
}

// Plain fseek takes a long, which has 32 bits on Windows and could not reach past 2 GiB.
bool SeekStream(std::FILE* stream, std::uint64_t at) {
#ifdef _WIN32
  return ::_fseeki64(stream, static_cast<__int64>(at), SEEK_SET) == 0;
#else
  return ::fseeko(stream, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

}  // namespace vendrel
