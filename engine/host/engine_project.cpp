/*
 * Builds the project for the library beside the executable and reduces byte strings to valid UTF-8
 * text.
 */
#include "engine/host/engine_project.h"

#include <QCoreApplication>
#include <QStringDecoder>

namespace tarnwick::engine {

EngineProject EngineProject::besideExecutable(QList<QByteArray> arguments) {
  return EngineProject{QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so"),
                       std::move(arguments)};
}

QByteArray utf8OrEmpty(const QByteArray &bytes) {
  // Stateless, so a sequence cut short at the end counts as an error.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);
  // A NUL cannot cross a C string either.
  if (decoder.hasError() || bytes.contains('\0'))
    return {};
  return text.toUtf8();
}

} // namespace tarnwick::engine
