#pragma once

#include "core/host/errors.h"
#include "ptyrelay/src/pty_native_error.h"

#include <QString>

#include <optional>

namespace tarnwick::ptyrelay {

// The client's failures. Text form: the type name, ": ", the message; the
// native error is carried but not part of the text.
class PtyException : public AppException {
public:
  PtyException(QString message, std::optional<PtyNativeError> nativeError = std::nullopt)
      : AppException(std::move(message)), _nativeError(std::move(nativeError)) {}
  const std::optional<PtyNativeError> &nativeError() const { return _nativeError; }
  virtual QString typeName() const = 0;
  QString text() const override { return typeName() + QStringLiteral(": ") + message(); }

private:
  std::optional<PtyNativeError> _nativeError;
};

#define TARNWICK_PTY_EXCEPTION_(Name)                                                              \
  class Name : public PtyException {                                                               \
  public:                                                                                          \
    using PtyException::PtyException;                                                              \
    QString typeName() const override { return QStringLiteral(#Name); }                           \
  };

TARNWICK_PTY_EXCEPTION_(PtySpawnException)
TARNWICK_PTY_EXCEPTION_(PtyIoException)
#undef TARNWICK_PTY_EXCEPTION_

// "PTY session is closed", without a native error.
class PtyClosedException : public PtyException {
public:
  PtyClosedException() : PtyException(QStringLiteral("PTY session is closed")) {}
  QString typeName() const override { return QStringLiteral("PtyClosedException"); }
};

// "POSIX signals are unsupported on Windows", without a native error.
class PtyUnsupportedException : public PtyException {
public:
  PtyUnsupportedException() : PtyException(QStringLiteral("POSIX signals are unsupported on Windows")) {}
  QString typeName() const override { return QStringLiteral("PtyUnsupportedException"); }
};

// A refused argument: "Invalid argument (name): message: value".
class PtyArgumentError : public AppException {
public:
  PtyArgumentError(QString name, QString message, QString value)
      : AppException(std::move(message)), _name(std::move(name)), _value(std::move(value)) {}
  const QString &name() const { return _name; }
  const QString &value() const { return _value; }
  QString text() const override {
    return QStringLiteral("Invalid argument (%1): %2: %3").arg(_name, message(), _value);
  }

private:
  QString _name;
  QString _value;
};

// The pty library is not where the studio installed it, or does not load:
// the message says so in a user's words (the path and the loader's reason
// go to the log).
class PtyLibraryUnavailable : public AppException {
public:
  using AppException::AppException;
};

// An operation at the wrong time or a broken protocol: "Bad state: message".
class PtyStateError : public AppException {
public:
  using AppException::AppException;
  QString text() const override { return QStringLiteral("Bad state: ") + message(); }
};

// A malformed event message; the pump turns it into a protocol error.
class NativeEventFormatError : public AppException {
public:
  using AppException::AppException;
  QString text() const override { return QStringLiteral("NativeEventFormatError: ") + message(); }
};

} // namespace tarnwick::ptyrelay
