// Compiled with -fno-rtti (see the CMakeLists.txt), so its vtable carries
// no type information.
#include "tests/kest/src/utils/untyped/untyped_object.h"

#include <QEvent>

namespace kest::test {
namespace {

class UntypedObject : public QObject {
public:
  UntypedObject(QObject *parent, int *keyPresses) : QObject(parent), _keyPresses(keyPresses) {}

  bool event(QEvent *event) override {
    if (event->type() == QEvent::KeyPress)
      ++*_keyPresses;
    return QObject::event(event);
  }

private:
  int *_keyPresses;
};

} // namespace

QObject *makeUntypedObject(QObject *parent, int *keyPresses) { return new UntypedObject(parent, keyPresses); }

} // namespace kest::test
