#pragma once

#include "engine/binary_messenger.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace tarnwick::engine {

// What a plug-in registers itself with: the host's end of the messenger and
// the view the application is drawn in.
class PluginRegistrar {
public:
  PluginRegistrar(QString name, BinaryMessenger &messenger, QWidget *view)
      : _name(std::move(name)), _messenger(&messenger), _view(view) {}
  virtual ~PluginRegistrar() = default;

  const QString &name() const { return _name; }
  BinaryMessenger &messenger() const { return *_messenger; }
  // None once the view is gone.
  QWidget *view() const { return _view.data(); }

private:
  QString _name;
  BinaryMessenger *_messenger;
  QPointer<QWidget> _view;
};

} // namespace tarnwick::engine
