/*
 * Builds, reads and updates the text of a desktop entry that starts an AppImage. desktopEntryFor
 * copies a source entry and swaps in its own launch, marker and version lines for a given path;
 * rewriteDesktopEntryVersion replaces just the version lines in an existing text.
 * parseDesktopEntry turns text into a key map, from which isOwnDesktopEntry tells by the marker's
 * value whether the entry is one of these. The work is done on strings, line by line, and edits
 * stay inside the [Desktop Entry] group.
 */
#include "app/platform/linux/desktop_entry.h"

#include "core/host/errors.h"

#include <QStringList>

namespace tarnwick {

namespace {

const QString kHeader = QStringLiteral("[Desktop Entry]");

// Covers 9 to 13, so the carriage return of a CRLF file is trimmed too, and U+FEFF, which
// QChar::isSpace does not count.
bool isEntryWhiteSpace(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 9 && u <= 13) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
         u == 0x202F || u == 0x205F || u == 0x3000 || u == 0x2028 || u == 0x2029 || u == 0xFEFF;
}

QString trimmedEnd(const QString &s) {
  qsizetype end = s.size();
  while (end > 0 && isEntryWhiteSpace(s[end - 1]))
    --end;
  return s.left(end);
}

QString trimmedStart(const QString &s) {
  qsizetype start = 0;
  while (start < s.size() && isEntryWhiteSpace(s[start]))
    ++start;
  return s.mid(start);
}

QString trimmed(const QString &s) { return trimmedStart(trimmedEnd(s)); }

bool isHeader(const QString &line) { return line.startsWith(QLatin1Char('[')); }
bool isMainHeader(const QString &line) { return trimmedEnd(line) == kHeader; }

// A line without '=' is its own key, so a bare "Exec" counts as Exec; "#Exec=x" gives "#Exec" and
// stays a comment.
QString keyOf(const QString &line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  return trimmed(eq < 0 ? line : line.left(eq));
}

// Must list every key that desktopEntryFor writes: one left out would survive from the source and
// stand in the entry twice.
const QStringList &ownedKeys() {
  static const QStringList keys{QStringLiteral("Exec"), QStringLiteral("TryExec"),
                                QString::fromLatin1(kDesktopEntryMarkerKey), QStringLiteral("X-Tarnwick-Version"),
                                QStringLiteral("X-Tarnwick-Build")};
  return keys;
}

QStringList versionLines(const AppVersion &version) {
  return {QStringLiteral("X-Tarnwick-Version=") + detail::escapeDesktopString(version.version),
          QStringLiteral("X-Tarnwick-Build=") + QString::number(version.build)};
}

// Other control characters make an entry that validators reject and
// launchers read differently.
bool holdsControlCharacter(const QString &path) {
  for (QChar c : path) {
    const char16_t u = c.unicode();
    // A tab passes because escapeDesktopString writes it as \t; desktopEntryFor has already
    // refused line breaks with a message of their own.
    if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F)
      return true;
  }
  return false;
}

} // namespace

namespace detail {

QString escapeDesktopString(const QString &text) {
  QString out = text;
  // Backslashes go first; later, this would double the ones added below, and a line break would
  // end up as \\n.
  out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
  out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  return out;
}

// Escapes in two layers, first for the quoted argument, then for the string value: a$b becomes
// a\$b and then "a\\$b", and a single backslash ends up as four. A percent sign is doubled because
// Exec reads it as the start of a field code.
QString desktopExecArgument(const QString &path) {
  QString quoted;
  quoted.reserve(path.size() + 8);
  for (QChar c : path) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return escapeDesktopString(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

} // namespace detail

QString desktopEntryFor(const QString &source, const QString &appImagePath, const std::optional<AppVersion> &version) {
  if (appImagePath.contains(QLatin1Char('\n')) || appImagePath.contains(QLatin1Char('\r')))
    throw FileSystemException(QStringLiteral("A path with a line break cannot go in a desktop entry"), appImagePath);
  if (holdsControlCharacter(appImagePath))
    throw FileSystemException(QStringLiteral("A path with a control character cannot go in a desktop entry"),
                              appImagePath);

  // A final line break leaves an empty last element; it is dropped because the join at the end
  // adds a line break again.
  QStringList lines = source.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();

  QStringList out;
  bool inMain = false;
  bool written = false;
  // Runs at most once, so with a second [Desktop Entry] group the owned lines stand in the first
  // alone.
  const auto writeOwned = [&] {
    if (written)
      return;
    written = true;
    out << QStringLiteral("Exec=") + detail::desktopExecArgument(appImagePath)
        << QStringLiteral("TryExec=") + detail::escapeDesktopString(appImagePath)
        << QString::fromLatin1(kDesktopEntryMarkerKey) + QLatin1Char('=') + QString::fromLatin1(kDesktopEntryMarker);
    if (version)
      out << versionLines(*version);
  };
  for (const QString &line : lines) {
    if (isHeader(line)) {
      // The owned lines must come before the next header, or they would belong to that group.
      if (inMain)
        writeOwned();
      inMain = isMainHeader(line);
      out << line;
    } else if (!inMain || !ownedKeys().contains(keyOf(line))) {
      out << line;
    }
  }
  if (inMain)
    writeOwned();
  if (!written)
    throw FormatException(QStringLiteral("The AppImage entry has no [Desktop Entry]"));
  return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QMap<QString, QString> parseDesktopEntry(const QString &text) {
  QMap<QString, QString> entry;
  bool inMain = false;
  for (const QString &raw : text.split(QLatin1Char('\n'))) {
    const QString line = trimmedEnd(raw);
    if (line.startsWith(QLatin1Char('['))) {
      inMain = line == kHeader;
      continue;
    }
    if (!inMain || line.startsWith(QLatin1Char('#')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
      continue;
    // On a repeated key the last value wins, as insert replaces the earlier one.
    const QString key = trimmed(line.left(eq));
    const QString value = trimmedStart(line.mid(eq + 1));
    QString unescaped;
    unescaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
      const QChar c = value[i];
      if (c != QLatin1Char('\\') || i + 1 >= value.size() || value[i + 1] == QLatin1Char('\n') ||
          value[i + 1] == QLatin1Char('\r')) {
        unescaped += c;
        continue;
      }
      // Taking both characters at once keeps an escaped backslash from starting another escape:
      // \\n yields a backslash and an n, not a line break.
      const QChar next = value[++i];
      switch (next.unicode()) {
      case 's':
        unescaped += QLatin1Char(' ');
        break;
      case 'n':
        unescaped += QLatin1Char('\n');
        break;
      case 't':
        unescaped += QLatin1Char('\t');
        break;
      case 'r':
        unescaped += QLatin1Char('\r');
        break;
      case '\\':
        unescaped += QLatin1Char('\\');
        break;
      default:
        // An unknown escape is kept whole, backslash included.
        unescaped += c;
        unescaped += next;
      }
    }
    entry.insert(key, unescaped);
  }
  return entry;
}

QString rewriteDesktopEntryVersion(const QString &text, const std::optional<AppVersion> &version) {
  QStringList out;
  bool inMain = false;
  const QString marker = QString::fromLatin1(kDesktopEntryMarkerKey);
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    if (isHeader(line)) {
      inMain = isMainHeader(line);
      out << line;
      continue;
    }
    if (!inMain) {
      out << line;
      continue;
    }
    const QString key = keyOf(line);
    if (key == QLatin1String("X-Tarnwick-Version") || key == QLatin1String("X-Tarnwick-Build"))
      continue;
    out << line;
    // The new lines follow the marker, so an entry without one loses its version lines and gets
    // none; without a version they are just removed.
    if (key == marker && version)
      out << versionLines(*version);
  }
  return out.join(QLatin1Char('\n'));
}

bool isOwnDesktopEntry(const QMap<QString, QString> &entry) {
  return entry.value(QString::fromLatin1(kDesktopEntryMarkerKey)) == QLatin1String(kDesktopEntryMarker);
}

} // namespace tarnwick
