#pragma once

// The only code that speaks to the system's file API (both forms, POSIX and Win32): whole files
// read and written safely, a file read in pieces, a file written at its end (the work file's, and
// the folder's lock), renames, folders made and flushed, and C streams opened by a wide path.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/storage/work_file_problem.h"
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

// A file written at its end: new files are readable by the user alone. Also a folder's lock:
// held open (Windows: unshared; Linux: flock) for as long as one writer uses the folder.
class OutputFile {
 public:
  enum class Mode { Create, Append, Lock };

  // `refused`, for a lock not taken: why.
  static std::unique_ptr<OutputFile> Open(const std::filesystem::path& path, Mode mode,
                                          WorkFileProblem* refused = nullptr);

  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool Write(std::string_view bytes);
  bool Sync();
  // Cuts the file to `size` bytes; writes go on at its end.
  bool Truncate(std::uint64_t size);
  bool Close();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Renames `from` to `to`, replacing a file there; on Windows written through to the disk.
bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A rename or a new file lasts through a power cut once its folder is flushed too.
void SyncFolder(const std::filesystem::path& folder);

// Makes `folder` where it is missing (and the folders above it). One Vendrel makes is the user's
// alone, and so is an existing one when it is Vendrel's `own` (made before with looser rights);
// any other existing folder is used as it is. False when there is no folder; `private` false when
// its rights could not be set.
bool MakeFolder(const std::filesystem::path& folder, bool own, bool& made);

// `file` opened to read ("rb") as a C stream, by its wide name on Windows; null when it cannot be.
std::FILE* OpenReadStream(const std::filesystem::path& file);
// Moves a stream to `at` bytes from its start, also past 2 GB.
bool SeekStream(std::FILE* stream, std::uint64_t at);

}  // namespace vendrel
