#pragma once

#include "kest/src/i18n/kest_locale.h"
#include "kest/src/i18n/localizations_data.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

namespace kest::test {

using tarnwick::test::awaitTask;

// Awaits a task that the test may have kept in a variable.
template <typename T> T finish(QCoro::Task<T> &task) { return awaitTask(std::move(task)); }

template <typename T> T finish(QCoro::Task<T> &&task) { return awaitTask(std::move(task)); }

inline std::shared_ptr<KestLocalizationsData> built(KestLocale locale) {
  return finish(build(locale));
}

} // namespace kest::test
