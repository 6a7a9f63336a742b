/*
 * Builds a list that alternates the given items with newly made separators, beginning and ending
 * with an item.
 */
#include "kest/src/raw_components/separated_iterable.h"

namespace kest {

std::vector<QWidget *> separatedBy(const std::vector<QWidget *> &items,
                                   const std::function<QWidget *()> &makeSeparator) {
  std::vector<QWidget *> out;
  if (items.empty())
    return out;
  // Three items need 3 + 2 = 5 slots; with none the unsigned size would wrap, hence the return
  // above.
  out.reserve(items.size() * 2 - 1);
  out.push_back(items.front());
  for (std::size_t k = 1; k < items.size(); ++k) {
    out.push_back(makeSeparator());
    out.push_back(items[k]);
  }
  return out;
}

} // namespace kest
