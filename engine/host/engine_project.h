#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace tarnwick::engine {

// What the host hands the engine: the compiled application and the
// arguments for its entry point.
struct EngineProject {
  QString appLibrary;          // absolute path of app.so
  QList<QByteArray> arguments; // as given, without the program name

  // The project of the folder "data" beside the running executable (never
  // the current folder).
  static EngineProject besideExecutable(QList<QByteArray> arguments);
};

// The text of `bytes` when it is valid UTF-8, else an empty text.
QByteArray utf8OrEmpty(const QByteArray &bytes);

} // namespace tarnwick::engine
