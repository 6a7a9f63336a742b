#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace tarnwick::host {

// Turns the given signals into a Qt signal on the event loop: the handler
// only writes the signal's number into a pipe.
class SignalPipe : public QObject {
  Q_OBJECT
public:
  // One per process; later ones fail to install.
  explicit SignalPipe(std::initializer_list<int> numbers, QObject *parent = nullptr);
  ~SignalPipe() override;

  bool installed() const { return _notifier != nullptr; }

signals:
  void received(int signalNumber);

private:
  QSocketNotifier *_notifier = nullptr;
};

} // namespace tarnwick::host
