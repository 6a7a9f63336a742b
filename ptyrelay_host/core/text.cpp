/*
 * Turns UTF-8 strings into the UTF-16 forms a Windows process start takes: a quoted command line
 * and an environment block. All conversions go through one strict decoder, so malformed text is
 * refused and not replaced. Bad input and exhausted memory both come back as an empty optional,
 * with no reason given.
 */
#include "ptyrelay_host/core/text.h"

#include <new>

namespace ptyrelay {
namespace {

// Decodes one code point at `i`; answers false for malformed input.
bool decodeOne(std::string_view text, size_t &i, char32_t &out) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // Requires `i` to be below the size. On failure neither `i` nor `out` changes.
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    i += 1;
    return true;
  }
  size_t length;
  char32_t minimum;
  char32_t value;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, value = b0 & 0x07;
  } else {
    return false;
  }
  if (text.size() - i < length)
    return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80)
      return false;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0, below the
  // two-byte minimum of 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  out = value;
  i += length;
  return true;
}

// On failure `out` keeps what was appended so far, so callers discard it.
bool appendUtf16(std::u16string &out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    if (!decodeOne(text, i, c))
      return false;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

} // namespace

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  char32_t c;
  while (i < text.size())
    if (!decodeOne(text, i, c))
      return false;
  return true;
}

std::optional<std::u16string> utf8ToUtf16(const char *text) {
  if (!text)
    return std::nullopt;
  try {
    std::u16string out;
    if (!appendUtf16(out, text))
      return std::nullopt;
    return out;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

// Backslashes are special only before a quote, so a run is held back until the next unit shows how
// to write it.
void quoteArgument(std::u16string &line, std::u16string_view text) {
  line.push_back(u'"');
  size_t backslashes = 0;
  for (const char16_t unit : text) {
    if (unit == u'\\') {
      ++backslashes;
    } else if (unit == u'"') {
      // One backslash before a quote becomes three, then the quote.
      line.append(2 * backslashes + 1, u'\\');
      line.push_back(u'"');
      backslashes = 0;
    } else {
      line.append(backslashes, u'\\');
      line.push_back(unit);
      backslashes = 0;
    }
  }
  // A trailing run is doubled so that it cannot escape the closing quote.
  line.append(2 * backslashes, u'\\');
  line.push_back(u'"');
}

std::optional<std::u16string> buildCommandLine(const char *executable,
                                               const char *const *argv, int32_t argc) {
  if (!executable || argc < 0 || (argc > 0 && !argv))
    return std::nullopt;
  try {
    std::u16string line;
    const auto program = utf8ToUtf16(executable);
    if (!program)
      return std::nullopt;
    // The program comes from `executable`; argv holds just the arguments after it.
    quoteArgument(line, *program);
    for (int32_t i = 0; i < argc; ++i) {
      const auto argument = utf8ToUtf16(argv[i]);
      if (!argument)
        return std::nullopt;
      line.push_back(u' ');
      quoteArgument(line, *argument);
    }
    return line;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

std::optional<std::u16string> buildEnvironmentBlock(const char *const *env, int32_t envc) {
  if (envc < 0 || (envc > 0 && !env))
    return std::nullopt;
  try {
    std::u16string block;
    for (int32_t i = 0; i < envc; ++i) {
      if (!env[i] || !appendUtf16(block, env[i]))
        return std::nullopt;
      block.push_back(u'\0');
    }
    // The block ends with two zero units even when empty; a single A=1 gives A, =, 1, 0, 0.
    if (envc == 0)
      block.push_back(u'\0');
    block.push_back(u'\0');
    return block;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

} // namespace ptyrelay
