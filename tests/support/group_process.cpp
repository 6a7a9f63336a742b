#include "tests/support/group_process.h"

#include <csignal>
#include <unistd.h>

namespace tarnwick::test {

GroupProcess::GroupProcess(std::function<void()> inChild) {
  setChildProcessModifier([inChild = std::move(inChild)] {
    if (::setpgid(0, 0) != 0)
      ::_exit(126);
    if (inChild)
      inChild();
  });
  connect(this, &QProcess::started, this, [this] { _group = processId(); });
}

GroupProcess::~GroupProcess() { killGroup(); }

void GroupProcess::killGroup() {
  // The group outlives its leader while any member runs.
  if (_group > 0)
    ::kill(-pid_t(_group), SIGKILL);
  _group = 0;
  if (state() != QProcess::NotRunning)
    waitForFinished(5000);
}

} // namespace tarnwick::test
