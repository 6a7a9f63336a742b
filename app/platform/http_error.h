#pragma once

#include "core/host/errors.h"

#include <QString>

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
class HttpError : public AppException {
public:
  HttpError(HttpErrorKind kind, const QString &message) : AppException(message), _kind(kind) {}

  HttpErrorKind kind() const { return _kind; }
  bool isTlsHandshakeFailure() const { return _kind == HttpErrorKind::tlsHandshake; }

private:
  HttpErrorKind _kind;
};

} // namespace tarnwick
