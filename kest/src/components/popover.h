#pragma once

#include <QObject>

namespace kest {

// Opens and closes a popover (and a tooltip). `changed` is emitted only when
// `isOpen` changes.
class KestPopoverController : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  bool isOpen() const { return _isOpen; }
  void show() { setOpen(true); }
  void hide() { setOpen(false); }
  void toggle() { setOpen(!_isOpen); }

signals:
  void changed();

private:
  void setOpen(bool open) {
    if (open == _isOpen)
      return;
    _isOpen = open;
    emit changed();
  }

  bool _isOpen = false;
};

} // namespace kest
