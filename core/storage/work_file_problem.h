#pragma once

// Why the work file is not keeping the list: what the writer tells its owner and the status line
// says.

namespace vendrel {

// Why the list is not being kept on disk.
enum class WorkFileProblem {
  None,
  NoFolder,      // no data folder known, or it cannot be created
  InUse,         // another Vendrel keeps its list in the same folder
  CannotCreate,  // the work file cannot be created or opened (no rights)
  CannotWrite,   // a write or a flush failed (disk full, I/O error)
  CannotMove,    // the file could not take its place (rename refused)
  // The list is read back but not kept (read only):
  NoRights,    // the rights of the data folder cannot be set (another user's)
  NoLocks,     // the file system of the data folder has no locks
  CannotRead,  // the disk would not give the current file's bytes: left as it is
};

}  // namespace vendrel
