#include "standins/terminal/terminal_model.h"

#include <vterm.h>

#include <algorithm>

namespace tarnwick {

namespace {

TerminalColor colorOf(const VTermColor &c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
    return {};
  if (VTERM_COLOR_IS_INDEXED(&c))
    return TerminalColor::byIndex(c.indexed.idx);
  return TerminalColor::byRgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

VTermColor toVterm(const TerminalColor &c, bool foreground) {
  VTermColor out;
  switch (c.kind) {
  case TerminalColor::Kind::indexed:
    vterm_color_indexed(&out, c.index);
    break;
  case TerminalColor::Kind::rgb:
    vterm_color_rgb(&out, uint8_t(c.rgb >> 16), uint8_t(c.rgb >> 8), uint8_t(c.rgb));
    break;
  case TerminalColor::Kind::defaultColor:
    vterm_color_indexed(&out, foreground ? 7 : 0);
    out.type |= foreground ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
    break;
  }
  return out;
}

// libvterm keeps no faint attribute. The model carries it in the cells'
// alternate-font number, which nothing here shows: the font is 1 exactly
// while the program's pen is faint (see FaintPen).
constexpr unsigned kFaintFont = 1;

TerminalAttributes attributesOf(const VTermScreenCell &c) {
  TerminalAttributes a;
  a.bold = c.attrs.bold;
  a.faint = c.attrs.font == kFaintFont;
  a.italic = c.attrs.italic;
  a.underline = c.attrs.underline != VTERM_UNDERLINE_OFF;
  a.reverse = c.attrs.reverse;
  a.strike = c.attrs.strike;
  a.foreground = colorOf(c.fg, true);
  a.background = colorOf(c.bg, false);
  return a;
}

TerminalCell cellOf(const VTermScreenCell &c) {
  TerminalCell cell;
  // The cell after a wide character reports chars[0] == (uint32_t)-1.
  if (c.chars[0] == 0xFFFFFFFFu) {
    cell.width = 0;
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
      const char32_t cp = c.chars[i];
      cell.text += QString::fromUcs4(&cp, 1);
    }
    cell.width = c.width;
  }
  cell.attributes = attributesOf(c);
  return cell;
}

void fillVtermCell(const TerminalCell &cell, VTermScreenCell &out) {
  out = VTermScreenCell{};
  int n = 0;
  for (char32_t cp : cell.text.toStdU32String())
    if (n < VTERM_MAX_CHARS_PER_CELL)
      out.chars[n++] = cp;
  out.width = char(std::max(1, cell.width));
  if (cell.width == 0) {
    out.chars[0] = 0xFFFFFFFFu;
    out.width = 1;
  }
  out.attrs.bold = cell.attributes.bold;
  out.attrs.font = cell.attributes.faint ? kFaintFont : 0;
  out.attrs.italic = cell.attributes.italic;
  out.attrs.underline = cell.attributes.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
  out.attrs.reverse = cell.attributes.reverse;
  out.attrs.strike = cell.attributes.strike;
  out.fg = toVterm(cell.attributes.foreground, true);
  out.bg = toVterm(cell.attributes.background, false);
}

VTermModifier modifiersOf(Qt::KeyboardModifiers m, bool withShift) {
  int mod = VTERM_MOD_NONE;
  if (withShift && (m & Qt::ShiftModifier))
    mod |= VTERM_MOD_SHIFT;
  if (m & Qt::ControlModifier)
    mod |= VTERM_MOD_CTRL;
  if (m & Qt::AltModifier)
    mod |= VTERM_MOD_ALT;
  return VTermModifier(mod);
}

std::optional<VTermKey> specialKey(int key) {
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return VTERM_KEY_ENTER;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    return VTERM_KEY_TAB;
  case Qt::Key_Backspace:
    return VTERM_KEY_BACKSPACE;
  case Qt::Key_Escape:
    return VTERM_KEY_ESCAPE;
  case Qt::Key_Up:
    return VTERM_KEY_UP;
  case Qt::Key_Down:
    return VTERM_KEY_DOWN;
  case Qt::Key_Left:
    return VTERM_KEY_LEFT;
  case Qt::Key_Right:
    return VTERM_KEY_RIGHT;
  case Qt::Key_Insert:
    return VTERM_KEY_INS;
  case Qt::Key_Delete:
    return VTERM_KEY_DEL;
  case Qt::Key_Home:
    return VTERM_KEY_HOME;
  case Qt::Key_End:
    return VTERM_KEY_END;
  case Qt::Key_PageUp:
    return VTERM_KEY_PAGEUP;
  case Qt::Key_PageDown:
    return VTERM_KEY_PAGEDOWN;
  default:
    break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
    return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
  return std::nullopt;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The range of the second byte after `lead`, or none when `lead` starts no
// sequence; later bytes are 80..BF.
bool secondByteRange(unsigned char lead, unsigned char &low, unsigned char &high, int &length) {
  low = 0x80;
  high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  else
    return false;
  if (lead == 0xE0)
    low = 0xA0;
  else if (lead == 0xED)
    high = 0x9F;
  else if (lead == 0xF0)
    low = 0x90;
  else if (lead == 0xF4)
    high = 0x8F;
  return true;
}

// Well-formed UTF-8 from `bytes`, after the unfinished sequence of the last
// call in `pending`: each maximal ill-formed part becomes one U+FFFD, and a
// sequence cut at the end waits in `pending` for the next call. libvterm's
// own decoder neither keeps a cut sequence nor replaces part by part.
QByteArray wellFormedUtf8(QByteArray &pending, const QByteArray &bytes) {
  const QByteArray input = pending.isEmpty() ? bytes : pending + bytes;
  pending.clear();
  QByteArray out;
  out.reserve(input.size());
  const auto *data = reinterpret_cast<const unsigned char *>(input.constData());
  const qsizetype size = input.size();
  qsizetype i = 0;
  while (i < size) {
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      qsizetype end = i + 1;
      while (end < size && data[end] < 0x80)
        ++end;
      out.append(input.constData() + i, end - i);
      i = end;
      continue;
    }
    unsigned char low, high;
    int length = 0;
    if (!secondByteRange(lead, low, high, length)) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    int valid = 1;
    while (valid < length && i + valid < size && data[i + valid] >= low && data[i + valid] <= high) {
      ++valid;
      low = 0x80;
      high = 0xBF;
    }
    if (valid == length) {
      out.append(input.constData() + i, length);
    } else if (i + valid == size) {
      pending = input.mid(i);
    } else {
      out.append(kReplacement);
    }
    i += valid;
  }
  return out;
}

// UTF-8 of `text` with U+FFFD for each unpaired surrogate.
QByteArray utf8WithReplacements(QStringView text) {
  QString repaired;
  qsizetype copied = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!c.isSurrogate())
      continue;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    repaired.append(text.mid(copied, i - copied));
    repaired.append(QChar::ReplacementCharacter);
    copied = i + 1;
  }
  if (copied == 0)
    return text.toUtf8();
  repaired.append(text.mid(copied));
  return repaired.toUtf8();
}

// Follows the escape sequences of the output just far enough to find each
// SGR (CSI ... m without private marker or intermediates) and what it does
// to faintness: 2 sets it, 0 (or nothing) and 22 clear it, the last such
// parameter wins, and the colour forms 38/48/58;5;n and ;2;r;g;b are skipped
// whole so their 2 and 5 are not read as attributes. As in libvterm, an ESC
// ends a string (OSC, DCS, ...) and starts a sequence, and CAN and SUB abort
// one; the strings' own text needs no state.
class FaintPen {
public:
  enum class Sgr { none, keeps, faint, normal };

  // Feeds one byte; answers, at the final byte of an SGR, whether it
  // leaves faintness as it was or sets it one way.
  Sgr feed(unsigned char byte) {
    if (byte == 0x18 || byte == 0x1A) {
      _state = State::ground;
      return Sgr::none;
    }
    switch (_state) {
    case State::ground:
      if (byte == 0x1B)
        _state = State::escape;
      return Sgr::none;
    case State::escape:
      return escape(byte);
    case State::escapeIntermediate:
      if (byte == 0x1B)
        _state = State::escape;
      else if (byte >= 0x30 && byte <= 0x7E)
        _state = State::ground;
      return Sgr::none;
    case State::csi:
      return csi(byte);
    }
    return Sgr::none;
  }

private:
  enum class State { ground, escape, escapeIntermediate, csi };

  Sgr escape(unsigned char byte) {
    if (byte == '[') {
      _state = State::csi;
      _params.clear();
      _privateOrIntermediate = false;
    } else if (byte >= 0x20 && byte <= 0x2F) {
      _state = State::escapeIntermediate;
    } else if (byte != 0x1B && byte >= 0x20) {
      _state = State::ground;
    } // C0 controls run inside the sequence; ESC starts it again
    return Sgr::none;
  }

  Sgr csi(unsigned char byte) {
    if (byte == 0x1B) {
      _state = State::escape;
    } else if ((byte >= '0' && byte <= '9') || byte == ';' || byte == ':') {
      _params.push_back(char(byte));
    } else if ((byte >= 0x3C && byte <= 0x3F) || (byte >= 0x20 && byte <= 0x2F)) {
      _privateOrIntermediate = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      _state = State::ground;
      if (byte == 'm' && !_privateOrIntermediate)
        return sgr();
    }
    return Sgr::none;
  }

  Sgr sgr() const {
    Sgr result = Sgr::keeps;
    const QList<QByteArray> params = _params.split(';');
    for (qsizetype i = 0; i < params.size(); ++i) {
      const QByteArray &param = params[i];
      const bool sub = param.contains(':');
      const int n = param.isEmpty() || param.front() == ':' ? 0 : param.split(':').front().toInt();
      if (n == 0 || n == 22)
        result = Sgr::normal;
      else if (n == 2)
        result = Sgr::faint;
      else if ((n == 38 || n == 48 || n == 58) && !sub && i + 1 < params.size())
        i += params[i + 1] == "5" ? 2 : params[i + 1] == "2" ? 4 : 0;
    }
    return result;
  }

  State _state = State::ground;
  QByteArray _params;
  bool _privateOrIntermediate = false;
};

} // namespace

struct TerminalModel::Impl {
  TerminalModel *model;
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  bool altScreen = false;
  bool cursorVisible = true;
  // While set, output is collected here instead of reported (paste probes
  // whether the program asked for bracketed paste).
  QByteArray *capture = nullptr;
  // The start of a UTF-8 sequence that the next write finishes.
  QByteArray pending;
  FaintPen faintPen;

  unsigned penFont() const {
    VTermValue value;
    vterm_state_get_penattr(vterm_obtain_state(vt), VTERM_ATTR_FONT, &value);
    return unsigned(value.number);
  }

  // Hands the bytes to libvterm, stopping before the final byte of each SGR
  // to read the pen as it was, and after it puts the faint mark in the pen's
  // font: the program's own fonts (10 to 19) are not shown, so only the
  // mark's font 1 is kept from them.
  void input(const QByteArray &bytes) {
    const char *data = bytes.constData();
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
      const FaintPen::Sgr sgr = faintPen.feed(static_cast<unsigned char>(data[i]));
      if (sgr == FaintPen::Sgr::none)
        continue;
      vterm_input_write(vt, data + from, size_t(i - from));
      const bool wasFaint = penFont() == kFaintFont;
      vterm_input_write(vt, data + i, 1);
      from = i + 1;
      const bool faint = sgr == FaintPen::Sgr::keeps ? wasFaint : sgr == FaintPen::Sgr::faint;
      if ((penFont() == kFaintFont) != faint)
        vterm_input_write(vt, faint ? "\x1b[11m" : "\x1b[10m", 5);
    }
    vterm_input_write(vt, data + from, size_t(bytes.size() - from));
  }

  // Straight from libvterm's cells into runs: this runs for every line that
  // scrolls off, so it builds no per-cell values.
  static int pushLine(int cols, const VTermScreenCell *cells, void *user) {
    auto *self = static_cast<Impl *>(user);
    int end = cols;
    while (end > 0 && cells[end - 1].chars[0] == 0 && isPlain(cells[end - 1]))
      --end;
    std::u32string &line = self->model->_scrollback.beginLine();
    const VTermScreenCell *previous = nullptr;
    for (int i = 0; i < end; ++i) {
      const VTermScreenCell &cell = cells[i];
      if (cell.chars[0] == 0xFFFFFFFFu)
        continue; // continuation of a wide cell
      if (!previous || !sameLook(*previous, cell))
        Scrollback::appendRun(line, attributesOf(cell));
      previous = &cell;
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
        line.push_back(char32_t(cell.chars[k]));
      line.push_back(cell.width == 2 ? Scrollback::kWide : Scrollback::kNarrow);
    }
    self->model->_scrollback.commitLine();
    return 1;
  }

  static bool sameColor(const VTermColor &a, const VTermColor &b) {
    if (a.type != b.type)
      return false;
    if (VTERM_COLOR_IS_INDEXED(&a))
      return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
  }
  static bool sameLook(const VTermScreenCell &a, const VTermScreenCell &b) {
    return a.attrs.bold == b.attrs.bold && a.attrs.font == b.attrs.font && a.attrs.italic == b.attrs.italic &&
           (a.attrs.underline != 0) == (b.attrs.underline != 0) && a.attrs.reverse == b.attrs.reverse &&
           a.attrs.strike == b.attrs.strike && sameColor(a.fg, b.fg) && sameColor(a.bg, b.bg);
  }
  static bool isPlain(const VTermScreenCell &c) {
    return !c.attrs.bold && !c.attrs.font && !c.attrs.italic && !c.attrs.underline && !c.attrs.reverse &&
           !c.attrs.strike &&
           VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  }

  static int popLine(int cols, VTermScreenCell *cells, void *user) {
    auto *self = static_cast<Impl *>(user);
    TerminalLine line;
    if (!self->model->_scrollback.pop(line))
      return 0;
    for (int i = 0; i < cols; ++i) {
      if (size_t(i) < line.size())
        fillVtermCell(line[size_t(i)], cells[i]);
      else
        fillVtermCell(TerminalCell{}, cells[i]);
    }
    return 1;
  }

  static int setTermProp(VTermProp prop, VTermValue *value, void *user) {
    auto *self = static_cast<Impl *>(user);
    if (prop == VTERM_PROP_ALTSCREEN)
      self->altScreen = value->boolean;
    else if (prop == VTERM_PROP_CURSORVISIBLE)
      self->cursorVisible = value->boolean;
    // Titles, icon names and the rest stay inside the terminal.
    return 1;
  }

  static int bell(void *) { return 1; }

  static void output(const char *bytes, size_t length, void *user) {
    auto *self = static_cast<Impl *>(user);
    if (self->capture)
      self->capture->append(bytes, qsizetype(length));
    else
      self->model->emitOutput(bytes, length);
  }
};

TerminalModel::TerminalModel(int scrollbackLines, QObject *parent)
    : QObject(parent), _impl(std::make_unique<Impl>()), _scrollback(size_t(std::max(0, scrollbackLines))) {
  _impl->model = this;
  _impl->vt = vterm_new(_rows, _columns);
  vterm_set_utf8(_impl->vt, 1);
  vterm_output_set_callback(_impl->vt, &Impl::output, _impl.get());
  _impl->screen = vterm_obtain_screen(_impl->vt);
  static const VTermScreenCallbacks callbacks = {
      nullptr,             // damage: the view repaints after each write
      nullptr,             // moverect
      nullptr,             // movecursor
      &Impl::setTermProp,  // settermprop
      &Impl::bell,         // bell
      nullptr,             // resize
      &Impl::pushLine,     // sb_pushline
      &Impl::popLine,      // sb_popline
  };
  vterm_screen_set_callbacks(_impl->screen, &callbacks, _impl.get());
  vterm_screen_enable_altscreen(_impl->screen, 1);
  vterm_screen_reset(_impl->screen, 1);
}

TerminalModel::~TerminalModel() {
  // Free libvterm before the scroll-back its callbacks write into.
  vterm_free(_impl->vt);
}

void TerminalModel::write(QStringView text) {
  if (text.isEmpty())
    return;
  _impl->input(utf8WithReplacements(text));
  emit changed();
}

void TerminalModel::writeUtf8(const QByteArray &bytes) {
  if (bytes.isEmpty())
    return;
  _impl->input(wellFormedUtf8(_impl->pending, bytes));
  emit changed();
}

void TerminalModel::resize(int columns, int rows, int pixelWidth, int pixelHeight) {
  columns = std::clamp(columns, 1, kMaxExtent);
  rows = std::clamp(rows, 1, kMaxExtent);
  if (columns == _columns && rows == _rows)
    return;
  _columns = columns;
  _rows = rows;
  vterm_set_size(_impl->vt, rows, columns);
  if (onResize)
    onResize(columns, rows, pixelWidth, pixelHeight);
  emit changed();
}

int TerminalModel::lineCount() const { return scrollbackLineCount() + _rows; }

TerminalLine TerminalModel::line(int index) const {
  if (index < 0)
    return {};
  if (index < scrollbackLineCount())
    return _scrollback.line(size_t(index));
  const int row = index - scrollbackLineCount();
  if (row >= _rows)
    return {};
  TerminalLine cells;
  cells.reserve(size_t(_columns));
  VTermScreenCell cell;
  for (int col = 0; col < _columns; ++col) {
    vterm_screen_get_cell(_impl->screen, VTermPos{row, col}, &cell);
    cells.push_back(cellOf(cell));
  }
  return cells;
}

QString TerminalModel::lineText(int index) const {
  QString text;
  for (const TerminalCell &cell : line(index))
    text += cell.width == 0 ? QString() : (cell.text.isEmpty() ? QStringLiteral(" ") : cell.text);
  while (text.endsWith(QLatin1Char(' ')))
    text.chop(1);
  return text;
}

TerminalCursor TerminalModel::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(_impl->vt), &pos);
  return {{scrollbackLineCount() + pos.row, pos.col}, _impl->cursorVisible};
}

bool TerminalModel::altScreenActive() const { return _impl->altScreen; }

void TerminalModel::keyPress(int key, Qt::KeyboardModifiers modifiers, const QString &text) {
  if (auto special = specialKey(key)) {
    vterm_keyboard_key(_impl->vt, *special, modifiersOf(modifiers, true));
    return;
  }
  // With Ctrl, the key names the letter; Qt's text is already the control code.
  if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
    vterm_keyboard_unichar(_impl->vt, uint32_t('a' + (key - Qt::Key_A)), modifiersOf(modifiers, false));
    return;
  }
  if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_Space && key < Qt::Key_A) {
    vterm_keyboard_unichar(_impl->vt, uint32_t(key), modifiersOf(modifiers, false));
    return;
  }
  for (char32_t cp : text.toStdU32String()) {
    if (cp < 0x20 || cp == 0x7F)
      continue;
    vterm_keyboard_unichar(_impl->vt, cp, modifiersOf(modifiers, false));
  }
}

void TerminalModel::paste(const QString &text) {
  QString body = text;
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  QByteArray start;
  _impl->capture = &start;
  vterm_keyboard_start_paste(_impl->vt);
  _impl->capture = nullptr;
  const bool bracketed = !start.isEmpty();
  if (bracketed) {
    // An ESC inside would let the pasted text end the paste early and run
    // the rest as typed commands.
    body.remove(QChar(0x1B));
  }
  QByteArray bytes = start + body.toUtf8();
  if (bracketed) {
    QByteArray end;
    _impl->capture = &end;
    vterm_keyboard_end_paste(_impl->vt);
    _impl->capture = nullptr;
    bytes += end;
  }
  emitOutput(bytes.constData(), size_t(bytes.size()));
}

QString TerminalModel::selectedText(TerminalPosition from, TerminalPosition to) const {
  if (to < from)
    std::swap(from, to);
  QStringList lines;
  for (int index = std::max(0, from.line); index <= to.line && index < lineCount(); ++index) {
    const TerminalLine cells = line(index);
    const int first = index == from.line ? from.column : 0;
    const int last = index == to.line ? to.column : int(cells.size());
    QString text;
    for (int col = std::max(0, first); col < last && col < int(cells.size()); ++col) {
      const TerminalCell &cell = cells[size_t(col)];
      if (cell.width != 0)
        text += cell.text.isEmpty() ? QStringLiteral(" ") : cell.text;
    }
    while (text.endsWith(QLatin1Char(' ')))
      text.chop(1);
    lines << text;
  }
  return lines.join(QLatin1Char('\n'));
}

void TerminalModel::emitOutput(const char *bytes, size_t length) {
  if (length == 0 || !onOutput)
    return;
  onOutput(QByteArray(bytes, qsizetype(length)));
}

} // namespace tarnwick

#include "moc_terminal_model.cpp"
