#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace vendrel {

// A file name from the window system as a path of the operating system: exact bytes on POSIX,
// exact wide characters on Windows, whatever the name's code page.
inline std::filesystem::path NativePath(const QString& fileName) {
#ifdef _WIN32
  return std::filesystem::path(fileName.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(fileName).toStdString());
#endif
}

}  // namespace vendrel
