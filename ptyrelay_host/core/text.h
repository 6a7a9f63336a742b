// Text conversions of the session library: strict UTF-8, the Windows command
// line and the Windows environment block. Portable so that both backends and
// the tests share one implementation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ptyrelay {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Strict conversion; none for NULL or malformed text.
std::optional<std::u16string> utf8ToUtf16(const char *text);

// Appends `text` quoted so that the Windows C run time splits it back into
// exactly this one argument.
void quoteArgument(std::u16string &line, std::u16string_view text);

// The quoted program followed by each quoted argument, separated by blanks.
// None for a NULL program, a negative count, a NULL array with a positive
// count, a NULL entry or malformed UTF-8.
std::optional<std::u16string> buildCommandLine(const char *executable,
                                               const char *const *argv, int32_t argc);

// The entries in the given order, each followed by a NUL, and one more NUL;
// two NULs for no entries. None for a failed conversion.
std::optional<std::u16string> buildEnvironmentBlock(const char *const *env, int32_t envc);

} // namespace ptyrelay
