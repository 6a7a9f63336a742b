#pragma once

#include <QString>

#include <stdexcept>

namespace tarnwick {

enum class HttpErrorKind {
  tlsHandshake,     // the TLS handshake failed (an untrusted certificate among others)
  connection,       // refused, reset, name not found, network down
  timeout,          // the request's time-out passed without progress
  redirect,         // more redirects than allowed, or an insecure one
  cancelled,        // the caller cancelled the body
  closed,           // the client was closed before the request was sent
  other,
};

// A transport failure; an HTTP status of any value is a response, not an error.
class HttpError : public std::runtime_error {
public:
  HttpError(HttpErrorKind kind, const QString &message)
      : std::runtime_error(message.toStdString()), _kind(kind), _message(message) {}

  HttpErrorKind kind() const { return _kind; }
  QString message() const { return _message; }
  bool isTlsHandshakeFailure() const { return _kind == HttpErrorKind::tlsHandshake; }

private:
  HttpErrorKind _kind;
  QString _message;
};

} // namespace tarnwick
