#pragma once

// The verification code that the user's server prints when someone asks for
// a registration, password-reset or login code.

#include <QString>

#include <optional>

namespace tarnwick {

// The first code in `message`, or none.
std::optional<QString> findRegistrationCode(const QString &message);

} // namespace tarnwick
