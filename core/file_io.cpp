#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace vendrel {
namespace {

// Closes the descriptor it holds; the holder of a temporary file also removes that file unless
// told it has been put in place.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A new, exclusive file in the target's folder, so the final rename stays on one file system.
int CreateSibling(const std::filesystem::path& target, std::string& siblingName) {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    siblingName = target.native() + ".tmp-" + std::to_string(random() % 1000000000);
    const int fd = ::open(siblingName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

FileResult ReadWholeFile(const std::filesystem::path& path, Text& content,
                         std::uintmax_t maxBytes) {
  content.clear();
  // Non-blocking open: a pipe without a writer must not stop the window.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return FileResult::CannotOpen;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return FileResult::CannotRead;
  if (!S_ISREG(info.st_mode)) return FileResult::NotRegularFile;
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return FileResult::TooLarge;

  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      // The file may have grown since fstat: keep reading to its end, within the limit. A probe
      // on the side, so a file that did not grow costs no second, larger buffer.
      char more[16384];
      const ssize_t n = ::read(fd.get(), more, sizeof more);
      if (n == 0) break;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || content.size() + static_cast<std::size_t>(n) > maxBytes) {
        content.clear();
        return n < 0 ? FileResult::CannotRead : FileResult::TooLarge;
      }
      content.append(more, static_cast<std::size_t>(n));
      filled = content.size();
      continue;
    }
    const ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return FileResult::CannotRead;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  return FileResult::Ok;
}

FileResult WriteWholeFile(const std::filesystem::path& path, std::string_view content) {
  std::string siblingName;
  Descriptor fd(CreateSibling(path, siblingName));
  if (fd.get() < 0) return FileResult::CannotOpen;
  const auto discard = [&](FileResult why) {
    fd.Close();
    ::unlink(siblingName.c_str());
    return why;
  };
  // A replaced file keeps its permissions.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd.get(), old.st_mode & 07777);
  }
  if (!WriteAll(fd.get(), content) || ::fsync(fd.get()) != 0) {
    return discard(FileResult::CannotWrite);
  }
  if (!fd.Close()) return discard(FileResult::CannotWrite);
  if (::rename(siblingName.c_str(), path.c_str()) != 0) return discard(FileResult::CannotReplace);
  return FileResult::Ok;
}

}  // namespace vendrel
