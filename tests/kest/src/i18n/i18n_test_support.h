#pragma once

#include "kest/src/i18n/kest_locale.h"
#include "kest/src/i18n/localizations_data.h"
#include "tests/support/test_support.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarnwick::test {

// Runs the event loop until the task is done (bounded), then answers its value.
template <typename T>
T finish(QCoro::Task<T> &task) {
  if (!waitUntil([&task] { return task.isReady(); }))
    throw std::runtime_error("task did not finish");
  return QCoro::waitFor(task);
}

template <typename T>
T finish(QCoro::Task<T> &&task) {
  return finish(task);
}

inline std::shared_ptr<KestLocalizationsData> built(KestLocale locale) {
  return finish(build(locale));
}

} // namespace tarnwick::test
