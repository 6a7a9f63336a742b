#include "kest/src/utils/key_bindings.h"

#include "kest/src/utils/inherited.h"

#include <QApplication>
#include <QKeyEvent>

namespace kest {
namespace {

// Qt passes a key up the real parents of the focus widget; an overlay
// entry's real parent is the root, not its opener. When a key leaves an
// entry unaccepted, this gives the bindings on the opener's logical chain
// their turn before the root's. Only bindings: the opener's own key
// handling (a text field typing) is for when it has focus.
class KeyForwarder : public QObject {
public:
  static void ensure() {
    static KeyForwarder *forwarder = [] {
      auto *f = new KeyForwarder;
      f->setParent(qApp);
      qApp->installEventFilter(f);
      return f;
    }();
    (void)forwarder;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    // `watched` is looked for among the focus widget's ancestors in its
    // window by its address alone, never asked what it is: Qt Quick hands
    // keys on to objects of libraries built without type information (the
    // browser engine's item), and any member call on one is a call UBSan's
    // vptr check cannot verify and stops on.
    QWidget *entry = QApplication::focusWidget();
    if (!entry)
      return false;
    while (!entry->isWindow() && entry->parentWidget() != watched)
      entry = entry->parentWidget();
    if (entry->isWindow())
      return false;
    QWidget *at = entry->parentWidget();
    QWidget *opener = logicalParent(entry);
    if (opener == at)
      return false;
    // Up the opener's logical chain to where it meets the widgets Qt
    // passes the key to anyway.
    // A widget not shown (itself or an ancestor hidden) is not in the
    // interface: its bindings stay quiet.
    for (QWidget *w = opener; w && w != at && !w->isAncestorOf(at); w = logicalParent(w)) {
      if (!w->isVisible())
        continue;
      for (auto *bindings : w->findChildren<KestKeyBindings *>(Qt::FindDirectChildrenOnly))
        if (bindings->handleKey(event))
          return true;
    }
    return false;
  }
};

} // namespace

bool KestKeyBinding::matches(const QKeyEvent *event) const {
  return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == modifiers &&
         (includeRepeats || !event->isAutoRepeat());
}

KestKeyBindings::KestKeyBindings(QWidget *host, std::vector<KestKeyBinding> bindings)
    : QObject(host), _host(host), _bindings(std::move(bindings)) {
  KeyForwarder::ensure();
  host->installEventFilter(this);
}

const KestKeyBinding *KestKeyBindings::find(const QKeyEvent *event) const {
  for (const KestKeyBinding &binding : _bindings)
    if (binding.matches(event))
      return &binding;
  return nullptr;
}

bool KestKeyBindings::eventFilter(QObject *watched, QEvent *event) {
  return watched == _host && handleKey(event);
}

bool KestKeyBindings::handleKey(QEvent *event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
    return false;
  const KestKeyBinding *binding = find(static_cast<QKeyEvent *>(event));
  if (!binding)
    return false;
  // Claimed at the shortcut stage, acted on when the key arrives.
  event->accept();
  if (event->type() == QEvent::KeyPress)
    if (const auto action = binding->action)
      action();
  return true;
}

} // namespace kest

#include "moc_key_bindings.cpp"
