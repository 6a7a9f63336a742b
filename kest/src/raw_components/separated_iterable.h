#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace kest {

// The items with a separator between each two. A widget sits in one place
// only, so every gap gets a new separator from `makeSeparator`.
std::vector<QWidget *> separatedBy(const std::vector<QWidget *> &items,
                                   const std::function<QWidget *()> &makeSeparator);

} // namespace kest
