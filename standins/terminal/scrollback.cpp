/*
 * Packs terminal lines into flat strings of 32-bit words and unpacks them on request. Writing runs
 * through beginLine(), writeRun() and commitLine(), with the unfinished line held in _building;
 * push() takes that route from cells. Reading goes through line(), which pop() uses too. Both
 * directions must agree on the layout, so a change to writeRun() or packColor() needs its match in
 * line() or unpackColor().
 */
#include "standins/terminal/scrollback.h"

namespace tarnwick {

namespace {

// The kind goes in the top byte, the value below: index 5 becomes 0x01000005 and rgb 0xFFFF8000
// becomes 0x02FF8000. The alpha byte is masked off because it would overwrite the kind; byRgb()
// restores it.
char32_t packColor(const TerminalColor &c) {
  switch (c.kind) {
  case TerminalColor::Kind::defaultColor:
    return 0;
  case TerminalColor::Kind::indexed:
    return 0x01000000u | c.index;
  case TerminalColor::Kind::rgb:
    return 0x02000000u | (c.rgb & 0xFFFFFFu);
  }
  return 0;
}

TerminalColor unpackColor(char32_t v) {
  switch (v >> 24) {
  case 1:
    return TerminalColor::byIndex(int(v & 0xFF));
  case 2:
    return TerminalColor::byRgb(int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF));
  default:
    return {};
  }
}

} // namespace

std::u32string &Scrollback::beginLine() {
  // Eviction happens here, before the new line is stored, so a line begun but not committed still
  // costs the oldest one. The zero test keeps front() off an empty deque.
  if (_capacity != 0 && _lines.size() == _capacity) {
    _building = std::move(_lines.front());
    _lines.pop_front();
    ++_dropped;
  }
  _building.clear();
  return _building;
}

char32_t *Scrollback::writeRun(char32_t *out, const TerminalAttributes &a) {
  out[0] = kRunMark;
  out[1] = char32_t(a.bold) | char32_t(a.italic) << 1 | char32_t(a.underline) << 2 | char32_t(a.reverse) << 3 |
           char32_t(a.strike) << 4 | char32_t(a.faint) << 5;
  out[2] = packColor(a.foreground);
  out[3] = packColor(a.background);
  return out + kRunLength;
}

void Scrollback::commitLine() {
  if (_capacity == 0) {
    ++_dropped; // gone as it scrolled off
    return;
  }
  _lines.push_back(std::move(_building));
  _building = std::u32string();
}

void Scrollback::push(const TerminalLine &cells) {
  // Trailing blank cells in default colours carry nothing.
  std::size_t end = cells.size();
  while (end > 0 && cells[end - 1].text.isEmpty() && cells[end - 1].attributes == TerminalAttributes())
    --end;
  std::u32string &line = beginLine();
  const TerminalAttributes *current = nullptr;
  for (std::size_t i = 0; i < end; ++i) {
    const TerminalCell &cell = cells[i];
    if (cell.width == 0)
      continue; // continuation of a wide cell
    // Plain "ab" followed by a bold "c" takes 11 words: 4 + 2 for the first run, 4 + 1 for the
    // second.
    if (!current || !(*current == cell.attributes)) {
      char32_t run[kRunLength];
      line.append(run, writeRun(run, cell.attributes));
      current = &cell.attributes;
    }
    const std::u32string text = cell.text.toStdU32String();
    // Code points end at 0x10FFFF, which leaves the top two bits free for the mark: a narrow "A"
    // is stored as 0x40000041.
    line.push_back((text.empty() ? 0 : text.front()) | (cell.width == 2 ? kWideCell : kCell));
    if (text.size() > 1)
      line.append(text, 1);
  }
  commitLine();
}

bool Scrollback::pop(TerminalLine &cells) {
  if (_lines.empty())
    return false;
  cells = line(_lines.size() - 1);
  _lines.pop_back();
  return true;
}

// Trailing blanks trimmed by push() are not restored, so the result may be shorter than the line
// that went in.
TerminalLine Scrollback::line(std::size_t index) const {
  TerminalLine cells;
  if (index >= _lines.size())
    return cells;
  const std::u32string &line = _lines[index];
  TerminalAttributes attributes;
  // The cell being read: its width (0 while none is) and code points.
  int width = 0;
  std::u32string text;
  const auto finishCell = [&] {
    if (width == 0)
      return;
    TerminalCell cell;
    cell.text = QString::fromStdU32String(text);
    cell.width = width;
    cell.attributes = attributes;
    cells.push_back(cell);
    if (width == 2) {
      TerminalCell continuation;
      continuation.width = 0;
      continuation.attributes = attributes;
      cells.push_back(continuation);
    }
    text.clear();
    width = 0;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    // Must be tested before the cell marks, as kRunMark contains both of their bits.
    if (c == kRunMark && i + 3 < line.size()) {
      // The pending cell belongs to the previous run, so it is finished before the attributes
      // change.
      finishCell();
      const char32_t flags = line[i + 1];
      attributes.bold = flags & 1;
      attributes.italic = flags & 2;
      attributes.underline = flags & 4;
      attributes.reverse = flags & 8;
      attributes.strike = flags & 16;
      attributes.faint = flags & 32;
      attributes.foreground = unpackColor(line[i + 2]);
      attributes.background = unpackColor(line[i + 3]);
      i += 3;
    } else if (c & kRunMark) {
      finishCell();
      width = c & kWideCell ? 2 : 1;
      if (const char32_t first = c & ~kRunMark)
        text.push_back(first);
    } else {
      text.push_back(c);
    }
  }
  finishCell();
  return cells;
}

} // namespace tarnwick
