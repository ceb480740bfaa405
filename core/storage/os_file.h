#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace vendrel {

// Why a whole-file read or write did not happen. The workflows show none of these; tests and the
// caller's judgement use them.
enum class FileResult {
  Ok,
  CannotOpen,      // missing, no rights, bad path
  NotRegularFile,  // a folder, a pipe or a device: never read, so a pipe cannot hang the window
  TooLarge,        // bigger than the caller's limit
  CannotRead,
  CannotWrite,    // disk full, file size limit, I/O error: the target is left as it was
  CannotReplace,  // the finished file could not take the target's place (e.g. a folder there)
};

// Reads the whole content of the regular file at `path` into `content` (cleared first).
FileResult ReadWholeFile(const std::filesystem::path& path, Text& content, std::uintmax_t maxBytes);

// Writes `content` as the whole content of `path`, creating or replacing it: the bytes go to a new
// file beside the target, are flushed to disk, and only then does that file replace the target. A
// failure anywhere leaves the target as it was and removes the new file.
FileResult WriteWholeFile(const std::filesystem::path& path, std::string_view content);

// A regular file read from its start in pieces, for files too large to hold whole. Opens as
// ReadWholeFile does: anything but a regular file is refused unread.
class FileReader {
 public:
  FileReader();
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  FileResult OpenFile(const std::filesystem::path& path);
  // The size when it was opened.
  std::uintmax_t Size() const { return size_; }
  // The bytes read into `data`, 0 at the end, -1 on an error.
  std::int64_t Read(char* data, std::size_t size);

 private:
  struct Open;
  std::unique_ptr<Open> open_;
  std::uintmax_t size_ = 0;
};

// WriteWholeFile in pieces: Start makes the new file beside `target`, Write adds bytes, Finish
// flushes it and lets it take the target's place. A failure, or the writer dropped before Finish,
// removes the new file and leaves the target as it was.
class SafeFileWriter {
 public:
  explicit SafeFileWriter(std::filesystem::path target);
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  FileResult Start();
  bool Write(std::string_view bytes);
  FileResult Finish();

 private:
  void Discard();
  struct Open;
  std::filesystem::path target_;
  std::unique_ptr<Open> open_;
};

}  // namespace vendrel
