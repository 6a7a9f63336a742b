#pragma once

// What the development-server tests share: the fake tools
// (tests/fakes/fake_tools/fake_dev_tools.h) and the log's messages.

#include "app/runner/runner_log.h"

#include "tests/fakes/fake_tools/fake_dev_tools.h"

namespace tarnwick::test {

// The messages of the log's records, in order.
inline QStringList logMessages(const RunnerLog &log) {
  QStringList out;
  for (const ServerLogItem &item : *log.serverItems())
    if (const auto *record = std::get_if<RunnerLogRecord>(&item))
      out << record->message;
  return out;
}

} // namespace tarnwick::test
