#include "standins/terminal/terminal_model.h"

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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
// while the program's pen is faint (see SequenceFilter).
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

// U+0080 to U+009F: libvterm takes them in UTF-8 for text a column wide
// backwards, which moves its cursor off the row; the model drops them.
bool isC1(unsigned char lead, unsigned char second) { return lead == 0xC2 && second < 0xA0; }
bool isC1(QChar c) { return c.unicode() >= 0x80 && c.unicode() < 0xA0; }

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
      if (!isC1(lead, data[i + 1]))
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

// UTF-8 of `text` with U+FFFD for each unpaired surrogate, without C1
// controls.
QByteArray utf8WithReplacements(QStringView text) {
  QString repaired;
  qsizetype copied = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() < 0x80)
      continue;
    const bool c1 = isC1(c);
    if (!c1 && !c.isSurrogate())
      continue;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    repaired.append(text.mid(copied, i - copied));
    if (!c1)
      repaired.append(QChar::ReplacementCharacter);
    copied = i + 1;
  }
  if (copied == 0)
    return text.toUtf8();
  repaired.append(text.mid(copied));
  return repaired.toUtf8();
}

// Whether libvterm surely gives `cp` a width: its REP repeats the last
// character by stepping its width, forever when that is 0 (nothing written
// yet, or a mark or format character on its own). Its zero widths are the
// marks, the format characters, U+200B and the Hangul vowels and finals.
bool repeatable(char32_t cp) {
  if (cp < 0x80)
    return cp >= 0x20 && cp < 0x7F;
  if ((cp >= 0x1160 && cp <= 0x11FF) || cp == 0x200B)
    return false;
  switch (QChar::category(cp)) {
  case QChar::Mark_NonSpacing:
  case QChar::Mark_SpacingCombining:
  case QChar::Mark_Enclosing:
  case QChar::Other_Format:
  case QChar::Other_Control:
  case QChar::Other_Surrogate:
    return false;
  default:
    return true;
  }
}

// What the last character of text in [begin, end) says for repeatable(),
// or `before` when it holds none; the text is well-formed UTF-8.
bool textEndsRepeatable(const char *begin, const char *end, bool before) {
  for (const char *p = end; p != begin;) {
    const auto byte = static_cast<unsigned char>(*--p);
    if (byte < 0x80) {
      if (byte >= 0x20 && byte != 0x7F)
        return true;
      continue; // a control runs between texts
    }
    const char *lead = p;
    while (lead != begin && (static_cast<unsigned char>(*lead) & 0xC0) == 0x80)
      --lead;
    const QString character = QString::fromUtf8(lead, p + 1 - lead);
    return character.size() > 0 && repeatable(character.toUcs4().value(0));
  }
  return before;
}

// libvterm keeps at most this many parameters of a CSI sequence (its
// CSI_ARGS_MAX); 0.1.4 writes past its array on the next separator.
constexpr int kMaxCsiArgs = 16;
// libvterm's on_text puts a code point per remaining byte of a write on the
// stack, so one big write would overflow it; writes go in pieces of this size.
constexpr qsizetype kWritePiece = 64 * 1024;

// Follows libvterm's parser byte by byte through the escape sequences (plain
// text is the caller's to skip while inText()) for what libvterm cannot do
// itself: a CSI's parameters past kMaxCsiArgs are dropped, and each SGR is
// read for what it does to faintness, which libvterm keeps no attribute for.
class SequenceFilter {
public:
  enum class Step { pass, drop, sgr, repeat };
  // What an SGR does to faintness: nothing libvterm's own pen would get
  // wrong, or it leaves faintness faint, normal, or as it was while the
  // program chose a font (the mark's font; see kFaintFont).
  enum class Faint { untouched, faint, normal, keeps };

  bool inText() const { return _state == State::ground; }

  Step feed(unsigned char byte) {
    if (byte == 0x00 || byte == 0x7F)
      return Step::pass; // ignored everywhere, also inside sequences
    if (byte == 0x18 || byte == 0x1A) {
      _state = State::ground;
      return Step::pass;
    }
    if (byte == 0x1B) {
      _state = _state == State::string ? State::stringEscape : State::escape;
      return Step::pass;
    }
    if (byte == 0x07 && _state == State::string) {
      _state = State::ground;
      return Step::pass;
    }
    if (byte < 0x20)
      return Step::pass; // a control runs inside the sequence
    switch (_state) {
    case State::ground:
    case State::string:
      return Step::pass;
    case State::stringEscape:
      if (byte == 0x5C) {
        _state = State::ground;
        return Step::pass;
      }
      [[fallthrough]];
    case State::escape:
      escape(byte);
      return Step::pass;
    case State::csiLeader:
      if (byte >= 0x3C && byte <= 0x3F) {
        _leader = true;
        return Step::pass;
      }
      _argc = 1;
      _args[0] = kMissing;
      _dropping = false;
      _state = State::csiArgs;
      [[fallthrough]];
    case State::csiArgs:
      if ((byte >= '0' && byte <= '9') || byte == ':' || byte == ';')
        return argument(byte);
      _intermediate = false;
      _state = State::csiIntermediate;
      [[fallthrough]];
    case State::csiIntermediate:
      if (byte >= 0x20 && byte <= 0x2F) {
        _intermediate = true;
        return Step::pass;
      }
      _state = State::ground;
      if (_leader || _intermediate)
        return Step::pass;
      return byte == 'm' ? Step::sgr : byte == 'b' ? Step::repeat : Step::pass;
    }
    return Step::pass;
  }

  // At Step::sgr: walks the parameters as libvterm's SGR does, so a colour's
  // numbers are not read as attributes: 2 makes faint, 22 and a reset end
  // it, 10 to 19 choose a font.
  Faint sgrFaint() const {
    enum class Last { none, reset, faint, normal } last = Last::none;
    bool fontAfter = false;
    int i = 0;
    while (i < _argc) {
      switch (value(i)) {
      case kMissing:
      case 0:
        last = Last::reset;
        fontAfter = false;
        break;
      case 2:
        last = Last::faint;
        break;
      case 22:
        last = Last::normal;
        break;
      case 4:
        if (more(i))
          ++i;
        break;
      case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
        fontAfter = true;
        break;
      case 38:
      case 48:
      case 58:
        i += 1 + colourArgs(i + 1 < _argc ? value(i + 1) : kMissing, _argc - i - 2);
        break;
      default:
        break;
      }
      bool sub;
      do {
        sub = i < _argc && more(i);
        ++i;
      } while (sub);
    }
    switch (last) {
    case Last::none:
      return fontAfter ? Faint::keeps : Faint::untouched;
    case Last::reset: // libvterm's reset puts the font back to 0
      return fontAfter ? Faint::normal : Faint::untouched;
    case Last::faint:
      return Faint::faint;
    case Last::normal:
      return Faint::normal;
    }
    return Faint::untouched;
  }

private:
  enum class State { ground, escape, csiLeader, csiArgs, csiIntermediate, string, stringEscape };
  static constexpr std::uint32_t kMore = 1u << 31;
  static constexpr std::uint32_t kMissing = 0xFFFF;

  void escape(unsigned char byte) {
    if (byte == '[') {
      _state = State::csiLeader;
      _leader = false;
    } else if (byte == 'P' || byte == ']') {
      _state = State::string;
    } else if (byte >= 0x30 && byte <= 0x7E) {
      _state = State::ground;
    } // intermediates and bytes from 0x80 leave libvterm in its escape state
  }

  Step argument(unsigned char byte) {
    if (_dropping)
      return Step::drop;
    if (byte >= '0' && byte <= '9') {
      std::uint32_t &arg = _args[_argc - 1];
      const std::uint32_t n = arg == kMissing ? 0 : arg & ~kMore;
      // Saturated below kMissing: the walk needs only small numbers.
      arg = (arg & kMore) | std::min<std::uint32_t>(n * 10 + (byte - '0'), kMissing - 1);
      return Step::pass;
    }
    if (_argc == kMaxCsiArgs) {
      _dropping = true; // the rest of the parameters
      return Step::drop;
    }
    if (byte == ':')
      _args[_argc - 1] |= kMore;
    _args[_argc++] = kMissing;
    return Step::pass;
  }

  std::uint32_t value(int i) const { return _args[i] & ~kMore; }
  bool more(int i) const { return _args[i] & kMore; }
  // The parameters a colour form takes after its palette number, as
  // libvterm counts them.
  static int colourArgs(std::uint32_t palette, int left) {
    if (left <= 0)
      return 0;
    if (palette == 2)
      return std::min(left, 3);
    return palette == 5 ? 1 : 0;
  }

  State _state = State::ground;
  bool _leader = false;
  bool _intermediate = false;
  bool _dropping = false;
  int _argc = 0;
  std::uint32_t _args[kMaxCsiArgs] = {};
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
  SequenceFilter filter;
  // Whether libvterm's REP may run: see repeatable().
  bool lastRepeatable = false;
  // Where pushLine builds a row before the scroll-back takes it.
  std::u32string row;

  bool penFaint() const {
    VTermValue value;
    vterm_state_get_penattr(vterm_obtain_state(vt), VTERM_ATTR_FONT, &value);
    return unsigned(value.number) == kFaintFont;
  }

  // Well-formed UTF-8 in pieces of at most kWritePiece, each cut before a
  // character.
  void write(const char *data, qsizetype size) {
    while (size > kWritePiece) {
      qsizetype cut = kWritePiece;
      while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80)
        --cut;
      vterm_input_write(vt, data, size_t(cut));
      data += cut;
      size -= cut;
    }
    if (size > 0)
      vterm_input_write(vt, data, size_t(size));
  }

  // Hands the bytes to libvterm, less what the filter drops. Only an SGR
  // that touches faintness or a font splits the write: the pen is read
  // before its final byte when the program chose a font, and after it the
  // faint mark is put in the pen's font. The program's own fonts (10 to 19)
  // are not shown, so only the mark's font 1 is kept from them.
  void input(const QByteArray &bytes) {
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < size; ++i) {
      if (filter.inText()) {
        const void *escape = std::memchr(data + i, 0x1B, size_t(size - i));
        const char *textEnd = escape ? static_cast<const char *>(escape) : data + size;
        lastRepeatable = textEndsRepeatable(data + i, textEnd, lastRepeatable);
        if (!escape)
          break;
        i = textEnd - data;
      }
      const SequenceFilter::Step step = filter.feed(static_cast<unsigned char>(data[i]));
      if (step == SequenceFilter::Step::pass || (step == SequenceFilter::Step::repeat && lastRepeatable))
        continue;
      if (step == SequenceFilter::Step::drop || step == SequenceFilter::Step::repeat) {
        write(data + from, i - from);
        if (step == SequenceFilter::Step::repeat)
          write("\x18", 1); // cancels the sequence
        from = i + 1;
        continue;
      }
      const SequenceFilter::Faint change = filter.sgrFaint();
      if (change == SequenceFilter::Faint::untouched)
        continue;
      write(data + from, i - from);
      const bool faint = change == SequenceFilter::Faint::keeps ? penFaint() : change == SequenceFilter::Faint::faint;
      write(data + i, 1);
      from = i + 1;
      if (penFaint() != faint)
        write(faint ? "\x1b[11m" : "\x1b[10m", 5);
    }
    write(data + from, size - from);
  }

  // Straight from libvterm's cells into runs: this runs for every line that
  // scrolls off, so it builds no per-cell values and writes through a
  // pointer into a buffer of the most a row can take.
  static int pushLine(int cols, const VTermScreenCell *cells, void *user) {
    auto *self = static_cast<Impl *>(user);
    int end = cols;
    while (end > 0 && cells[end - 1].chars[0] == 0 && isPlain(cells[end - 1]))
      --end;
    // Each cell: a run's start and its characters.
    const size_t most = size_t(end) * (Scrollback::kRunLength + VTERM_MAX_CHARS_PER_CELL);
    if (self->row.size() < most)
      self->row.resize(most);
    char32_t *const start = self->row.data();
    char32_t *out = start;
    const VTermScreenCell *previous = nullptr;
    for (int i = 0; i < end; ++i) {
      const VTermScreenCell &cell = cells[i];
      if (cell.chars[0] == 0xFFFFFFFFu)
        continue; // continuation of a wide cell
      if (!previous || !sameLook(*previous, cell))
        out = Scrollback::writeRun(out, attributesOf(cell));
      previous = &cell;
      *out++ = char32_t(cell.chars[0]) | (cell.width == 2 ? Scrollback::kWideCell : Scrollback::kCell);
      for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k - 1] && cell.chars[k]; ++k)
        *out++ = char32_t(cell.chars[k]);
    }
    self->model->_scrollback.beginLine().assign(start, size_t(out - start));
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
    // Equal bytes are the same look; unequal ones may differ only in what
    // is not shown (blink, line size, unused bits), so they are compared.
    if (std::memcmp(&a.attrs, &b.attrs, sizeof a.attrs) == 0 && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 &&
        std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0)
      return true;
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
      // A wide character cut by the right edge comes back blank: libvterm
      // would write its other half past the row.
      const bool fits = size_t(i) < line.size() && (line[size_t(i)].width != 2 || i + 1 < cols);
      fillVtermCell(fits ? line[size_t(i)] : TerminalCell{}, cells[i]);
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
  columns = std::clamp(columns, kMinColumns, kMaxExtent);
  rows = std::clamp(rows, 1, kMaxExtent);
  if (columns == _columns && rows == _rows)
    return;
  _columns = columns;
  _rows = rows;
  vterm_set_size(_impl->vt, rows, columns);
  // A shorter grid pushes rows into the scroll-back and moves the cursor up
  // with them, past the top when the rows below it were full; libvterm
  // would then write above its screen. The cursor goes to the top row, and
  // as that sequence ends any the program left open, the filter starts over.
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(_impl->vt), &cursor);
  if (cursor.row < 0) {
    const QByteArray top = "\x1b[1;" + QByteArray::number(cursor.col + 1) + "H";
    _impl->write(top.constData(), top.size());
    _impl->filter = SequenceFilter();
  }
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
