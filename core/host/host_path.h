#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace tarnwick {

enum class PathStyle { posix, windows };

// Path rules of one host style with a current folder against which relative
// paths resolve. Works on text only: a Windows context behaves the same on
// every machine, so the Windows rules are testable anywhere.
class PathContext {
public:
  PathContext(PathStyle style, QString current);

  PathStyle style() const { return _style; }
  const QString &current() const { return _current; }
  QChar separator() const;
  bool isSeparator(QChar c) const;

  // The root of `path` ("/", "C:\", "\\server\share\", "\"), or empty.
  QString rootPrefix(const QString &path) const;
  bool isAbsolute(const QString &path) const;
  // True for a rooted path without a drive on Windows ("\foo").
  bool isRootRelative(const QString &path) const;

  // Joins the parts with the separator; an absolute part restarts the path,
  // a rooted one ("\\foo") keeps the drive or share, a drive-relative one
  // ("C:foo") goes on from a path on its drive and restarts on another.
  QString join(const QStringList &parts) const;
  QString join(std::initializer_list<QString> parts) const { return join(QStringList(parts)); }
  // Separators unified and doubled ones removed, "." and ".." resolved, no
  // trailing separator but on a root. The empty path normalises to ".".
  QString normalize(const QString &path) const;
  QString absolute(const QString &path) const;
  // Absolute and normalised; lower-case on Windows.
  QString canonicalize(const QString &path) const;
  // The components after the root: "a/b/c" -> [a, b, c].
  QStringList split(const QString &path) const;

  QString dirname(const QString &path) const;
  QString basename(const QString &path) const;
  QString basenameWithoutExtension(const QString &path) const;
  // The extension of the last component with its dot ("x.tar.gz" -> ".gz");
  // a leading dot alone ("/.bashrc") is not an extension.
  QString extension(const QString &path) const;

  // `path` relative to `from` (default: the current folder). When the two
  // have different roots the absolute, normalised path is answered.
  QString relative(const QString &path, const QString &from = QString()) const;
  // True when `child` lies strictly inside `parent`.
  bool isWithin(const QString &parent, const QString &child) const;
  bool equals(const QString &a, const QString &b) const;

private:
  QString comparable(const QString &path) const;
  // The drive of a Windows path ("C:" or "\\server\share"), or empty.
  QString drive(const QString &path) const;
  // True for a drive without a separator on Windows ("C:foo").
  bool isDriveRelative(const QString &path) const;

  PathStyle _style;
  QString _current;
};

} // namespace tarnwick
