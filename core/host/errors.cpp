/*
 * Turns errors into display text. A stored exception is rethrown to recover its type; null, or a
 * type not derived from std::exception, yields plain "Exception".
 */
#include "core/host/errors.h"

namespace tarnwick {

QString errorText(const std::exception &error) {
  if (const auto *own = dynamic_cast<const AppException *>(&error))
    return own->text();
  return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
  try {
    if (error)
      std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return errorText(e);
  } catch (...) {
  }
  return QStringLiteral("Exception");
}

} // namespace tarnwick
