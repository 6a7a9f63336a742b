#pragma once

#include <QString>

namespace tarnwick::test {

// What process `pid` and every process below it are doing, a thread a line:
// its state, where the kernel has it wait and its system call. For a test
// that waited in vain on a process, so that its failure says why.
QString processReport(qint64 pid);

} // namespace tarnwick::test
