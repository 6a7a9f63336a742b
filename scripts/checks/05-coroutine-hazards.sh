#!/usr/bin/env bash
# Fails on the coroutine shapes GCC 12 miscompiles (docs/async.md): a braced
# list or a lambda inside a co_await expression, a co_await inside a
# conditional expression, and a conditional expression over class values
# (calls, braced values, dereferences, std::nullopt) in a co_return or
# co_await. Comments and string literals are skipped; the tracked C++
# sources are read as text, so a shape spelled through a macro goes unseen.
set -euo pipefail
cd "$(dirname "$0")/../.."

mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
python3 - "${sources[@]}" <<'PY'
import re, sys

# Comments, raw strings, strings and character literals, blanked so
# positions and line numbers stay; a quote between two digits separates them.
NOT_CODE = re.compile(r"""//[^\n]*|/\*.*?\*/|\bR"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<![0-9a-fA-F])'(?:\\.|[^'\\\n])+'""",
                      re.S)

def code_only(src):
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), src)

def operand_end(src, i):
    depth = 0
    while i < len(src):
        c = src[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c in ";," and depth == 0:
            return i
        i += 1
    return i

def statement_start(src, i):
    return max(src.rfind(";", 0, i), src.rfind("{", 0, i), src.rfind("}", 0, i)) + 1

def branches(text):
    # The two branches of each conditional in `text`, at any depth.
    for q in re.finditer(r"\?", text):
        depth, j = 0, q.end()
        while j < len(text):
            c = text[j]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
                if depth < 0:
                    break
            elif c == ":" and depth == 0 and text[j + 1:j + 2] != ":" and text[j - 1] != ":":
                break
            j += 1
        if j >= len(text) or text[j] != ":":
            continue
        end = operand_end(text, j + 1)
        yield text[q.end():j], text[j + 1:end]

CLASS_VALUE = re.compile(r"[({*]|\bnullopt\b")
LAMBDA = re.compile(r"\[[^\[\]]*\]\s*(\(|\{|mutable\b|->)")
found = 0
for path in sys.argv[1:]:
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        continue
    if "co_" not in text:
        continue
    src = code_only(text)
    for m in re.finditer(r"\bco_(await|return|yield)\b", src):
        end = operand_end(src, m.end())
        operand = src[m.end():end]
        statement = src[statement_start(src, m.start()):end]
        problems = []
        if m.group(1) == "await":
            if LAMBDA.search(operand):
                problems.append("a lambda inside co_await")
            elif "{" in operand:
                problems.append("a braced list inside co_await")
            if re.search(r"\?[^;]*:", statement.replace("::", "  ")):
                problems.append("co_await in a conditional expression")
        if any(CLASS_VALUE.search(a) or CLASS_VALUE.search(b) for a, b in branches(operand)):
            problems.append("a conditional expression over class values")
        for problem in problems:
            line = src.count("\n", 0, m.start()) + 1
            shown = " ".join(statement.split())[:120]
            print(f"{path}:{line}: {problem}: {shown}")
            found += 1
if found:
    print(f"{found} coroutine hazard(s); build a named local first (docs/async.md)")
    sys.exit(1)
PY
