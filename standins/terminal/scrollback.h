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
// background); each cell is its first code point with kCell or kWideCell
// in the top bits (the mark alone when the cell is empty), then any further
// code points of the cell as they are; a wide cell's empty continuation is
// implied. A line of plain text costs a word a character.
class Scrollback {
public:
  static constexpr char32_t kCell = 0x40000000;
  static constexpr char32_t kWideCell = 0x80000000;
  static constexpr char32_t kRunMark = kCell | kWideCell;
  static constexpr int kRunLength = 4;

  explicit Scrollback(std::size_t capacity) : _capacity(capacity) {}

  // Builds the next line in place: beginLine() hands out an empty buffer,
  // the caller fills it with runs (writeRun()) and cells, then commitLine().
  std::u32string &beginLine();
  // A run's start written at `out`, which has room for kRunLength; answers
  // the place after it.
  static char32_t *writeRun(char32_t *out, const TerminalAttributes &attributes);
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
