#pragma once

// The folder the work files are kept in: where it is by default, and a file in it moved aside,
// never deleted. What else the folder holds (current.vendrel, tags.vendrel, earlier/) and its
// rights and lock are WorkFile's (work_folder.cpp).

#include <filesystem>
#include <string_view>

namespace vendrel {

// The folder of the work files: VENDREL_DATA_DIR when it is set; else on Linux
// $XDG_DATA_HOME/vendrel (~/.local/share/vendrel without it), on Windows %LOCALAPPDATA%\Vendrel.
// Empty when there is none.
std::filesystem::path DefaultWorkFolder();

// Moves a work file aside into `folder` (empty: its own) as `<stem>-<what>-YYYYMMDD-HHMMSS.vendrel`
// (UTC; a number added if taken), never deleting it. The new path, or empty when the move failed.
std::filesystem::path MoveWorkFileAside(const std::filesystem::path& file, std::string_view what,
                                        const std::filesystem::path& folder = {});

}  // namespace vendrel
