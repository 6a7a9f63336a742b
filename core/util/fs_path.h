#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace tarnwick {

// A path in the file system's own encoding, for the std::filesystem calls.
inline std::filesystem::path fsPath(const QString &path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace tarnwick
