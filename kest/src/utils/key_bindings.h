#pragma once

// Keys a widget acts on while focus is inside it. Bound keys are claimed at
// the shortcut stage, so no QShortcut takes them; unbound keys are left to
// bubble. A key nobody inside an overlay entry took goes on to the entry's
// opener, so its bindings see the keys of what it opened.

#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace kest {

struct KestKeyBinding {
  Qt::Key key;
  // Exactly these modifiers (the keypad flag aside).
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  bool includeRepeats = true;
  std::function<void()> action;

  bool matches(const QKeyEvent *event) const;
};

class KestKeyBindings : public QObject {
  Q_OBJECT
public:
  // Attached to `host` and deleted with it.
  explicit KestKeyBindings(QWidget *host, std::vector<KestKeyBinding> bindings = {});

  QWidget *host() const { return _host; }
  void setBindings(std::vector<KestKeyBinding> bindings) { _bindings = std::move(bindings); }
  void add(KestKeyBinding binding) { _bindings.push_back(std::move(binding)); }

  // Claims a bound key's ShortcutOverride and runs a bound KeyPress;
  // answers whether `event` was bound.
  bool handleKey(QEvent *event);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  const KestKeyBinding *find(const QKeyEvent *event) const;

  QPointer<QWidget> _host;
  std::vector<KestKeyBinding> _bindings;
};

} // namespace kest
