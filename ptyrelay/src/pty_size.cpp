/*
 * Rejects a console size whose columns or rows are out of range; the pixel sizes are not checked.
 */
#include "ptyrelay/src/pty_size.h"

#include "ptyrelay/src/pty_exception.h"

namespace tarnwick::ptyrelay {
namespace {

// Both bounds are inclusive: 1 and 32767 pass, 0 and 32768 throw.
void checkRange(const char *name, int value) {
  if (value < 1 || value > 32767)
    throw PtyArgumentError(QString::fromLatin1(name), QStringLiteral("must be between 1 and 32767"),
                           QString::number(value));
}

} // namespace

void PtySize::validate() const {
  checkRange("columns", columns);
  checkRange("rows", rows);
}

} // namespace tarnwick::ptyrelay
