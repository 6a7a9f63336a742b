/*
 * Picks the code out of a message with one case-insensitive pattern: "Login code for user: <K7F2>"
 * gives K7F2, while a code shorter than four characters gives none.
 */
#include "app/dev_server/registration_code.h"

#include <QRegularExpression>

namespace tarnwick {

std::optional<QString> findRegistrationCode(const QString &message) {
  static const QRegularExpression pattern(
      QStringLiteral("(?:registration|password\\s+reset|login)\\s+code\\s+for\\s+\\S+\\s*:\\s*<?\\s*"
                     "([A-Za-z0-9][A-Za-z0-9-]{3,})\\s*>?"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(message);
  if (!match.hasMatch())
    return std::nullopt;
  return match.captured(1);
}

} // namespace tarnwick
