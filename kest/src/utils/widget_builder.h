#pragma once

#include "kest/src/utils/theme_contract.h"

#include <functional>
#include <memory>

class QWidget;

namespace kest {

// A visual element a theme can hold: builds its widget under the given
// parent. Shared and compared by identity, like a list: two builders are
// equal only when they are the same object.
using KestWidgetBuilder = std::shared_ptr<const std::function<QWidget *(QWidget *parent)>>;

inline KestWidgetBuilder makeWidgetBuilder(std::function<QWidget *(QWidget *parent)> build) {
  return std::make_shared<const std::function<QWidget *(QWidget *parent)>>(std::move(build));
}

} // namespace kest

namespace kest::contract {

// Theme fields compare and hash builders by identity, as they do lists.
template <> struct IsSharedList<KestWidgetBuilder> : std::true_type {};

} // namespace kest::contract
