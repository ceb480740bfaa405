/*
 * Holds the small lookups shared by survey and conversion: the encoding from a byte-order mark,
 * that mark's length, and the file problem that stands for a storage result.
 */
#include "core/apply/file_units.h"

namespace vendrel::apply_file {

bool IsWide(FileEncoding encoding) {
  return encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be;
}

// Must agree with the marks EncodingOfStart recognises, since readers drop this many bytes before
// decoding.
std::size_t BomBytes(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::Utf8WithBom:
      return 3;
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
      return 2;
    default:
      return 0;
  }
}

FileEncoding EncodingOfStart(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) return FileEncoding::Utf8WithBom;
  if (start.starts_with("\xFF\xFE")) return FileEncoding::Utf16Le;
  if (start.starts_with("\xFE\xFF")) return FileEncoding::Utf16Be;
  return FileEncoding::Utf8;  // or GBK: told apart while reading it all
}

// A path that is not a regular file is reported as one that cannot be opened; a value outside the
// enumeration falls through to CannotRead.
FileProblem ProblemOf(FileResult result) {
  switch (result) {
    case FileResult::Ok:
      return FileProblem::None;
    case FileResult::CannotOpen:
    case FileResult::NotRegularFile:
      return FileProblem::CannotOpen;
    case FileResult::TooLarge:
      return FileProblem::TooLarge;
    case FileResult::CannotRead:
      return FileProblem::CannotRead;
    case FileResult::CannotWrite:
      return FileProblem::CannotWrite;
    case FileResult::CannotReplace:
      return FileProblem::CannotReplace;
  }
  return FileProblem::CannotRead;
}

}  // namespace vendrel::apply_file
