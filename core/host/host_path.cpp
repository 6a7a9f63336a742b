/*
 * Takes paths apart and rebuilds them as text, without touching the file system. rootPrefix() cuts
 * off the root, split() yields the components behind it, and normalize(), dirname() and relative()
 * build their results from those two. For comparisons, absolute() first joins a relative path to
 * _current and normalize() then removes differences in spelling; equals(), isWithin() and
 * relative() rely on that order. The methods change no state, so a result depends only on the
 * arguments, the style and _current.
 */
#include "core/host/host_path.h"

namespace tarnwick {

PathContext::PathContext(PathStyle style, QString current)
    : _style(style), _current(std::move(current)) {}

QChar PathContext::separator() const {
  return _style == PathStyle::windows ? QLatin1Char('\\') : QLatin1Char('/');
}

bool PathContext::isSeparator(QChar c) const {
  return c == QLatin1Char('/') || (_style == PathStyle::windows && c == QLatin1Char('\\'));
}

// Two leading separators are tested before one, since "\\srv" also begins like "\foo". For
// "\\srv\share\x" the scan stops at index 12 and answers "\\srv\share\"; a path that ends early,
// such as "\\srv", is all root.
QString PathContext::rootPrefix(const QString &path) const {
  if (_style == PathStyle::posix)
    return path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();

  const qsizetype n = path.size();
  // UNC: \\server\share\ .
  if (n >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    qsizetype i = 2;
    while (i < n && !isSeparator(path[i]))
      ++i; // server
    if (i < n)
      ++i;
    while (i < n && !isSeparator(path[i]))
      ++i; // share
    if (i < n)
      ++i;
    return path.left(i);
  }
  if (n >= 1 && isSeparator(path[0]))
    return path.left(1);
  if (n >= 2 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == QLatin1Char(':')) {
    if (n >= 3 && isSeparator(path[2]))
      return path.left(3);
    return path.left(2); // drive-relative "C:foo"
  }
  return QString();
}

bool PathContext::isRootRelative(const QString &path) const {
  const QString root = rootPrefix(path);
  return _style == PathStyle::windows && root.size() == 1;
}

// On Windows "\foo" counts as absolute here although it names no drive, so join() and absolute()
// check isRootRelative() too.
bool PathContext::isAbsolute(const QString &path) const {
  const QString root = rootPrefix(path);
  if (root.isEmpty())
    return false;
  if (_style == PathStyle::posix)
    return true;
  // "C:foo" is drive-relative, not absolute.
  return !(root.size() == 2 && root[1] == QLatin1Char(':'));
}

QString PathContext::drive(const QString &path) const {
  if (_style != PathStyle::windows)
    return QString();
  QString root = rootPrefix(path);
  if (root.size() >= 2 && root[1] == QLatin1Char(':'))
    return root.left(2);
  // A share plays the part of a drive. Its last separator goes, so that join() can put "\foo"
  // straight behind "\\srv\share".
  if (root.size() >= 2 && isSeparator(root[0]) && isSeparator(root[1])) {
    if (isSeparator(root.back()))
      root.chop(1);
    return root;
  }
  return QString();
}

bool PathContext::isDriveRelative(const QString &path) const {
  const QString root = rootPrefix(path);
  return _style == PathStyle::windows && root.size() == 2 && root[1] == QLatin1Char(':');
}

QString PathContext::join(const QStringList &parts) const {
  QString out;
  // `out` is never empty here: the loop assigns the first non-empty part directly, so back() has a
  // character to read.
  const auto append = [&](const QString &rest) {
    if (rest.isEmpty())
      return;
    // A bare drive ("C:") takes what follows without a separator: "C:b" is
    // relative to that drive's current folder, "C:\b" would not be.
    if (!isSeparator(out.back()) && !(isDriveRelative(out) && out.size() == 2))
      out += separator();
    out += rest;
  };
  for (const QString &part : parts) {
    if (part.isEmpty())
      continue;
    if (out.isEmpty()) {
      out = part;
      continue;
    }
    // Tested before isAbsolute(), which also accepts "\b" and would lose the drive: "C:\a" and
    // "\b" give "C:\b".
    if (isRootRelative(part)) {
      // "\foo" keeps the drive or share of what came before.
      out = drive(out) + part;
      continue;
    }
    // "C:\a" and "c:b" give "C:\a\b"; left to the plain append below, they would give "C:\a\c:b".
    if (isDriveRelative(part)) {
      // "C:foo" goes on from a path on drive C and restarts on any other.
      if (drive(out).compare(part.left(2), Qt::CaseInsensitive) == 0)
        append(part.mid(2));
      else
        out = part;
      continue;
    }
    if (isAbsolute(part)) {
      out = part;
      continue;
    }
    append(part);
  }
  return out;
}

QStringList PathContext::split(const QString &path) const {
  const QString root = rootPrefix(path);
  QStringList out;
  QString piece;
  for (qsizetype i = root.size(); i < path.size(); ++i) {
    if (isSeparator(path[i])) {
      // Empty pieces are dropped, so doubled and trailing separators leave no component: "a//b/"
      // gives [a, b].
      if (!piece.isEmpty())
        out << piece;
      piece.clear();
    } else {
      piece += path[i];
    }
  }
  if (!piece.isEmpty())
    out << piece;
  return out;
}

QString PathContext::normalize(const QString &path) const {
  QString root = rootPrefix(path);
  if (_style == PathStyle::windows) {
    root.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // A share root takes one form, as a drive root does: "\\srv\share\".
    const qsizetype shareStart = root.indexOf(QLatin1Char('\\'), 2) + 1;
    // The two bounds demand a server name and a share name. "\\srv\share" has shareStart 6 and
    // size 11, so it gains the separator; "\\srv" has shareStart 0 and stays as it is.
    if (root.startsWith(QLatin1String("\\\\")) && shareStart > 3 && shareStart < root.size() &&
        !isSeparator(root.back()))
      root += separator();
  }
  // A bare drive is not rooted, so "C:..\a" keeps its "..".
  const bool rooted = !root.isEmpty() && isSeparator(root.back());
  QStringList kept;
  for (const QString &piece : split(path)) {
    if (piece == QLatin1String("."))
      continue;
    if (piece == QLatin1String("..")) {
      // "a/../../b" drops a, keeps the second ".." and gives "../b"; "/../b" gives "/b".
      if (!kept.isEmpty() && kept.back() != QLatin1String(".."))
        kept.removeLast();
      else if (!rooted)
        kept << piece; // a relative path may climb; a root may not
      continue;
    }
    kept << piece;
  }
  QString out = root + kept.join(separator());
  return out.isEmpty() ? QStringLiteral(".") : out;
}

QString PathContext::absolute(const QString &path) const {
  // "\\foo" is rooted but lies on the current folder's drive.
  if (isAbsolute(path) && !isRootRelative(path))
    return path;
  // With the current folder "D:\work", "\foo" becomes "D:\foo" and "x" becomes "D:\work\x". Any
  // "." or ".." is left for normalize().
  const QString joined = join({_current, path});
  // Still drive-relative: a drive other than the current folder's, whose own
  // current folder is not known here; its root stands in.
  if (isDriveRelative(joined))
    return joined.left(2) + separator() + joined.mid(2);
  return joined;
}

QString PathContext::canonicalize(const QString &path) const {
  const QString out = normalize(absolute(path));
  return _style == PathStyle::windows ? out.toLower() : out;
}

// Works on the components as written, so "a/.." gives "a". A single component gives its root, or
// "." when it has none.
QString PathContext::dirname(const QString &path) const {
  const QString root = rootPrefix(path);
  QStringList parts = split(path);
  if (parts.isEmpty())
    return root.isEmpty() ? QStringLiteral(".") : root;
  parts.removeLast();
  if (parts.isEmpty())
    return root.isEmpty() ? QStringLiteral(".") : root;
  return root + parts.join(separator());
}

QString PathContext::basename(const QString &path) const {
  const QStringList parts = split(path);
  if (parts.isEmpty())
    return rootPrefix(path);
  return parts.back();
}

QString PathContext::extension(const QString &path) const {
  const QString base = basename(path);
  // ".." names the parent folder; its last dot starts no extension.
  if (base == QLatin1String(".."))
    return QString();
  const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0)
    return QString();
  return base.mid(dot);
}

QString PathContext::basenameWithoutExtension(const QString &path) const {
  const QString base = basename(path);
  // Both lengths come from the same last component: "x.tar.gz" loses 3 of its 8 characters and
  // gives "x.tar".
  return base.left(base.size() - extension(path).size());
}

QString PathContext::comparable(const QString &path) const {
  const QString out = normalize(absolute(path));
  return _style == PathStyle::windows ? out.toLower() : out;
}

bool PathContext::equals(const QString &a, const QString &b) const {
  return comparable(a) == comparable(b);
}

QString PathContext::relative(const QString &path, const QString &from) const {
  const QString target = normalize(absolute(path));
  const QString base = normalize(absolute(from.isEmpty() ? _current : from));
  const auto same = [&](const QString &x, const QString &y) {
    return _style == PathStyle::windows ? x.compare(y, Qt::CaseInsensitive) == 0 : x == y;
  };
  // Compared without a trailing separator: "\\srv\share" and
  // "\\srv\share\x" have the same root.
  const auto rootOf = [&](const QString &p) {
    QString root = rootPrefix(p);
    if (root.size() > 1 && isSeparator(root.back()))
      root.chop(1);
    return root;
  };
  if (!same(rootOf(target), rootOf(base)))
    return target;
  const QStringList t = split(target);
  const QStringList b = split(base);
  qsizetype common = 0;
  // "/a/b" from "/a/x/y" shares one component, climbs twice and gives "../../b". On Windows letter
  // case is ignored in the match, but the result keeps the target's own letters.
  while (common < t.size() && common < b.size() && same(t[common], b[common]))
    ++common;
  QStringList out;
  for (qsizetype i = common; i < b.size(); ++i)
    out << QStringLiteral("..");
  for (qsizetype i = common; i < t.size(); ++i)
    out << t[i];
  return out.isEmpty() ? QStringLiteral(".") : out.join(separator());
}

bool PathContext::isWithin(const QString &parent, const QString &child) const {
  const QString p = comparable(parent);
  const QString c = comparable(child);
  if (p == c)
    return false;
  // The closing separator keeps "/a/bc" from counting as inside "/a/b"; a root such as "/" already
  // ends in one. back() has a character to read because normalize() never answers an empty string.
  const QString prefix = isSeparator(p.back()) ? p : p + separator();
  return c.startsWith(prefix);
}

} // namespace tarnwick
