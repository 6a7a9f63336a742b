/*
 * Decides what is really started for a given program and its arguments. Outside Windows, and for
 * anything but a .bat or .cmd file, the command stays as it is. A batch file is first looked into
 * for the .exe it launches, which then takes any arguments; only when there is none must each
 * argument pass a strict character check.
 */
#include "app/process/tool_command.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tarnwick {

QString ToolCommand::toString() const {
  QStringList parts{executable};
  parts += arguments;
  return parts.join(QLatin1Char(' '));
}

// The base is built first, so the message still reads both strings before they are moved into the
// members.
UnsafeBatchArgumentException::UnsafeBatchArgumentException(QString executable, QString argument)
    : AppException(QStringLiteral("Refusing to pass \"%1\" to %2: cmd.exe would not hand it over intact.")
                       .arg(argument, executable)),
      _executable(std::move(executable)), _argument(std::move(argument)) {}

ToolCommand resolveToolCommand(const QString &executable, const QStringList &arguments, const HostPlatform &host) {
  if (!host.isWindows())
    return {executable, arguments};
  const PathContext &path = host.path();
  // Lower case, so that `TOOL.BAT` counts as a batch file too. A name without extension is not
  // looked up and passes unchanged.
  const QString extension = path.extension(path.basename(executable)).toLower();
  if (extension != QLatin1String(".bat") && extension != QLatin1String(".cmd"))
    return {executable, arguments};
  if (const auto target = dartInstallLauncherTarget(executable))
    return {*target, arguments};
  // The whole argument must match: `--out=lib/a.txt` passes, while `a b`, `a&b` and `%PATH%` do
  // not. An empty argument is refused too, as at least one character is needed.
  static const QRegularExpression safe(
      QRegularExpression::anchoredPattern(QStringLiteral(R"([A-Za-z0-9_\-.:/\\@+=,]+)")));
  for (const QString &argument : arguments)
    if (!safe.match(argument).hasMatch())
      throw UnsafeBatchArgumentException(executable, argument);
  return {executable, arguments};
}

std::optional<QString> dartInstallLauncherTarget(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(file.readAll());
  if (decoder.hasError() || file.error() != QFileDevice::NoError)
    return std::nullopt;
  // CR LF stands first, or each such break would count as two and put an empty line after the
  // marker.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  const QStringList lines = text.split(lineBreak);
  qsizetype marker = -1;
  for (qsizetype i = 0; i < lines.size() && marker < 0; ++i)
    if (lines[i].contains(QLatin1String("target_file_path_marker")))
      marker = i;
  // A final line break leaves an empty last piece, which is no line.
  const qsizetype lineCount = lines.size() - (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')));
  // A text of just the marker line and a line break splits into 2 pieces but has 1 line, so the
  // marker at 0 has no line after it.
  if (marker < 0 || marker + 1 >= lineCount)
    return std::nullopt;
  // Takes a line such as `"C:\tools\app.exe" %*` and captures the path between the quotes.
  // Anything else on the line means that it is not a plain launcher.
  static const QRegularExpression target(QRegularExpression::anchoredPattern(QStringLiteral(R"rx("([^"]*\.[eE][xX][eE])"\s+%\*)rx")));
  const auto match = target.match(lines[marker + 1].trimmed());
  if (!match.hasMatch())
    return std::nullopt;
  const QString exe = match.captured(1);
  if (!QFileInfo(exe).isFile())
    return std::nullopt;
  return exe;
}

} // namespace tarnwick
