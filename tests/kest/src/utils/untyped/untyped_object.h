#pragma once

#include <QObject>

namespace kest::test {

// An object of a class compiled without type information, as the browser
// engine's Qt Quick item is: no member call on it can be checked against
// its dynamic type. Counts the key presses it receives.
QObject *makeUntypedObject(QObject *parent, int *keyPresses);

} // namespace kest::test
