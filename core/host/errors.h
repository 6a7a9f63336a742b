#pragma once

#include <QString>

#include <exception>

namespace tarnwick {

// Base of the application's own exceptions: their text form is the message
// alone unless a family gives its own.
class AppException : public std::exception {
public:
  explicit AppException(QString message)
      : _message(std::move(message)), _utf8(_message.toUtf8()) {}
  const QString &message() const { return _message; }
  // The text form that errorText gives.
  virtual QString text() const { return _message; }
  const char *what() const noexcept override { return _utf8.constData(); }

private:
  QString _message;
  QByteArray _utf8;
};

// An operation that did not finish within its time limit.
class TimeoutException : public AppException {
public:
  using AppException::AppException;
};

// A file or folder operation that failed; `path` names what it was about.
class FileSystemException : public AppException {
public:
  FileSystemException(QString message, QString path = {})
      : AppException(std::move(message)), _path(std::move(path)) {}
  const QString &path() const { return _path; }

private:
  QString _path;
};

// Text that does not have the form it must have.
class FormatException : public AppException {
public:
  using AppException::AppException;
};

// The text form of an error as the user sees it: our own exceptions give
// their text(), any other exception "Exception: " and its message.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

} // namespace tarnwick
