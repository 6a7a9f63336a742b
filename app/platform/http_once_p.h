#pragma once

#include "app/platform/http_client.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <qcorotask.h>

#include <memory>
#include <vector>

namespace tarnwick::detail {

// The exchanges of one client that sendOnce() started, for abortExchanges().
using Exchanges = std::vector<QPointer<QObject>>;

// Sends `request` (HttpRequest::once) on a connection of its own, each of
// its redirects on another, and answers once the response head is in.
QCoro::Task<std::unique_ptr<HttpResponse>> sendOnce(HttpRequest request, QSslConfiguration tls,
                                                    std::shared_ptr<Exchanges> running);

// Ends the running exchanges: their sends and reads throw HttpError
// (cancelled).
void abortExchanges(Exchanges &running);

} // namespace tarnwick::detail
