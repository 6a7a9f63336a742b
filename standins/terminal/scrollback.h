#pragma once

#include "standins/terminal/terminal_cell.h"

#include <cstddef>
#include <deque>
#include <string>

namespace tarnwick {

// Lines scrolled off the top, oldest first, each stored as one string of
// runs of equal attributes rather than as cells: a line of plain text costs
// about its characters. When full, the oldest line goes and its buffer is
// reused for the newest, so a steady stream allocates nothing.
//
// Encoding: a run starts with kRunMark and three words (flags, foreground,
// background); then each cell's code points and a terminator, kNarrow or
// kWide (a wide cell's empty continuation is implied).
class Scrollback {
public:
  static constexpr char32_t kNarrow = 0;
  static constexpr char32_t kWide = 1;
  static constexpr char32_t kRunMark = 2;

  explicit Scrollback(std::size_t capacity) : _capacity(capacity) {}

  // Builds the next line in place: beginLine() hands out an empty buffer,
  // the caller appends runs with appendRun() and cells, then commitLine().
  std::u32string &beginLine();
  static void appendRun(std::u32string &line, const TerminalAttributes &attributes);
  void commitLine();

  void push(const TerminalLine &line);
  // Takes the newest line back (the grid grew taller); false when empty.
  bool pop(TerminalLine &line);
  TerminalLine line(std::size_t index) const;
  std::size_t size() const { return _lines.size(); }
  std::size_t capacity() const { return _capacity; }
  // Lines dropped from the front since the start: a full scroll-back shifts
  // every index down, and a viewer adds this to keep its place.
  std::size_t droppedCount() const { return _dropped; }
  void clear() { _lines.clear(); }

private:
  std::size_t _capacity;
  std::deque<std::u32string> _lines;
  std::u32string _building;
  std::size_t _dropped = 0;
};

} // namespace tarnwick
