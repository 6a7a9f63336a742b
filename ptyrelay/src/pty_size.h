#pragma once

namespace tarnwick::ptyrelay {

// A console size, columns first; the library's record stores rows first.
struct PtySize {
  int columns = 80;
  int rows = 24;
  int pixelWidth = 0;
  int pixelHeight = 0;

  // PtyArgumentError on "columns", then "rows": "must be between 1 and 32767".
  void validate() const;
  bool operator==(const PtySize &) const = default;
};

} // namespace tarnwick::ptyrelay
