/*
 * Carries signals from handler context to the event loop through a non-blocking pipe shared by the
 * process. The constructor opens the pipe, starts the notifier and then installs the handlers; the
 * destructor undoes this in reverse. A byte from writeSignal wakes the notifier, which emits
 * received for it.
 */
#include "windows_host/signal_pipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace tarnwick::host {

namespace {

int pipeEnds[2] = {-1, -1};
std::vector<int> handledSignals;

extern "C" void writeSignal(int number) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // Non-blocking: a full pipe already holds a wake-up.
  [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> numbers, QObject *parent) : QObject(parent) {
  // A second instance stops here with a null _notifier, so its destructor leaves the first one's
  // pipe and handlers alone.
  if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  _notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, [this] {
    unsigned char bytes[64];
    ssize_t count = 0;
    std::vector<int> arrived;
    while ((count = ::read(pipeEnds[0], bytes, sizeof(bytes))) > 0)
      for (ssize_t i = 0; i < count; ++i)
        arrived.push_back(bytes[i]);
    for (const int number : arrived)
      emit received(number);
  });
  for (const int number : numbers) {
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(number, &action, nullptr) == 0)
      handledSignals.push_back(number);
  }
}

SignalPipe::~SignalPipe() {
  if (!_notifier)
    return;
  // Handlers go first: after the close, one could write to a descriptor number reused elsewhere.
  for (const int number : handledSignals)
    ::signal(number, SIG_DFL);
  handledSignals.clear();
  delete std::exchange(_notifier, nullptr);
  ::close(std::exchange(pipeEnds[0], -1));
  ::close(std::exchange(pipeEnds[1], -1));
}

} // namespace tarnwick::host

#include "moc_signal_pipe.cpp"
