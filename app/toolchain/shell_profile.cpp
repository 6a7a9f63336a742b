/*
 * Adds and removes the PATH entries that the studio keeps in shell profiles and in the Windows
 * user Path. It picks the profile for the user's shell, builds export lines with the folder
 * escaped, and edits text as raw bytes so that foreign lines and their breaks survive. The text
 * functions return their input unchanged when there is nothing to do, and editShellFile relies on
 * this to leave the file alone. Otherwise it follows links to the real file and replaces that file
 * as a whole. The two userPath functions work on the registry value as text and leave storing it
 * to the caller.
 */
#include "app/toolchain/shell_profile.h"

#include "app/toolchain/install_record.h"
#include "core/host/errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

const QByteArray kLegacyStart = QByteArrayLiteral("# >>> Tarnwick >>>");
const QByteArray kLegacyEnd = QByteArrayLiteral("# <<< Tarnwick <<<");
const QString kHomePrefix = QStringLiteral("$HOME/");
// The front form puts the folder before the rest of PATH, as in export PATH="$HOME/sdk/bin:$PATH",
// so its programs win over others of the same name.
const QString kFrontPrefix = QStringLiteral("export PATH=\"");
const QString kFrontSuffix = QStringLiteral(":$PATH\"");
// The back form puts the folder last, as in export PATH="$PATH":"/opt/bin", so programs found
// earlier keep winning. isShellPathLine matches these exact texts, so changing them would make
// lines already written unrecognised.
const QString kBackPrefix = QStringLiteral("export PATH=\"$PATH\":\"");
const QString kBackSuffix = QStringLiteral("\"");

// One line of a profile: its bytes and the break that ends it (none for a
// last line without one).
struct Line {
  QByteArray content;
  QByteArray ending;
};

// Breaks may be \n, \r\n or a lone \r. "a\r\nb" gives a with \r\n and b with no ending; a break at
// the very end adds no empty line after it.
std::vector<Line> splitLines(const QByteArray &text) {
  std::vector<Line> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r')
      continue;
    const qsizetype breakLength = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    lines.push_back({text.mid(start, i - start), text.mid(i, breakLength)});
    // Steps over the second byte of \r\n, which would otherwise count as an empty line.
    i += breakLength - 1;
    start = i + 1;
  }
  if (start < text.size())
    lines.push_back({text.mid(start), QByteArray()});
  return lines;
}

bool endsWithBreak(const QByteArray &text) { return text.endsWith('\n') || text.endsWith('\r'); }

// Kept lines with their own breaks; the last one loses its break when the
// original text had none at its end.
QByteArray joinLines(const std::vector<Line> &lines, bool endedWithBreak) {
  QByteArray out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i].content;
    if (i + 1 < lines.size())
      out += lines[i].ending.isEmpty() ? QByteArrayLiteral("\n") : lines[i].ending;
    else if (endedWithBreak)
      out += lines[i].ending.isEmpty() ? QByteArrayLiteral("\n") : lines[i].ending;
  }
  return out;
}

// The folder as the text between the line's double quotes.
std::optional<QString> quotedFolder(const QString &bin, const QString &home, const HostPlatform &host) {
  // A colon would split the folder into two PATH entries and has no escape there, and a line break
  // would split the profile line.
  if (bin.contains(QLatin1Char(':')) || bin.contains(QLatin1Char('\n')) || bin.contains(QLatin1Char('\r')) ||
      bin.isEmpty())
    return std::nullopt;
  QString relative = homeRelative(bin, home, host);
  // A folder whose own text begins with $HOME/ comes back from homeRelative unchanged. The
  // comparison catches it, so its dollar sign is escaped below as part of a literal name.
  const bool inHome = relative.startsWith(kHomePrefix) && relative != bin;
  QString rest = inHome ? relative.mid(kHomePrefix.size()) : bin;
  QString escaped;
  for (const QChar c : rest) {
    // These four keep a meaning inside double quotes. /opt/a$b becomes /opt/a\$b, which the shell
    // reads back as the plain name.
    if (c == QLatin1Char('\\') || c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`'))
      escaped += QLatin1Char('\\');
    escaped += c;
  }
  return inHome ? kHomePrefix + escaped : escaped;
}

// True when the text between the quotes can only mean one literal folder:
// "$HOME/" at most at its start, every other \ " $ ` escaped.
bool isSafeQuoted(const QString &inner) {
  // The leading $HOME/ is the one expansion allowed, and it must be followed by something.
  QString rest = inner.startsWith(kHomePrefix) ? inner.mid(kHomePrefix.size()) : inner;
  if (rest.isEmpty())
    return false;
  for (qsizetype i = 0; i < rest.size(); ++i) {
    const QChar c = rest[i];
    if (c == QLatin1Char('\\')) {
      if (i + 1 >= rest.size())
        return false;
      const QChar next = rest[i + 1];
      if (next != QLatin1Char('\\') && next != QLatin1Char('"') && next != QLatin1Char('$') &&
          next != QLatin1Char('`'))
        return false;
      // Skips the escaped character, so that it is not judged as a bare one.
      ++i;
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char(':') ||
        c == QLatin1Char('\n') || c == QLatin1Char('\r'))
      return false;
  }
  return true;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Takes the error as a number, so a caller can save errno before clean-up calls change it.
[[noreturn]] void fail(const QString &what, const QString &path, int error) {
  throw FileSystemException(QStringLiteral("%1 %2: %3").arg(what, path, errnoText(error)), path);
}

// Where the links at `path` end: a dangling link ends at the file it names.
QString followLinks(const QString &path) {
  QByteArray current = QFile::encodeName(path);
  // The limit ends a cycle of links, which would otherwise be followed forever.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat status{};
    // A missing file ends the walk here as well, which lets editShellFile create the file that a
    // dangling link names.
    if (::lstat(current.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
      return QFile::decodeName(current);
    std::vector<char> buffer(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(current.constData(), buffer.data(), buffer.size() - 1);
    if (length < 0)
      fail(QStringLiteral("Could not read the link"), QFile::decodeName(current), errno);
    // readlink writes no terminating zero, so the length has to be passed on.
    QByteArray target(buffer.data(), length);
    if (!target.startsWith('/')) {
      const qsizetype slash = current.lastIndexOf('/');
      // A relative target counts from the folder of the link: /home/u/.bashrc pointing to
      // dots/bashrc gives /home/u/dots/bashrc.
      target = (slash >= 0 ? current.left(slash + 1) : QByteArray()) + target;
    }
    current = target;
  }
  throw FileSystemException(QStringLiteral("Too many links at %1").arg(path), path);
}

// The whole regular file; none when there is none.
std::optional<QByteArray> readRegularFile(const QString &path, mode_t *mode) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status{};
  if (::lstat(name.constData(), &status) != 0) {
    // Only a missing file is none. Any other error throws, so that an unreadable profile is not
    // taken for an absent one and replaced.
    if (errno == ENOENT)
      return std::nullopt;
    fail(QStringLiteral("Could not read"), path, errno);
  }
  if (!S_ISREG(status.st_mode))
    throw FileSystemException(QStringLiteral("%1 is not a regular file").arg(path), path);
  // Never blocks: a FIFO swapped in after the test is not waited on.
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    fail(QStringLiteral("Could not open"), path, errno);
  // The path may name another file by now, so type and mode are taken from the descriptor that is
  // read. The mode is set only when a file was opened, and the caller passes it on to replaceFile.
  struct stat opened{};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    throw FileSystemException(QStringLiteral("%1 is not a regular file").arg(path), path);
  }
  *mode = opened.st_mode & 07777;
  QByteArray bytes;
  char block[65536];
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int error = errno;
      ::close(fd);
      fail(QStringLiteral("Could not read"), path, error);
    }
    if (n == 0)
      break;
    bytes.append(block, n);
  }
  ::close(fd);
  return bytes;
}

// A new file beside `path` holding `bytes` with `mode`, flushed to disk,
// renamed over `path`; removed again when anything fails.
void replaceFile(const QString &path, const QByteArray &bytes, mode_t mode) {
  // The temporary file lies in the same folder, so the rename stays within one file system and
  // swaps the file in a single step.
  const QString temp = path + QStringLiteral(".tarnwick-tmp");
  const QByteArray tempName = QFile::encodeName(temp);
  // A leftover goes as it is: a link is unlinked, never followed.
  if (::unlink(tempName.constData()) != 0 && errno != ENOENT)
    fail(QStringLiteral("Could not remove"), temp, errno);
  const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    fail(QStringLiteral("Could not create"), temp, errno);
  int error = 0;
  // open reduces the mode by the umask: 0664 under umask 022 would create 0644. This sets the full
  // mode again.
  if (::fchmod(fd, mode) != 0)
    error = errno;
  // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
  for (qsizetype written = 0; !error && written < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      error = errno;
    else
      written += n;
  }
  // Flushed before the rename; otherwise a system crash could leave the new name on a file whose
  // content had not reached the disk.
  if (!error && ::fsync(fd) != 0)
    error = errno;
  // close can be the call that reports a failed write, so its error also stops the rename. An
  // earlier error is kept.
  if (::close(fd) != 0 && !error)
    error = errno;
  if (!error && ::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
    error = errno;
  if (error) {
    ::unlink(tempName.constData());
    fail(QStringLiteral("Could not write"), path, error);
  }
}

} // namespace

// Gives the one place where a new entry belongs: the registry marker on Windows, a profile file
// for a known shell, or no path for other shells. The shell is judged by the last part of SHELL,
// with zsh assumed when it is not set.
ShellProfile ShellProfile::resolve(const QString &home, const HostPlatform &host,
                                   const std::optional<Environment> &environment) {
  if (host.isWindows())
    return {kUserPathRegistryMarker};
  const Environment env = environment.value_or(Environment::system(false));
  const PathContext &rules = host.path();
  const QString shell = rules.basename(env.get(QStringLiteral("SHELL")).value_or(QStringLiteral("/bin/zsh")));
  if (host.os() == HostOs::linux) {
    if (shell == QStringLiteral("zsh")) {
      const QString zdotdir = env.value(QStringLiteral("ZDOTDIR"));
      // A ZDOTDIR that is not absolute is passed over for the home folder. With
      // /home/u/.config/zsh the file is /home/u/.config/zsh/.zshenv.
      return {rules.join({rules.isAbsolute(zdotdir) ? zdotdir : home, QStringLiteral(".zshenv")})};
    }
    if (shell == QStringLiteral("bash"))
      return {rules.join({home, QStringLiteral(".bashrc")})};
    if (shell == QStringLiteral("sh") || shell == QStringLiteral("ksh"))
      return {rules.join({home, QStringLiteral(".profile")})};
    return {};
  }
  if (shell == QStringLiteral("zsh"))
    return {rules.join({home, QStringLiteral(".zprofile")})};
  if (shell == QStringLiteral("bash"))
    return {rules.join({home, QStringLiteral(".bash_profile")})};
  return {};
}

// Lists the files that resolve could name for any of the known shells, so that an entry can still
// be found after the user has changed shells.
QStringList ShellProfile::candidates(const QString &home, const HostPlatform &host,
                                     const std::optional<Environment> &environment) {
  if (host.isWindows())
    return {};
  const PathContext &rules = host.path();
  QStringList files;
  if (host.os() == HostOs::linux) {
    files << rules.join({home, QStringLiteral(".zshenv")}) << rules.join({home, QStringLiteral(".bashrc")})
          << rules.join({home, QStringLiteral(".profile")});
    const std::optional<QString> zshenv = resolve(home, host, environment).path;
    // Adds the .zshenv under ZDOTDIR when the current shell is zsh, unless it is the one in the
    // home folder already listed.
    if (zshenv && zshenv->endsWith(QStringLiteral(".zshenv")) && !files.contains(*zshenv))
      files << *zshenv;
  } else {
    files << rules.join({home, QStringLiteral(".zprofile")}) << rules.join({home, QStringLiteral(".bash_profile")});
  }
  return files;
}

QString homeRelative(const QString &path, const QString &home, const HostPlatform &host) {
  const PathContext &rules = host.path();
  if (!home.isEmpty() && rules.isWithin(home, path))
    return kHomePrefix + rules.relative(path, home);
  return path;
}

std::optional<QString> flutterPathLine(const QString &bin, const QString &home, const HostPlatform &host) {
  const std::optional<QString> folder = quotedFolder(bin, home, host);
  if (!folder)
    return std::nullopt;
  return kFrontPrefix + *folder + kFrontSuffix;
}

std::optional<QString> dartInstallPathLine(const QString &bin, const QString &home, const HostPlatform &host) {
  const std::optional<QString> folder = quotedFolder(bin, home, host);
  if (!folder)
    return std::nullopt;
  return kBackPrefix + *folder + kBackSuffix;
}

// Accepts just what flutterPathLine and dartInstallPathLine can produce. The size tests make sure
// that there is text between prefix and suffix, so that the two cannot overlap in a short line.
bool isShellPathLine(const QString &line) {
  if (line.startsWith(kBackPrefix) && line.endsWith(kBackSuffix) &&
      line.size() > kBackPrefix.size() + kBackSuffix.size())
    return isSafeQuoted(line.mid(kBackPrefix.size(), line.size() - kBackPrefix.size() - kBackSuffix.size()));
  if (line.startsWith(kFrontPrefix) && line.endsWith(kFrontSuffix) &&
      line.size() > kFrontPrefix.size() + kFrontSuffix.size())
    return isSafeQuoted(line.mid(kFrontPrefix.size(), line.size() - kFrontPrefix.size() - kFrontSuffix.size()));
  return false;
}

// Compares whole lines byte by byte, so the same line with an extra blank counts as another. Text
// that has the line comes back equal, which fileHasShellLine uses as its test.
QByteArray withLine(const QByteArray &text, const QString &line) {
  const QByteArray bytes = line.toUtf8();
  for (const Line &existing : splitLines(text))
    if (existing.content == bytes)
      return text;
  if (text.isEmpty())
    return bytes + '\n';
  // A last line without a break gets one first: adding X to "a" gives "a\nX\n", where plain
  // appending would give "aX".
  return text + (endsWithBreak(text) ? QByteArray() : QByteArrayLiteral("\n")) + bytes + '\n';
}

// Drops every copy of the line, not just the first.
QByteArray withoutLine(const QByteArray &text, const QString &line) {
  const QByteArray bytes = line.toUtf8();
  std::vector<Line> kept;
  bool dropped = false;
  for (Line &existing : splitLines(text)) {
    if (existing.content == bytes)
      dropped = true;
    else
      kept.push_back(std::move(existing));
  }
  if (!dropped)
    return text;
  return joinLines(kept, endsWithBreak(text));
}

// The start marker alone counts, with or without an end marker after it.
bool hasLegacyShellBlock(const QByteArray &text) {
  for (const Line &line : splitLines(text))
    if (line.content == kLegacyStart)
      return true;
  return false;
}

// Cuts each block from its start marker to the next end marker, both included. "a", an empty line,
// a block and "b" leave "a" and "b".
QByteArray withoutLegacyShellBlock(const QByteArray &text) {
  const std::vector<Line> lines = splitLines(text);
  std::vector<Line> out;
  bool removed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].content == kLegacyStart) {
      size_t end = i + 1;
      while (end < lines.size() && lines[end].content != kLegacyEnd)
        ++end;
      // A start marker without an end is kept as an ordinary line, since the rest of the file
      // might be the user's own.
      if (end < lines.size()) {
        // Takes away one empty line in front of the block; further ones stay unless they end up at
        // the end of the text.
        if (!out.empty() && out.back().content.isEmpty())
          out.pop_back();
        removed = true;
        // The loop's own step then moves past the end marker.
        i = end;
        continue;
      }
    }
    out.push_back(lines[i]);
  }
  // Without a whole block nothing changes, not even trailing empty lines.
  if (!removed)
    return text;
  while (!out.empty() && out.back().content.isEmpty())
    out.pop_back();
  return joinLines(out, endsWithBreak(text));
}

// Returns true when the file was written and false when there was nothing to do; errors throw. The
// transform gets the whole text, empty for a missing file, and must return the whole new text.
bool editShellFile(const QString &path, const ShellTextTransform &transform, bool create) {
  // Edits the file behind the links, because renaming over path itself would replace a link with a
  // plain file.
  const QString target = followLinks(path);
  mode_t mode = 0;
  const std::optional<QByteArray> old = readRegularFile(target, &mode);
  if (!old && !create)
    return false;
  if (!old) {
    // A new file gets the mode the user's umask gives.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this is 0644.
    mode = 0666 & ~mask;
  }
  const QByteArray text = old.value_or(QByteArray());
  const QByteArray changed = transform(text);
  // An unchanged file is not rewritten. One that becomes empty is written empty, not deleted.
  if (old && changed == text)
    return false;
  // No empty file is created when there is nothing to put in it.
  if (!old && changed.isEmpty())
    return false;
  replaceFile(target, changed, mode);
  return true;
}

bool appendShellLine(const QString &path, const QString &line) {
  return editShellFile(path, [&](const QByteArray &text) { return withLine(text, line); }, true);
}

bool removeShellLine(const QString &path, const QString &line) {
  return editShellFile(path, [&](const QByteArray &text) { return withoutLine(text, line); });
}

namespace {

std::optional<QByteArray> readProfileQuietly(const QString &path) {
  try {
    mode_t mode = 0;
    return readRegularFile(followLinks(path), &mode);
  } catch (const std::exception &) {
    // A file that cannot be read looks like a missing one here, so both fileHas tests answer false
    // for it.
    return std::nullopt;
  }
}

} // namespace

bool fileHasLegacyShellBlock(const QString &path) {
  const std::optional<QByteArray> text = readProfileQuietly(path);
  return text && hasLegacyShellBlock(*text);
}

bool fileHasShellLine(const QString &path, const QString &line) {
  const std::optional<QByteArray> text = readProfileQuietly(path);
  return text && withLine(*text, line) == *text;
}

// Does not look for the folder in the stored value, so calling it twice adds the entry twice. A
// semicolon is refused because it separates entries, and none means that the folder cannot be
// added.
std::optional<QString> userPathWith(const QString &stored, const QString &folder) {
  if (folder.isEmpty() || folder.contains(QLatin1Char(';')) || folder.contains(QLatin1Char('\n')) ||
      folder.contains(QLatin1Char('\r')))
    return std::nullopt;
  if (stored.isEmpty())
    return folder;
  // A separator already at the end is used as it is, so "A;" and B give "A;B" without an empty
  // entry between.
  if (stored.endsWith(QLatin1Char(';')))
    return stored + folder;
  return stored + QLatin1Char(';') + folder;
}

// Drops every entry that equals the folder under the host's path rules and keeps the others in
// order, empty ones included: "A;;B" without B gives "A;".
std::optional<QString> userPathWithout(const QString &stored, const QString &folder, const HostPlatform &host) {
  QStringList kept;
  bool dropped = false;
  for (const QString &entry : stored.split(QLatin1Char(';'))) {
    if (!entry.isEmpty() && host.pathEquals(entry, folder))
      dropped = true;
    else
      kept << entry;
  }
  // None means that no entry matched. An empty string is a different answer: the last entry was
  // removed.
  if (!dropped)
    return std::nullopt;
  return kept.join(QLatin1Char(';'));
}

} // namespace tarnwick
