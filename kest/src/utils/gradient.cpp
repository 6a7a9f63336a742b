/*
 * Hashes a gradient field by field in order, marking absent stops so they hash apart from an empty
 * list.
 */
#include "kest/src/utils/gradient.h"

#include "kest/src/utils/hash.h"

namespace kest {

std::size_t hashValue(const LinearGradient &v) {
  std::size_t h = hashAll(v.begin, v.end);
  for (Color c : v.colors)
    h = hashCombine(h, hashValue(c));
  if (!v.stops)
    return hashCombine(h, kAbsentHash);
  for (double s : *v.stops)
    h = hashCombine(h, hashValue(s));
  return h;
}

} // namespace kest
