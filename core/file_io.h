#pragma once

#include <cstdint>
#include <filesystem>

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

}  // namespace vendrel
