#pragma once

#include <QProcess>

#include <functional>

namespace tarnwick::test {

// A QProcess whose child leads a process group of its own. The object ends
// the whole group, so what the child started goes too: the program that
// runuser runs as another user, a launcher's server.
class GroupProcess : public QProcess {
public:
  // `inChild` runs in the child once it leads its group, before the exec.
  explicit GroupProcess(std::function<void()> inChild = {});
  ~GroupProcess() override;
  GroupProcess(const GroupProcess &) = delete;
  GroupProcess &operator=(const GroupProcess &) = delete;

  // SIGKILL to every process still in the group, then waits for the child.
  void killGroup();

private:
  qint64 _group = 0;
};

// Whether a live (not zombie) process is still in process group `pgid`.
bool groupAlive(qint64 pgid);

} // namespace tarnwick::test
