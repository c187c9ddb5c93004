#!/usr/bin/env python3
"""Lists the functions in C++ sources whose bodies run over a number of lines.

Usage: function-lengths.py [--limit N] FOLDER...
Prints "file:line: name runs to L lines" for each function body longer than
N lines (default 60), and exits 1 when there is any; 0 otherwise.

A body's length counts its lines from the one with its opening brace to the
one with its closing brace. Comments, string and character literals (raw
strings too) are blanked first, so braces inside them do not count.

How a body is told apart from other braces: at namespace or class level, a
brace opens a function body when the text before it (since the last ';',
'{' or '}') holds a ')' after which only qualifiers, a trailing return type
or a constructor's initialiser list follow, and it does not start with
'namespace', 'class', 'struct', 'union' or 'enum', nor hold an '='.
Lambdas and blocks inside a body belong to that body. Limits: a lambda
assigned at namespace level is not counted as a function; braces that the
preprocessor chooses between (#if ... #else) are all read, so a function
split that way can be misread; macros that expand to braces are not seen.
"""
import os
import re
import sys

QUALIFIERS = re.compile(
    r"^(\s|const\b|noexcept(\s*\([^()]*\))?|override\b|final\b|mutable\b|&&?|"
    r"->[^{;]*|try\b)*$")


def blank_literals(text):
    """The text with comments and literals replaced by blanks, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # a digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(re.sub(r"[^\n]", " ", text[i:j + 1]))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_preprocessor(text):
    return "\n".join("" if line.lstrip().startswith("#") else line for line in text.split("\n"))


def is_function_head(head):
    head = " ".join(head.split())
    if not head or "=" in head.replace("==", "").replace("operator=", "").replace("<=", "").replace(">=", ""):
        return False
    if re.match(r"^(template\s*<.*>\s*)?(namespace|class|struct|union|enum)\b", head):
        return False
    if head.startswith("extern"):
        return False
    close = head.rfind(")")
    if close < 0:
        return False
    rest = head[close + 1:]
    # A constructor's initialiser list: ") : a_(x), b_{y}" ends the head.
    depth = 0
    for k, ch in enumerate(head):
        if ch in "(<":
            depth += 1
        elif ch in ")>":
            depth -= 1
        elif ch == ":" and depth == 0 and head[k - 1:k + 1] != "::" and head[k:k + 2] != "::":
            if head[:k].rstrip().endswith(")") or re.search(r"\)\s*(noexcept|const)?\s*$", head[:k]):
                return True
    return bool(QUALIFIERS.match(rest))


def function_name(head):
    head = " ".join(head.split())
    match = re.search(r"([~\w:<>]+|operator\s*\S+)\s*\(", head)
    return match.group(1) if match else head[:40]


def long_functions(path, limit):
    with open(path, encoding="utf-8", errors="replace") as source:
        text = without_preprocessor(blank_literals(source.read()))
    found = []
    stack = []  # (kind, start line, name)
    head_start = 0
    line = 1
    in_initialiser = 0  # braces of a constructor's initialiser list
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        if c == "{":
            if stack and stack[-1][0] in ("function", "other"):
                stack.append(("other", line, ""))
                continue
            head = text[head_start:i]
            flat = " ".join(head.split())
            if re.search(r"\)\s*:\s*", flat) and re.search(r"[\w>]\s*$", flat) and not flat.endswith(")"):
                if is_function_head(flat) and not QUALIFIERS.match(flat[flat.rfind(")") + 1:]):
                    # "Foo() : member_{": an initialiser's brace, not the body.
                    stack.append(("initialiser", line, ""))
                    continue
            if is_function_head(head):
                stack.append(("function", line, function_name(head)))
            elif re.match(r"^\s*(template\s*<.*>\s*)?(namespace|extern)\b", head, re.S):
                stack.append(("namespace", line, ""))
            elif re.match(r"^\s*(template\s*<.*>\s*)?(class|struct|union)\b", head, re.S):
                stack.append(("class", line, ""))
            else:
                stack.append(("other", line, ""))
            head_start = i + 1
        elif c == "}":
            if not stack:
                continue
            kind, start, name = stack.pop()
            if kind == "initialiser":
                continue
            if kind == "function" and line - start + 1 > limit:
                found.append((start, name, line - start + 1))
            if not stack or stack[-1][0] in ("namespace", "class"):
                head_start = i + 1
        elif c == ";" and (not stack or stack[-1][0] in ("namespace", "class")):
            head_start = i + 1
        elif c == ":" and stack and stack[-1][0] == "class":
            # "public:" and the like end a head too.
            before = text[head_start:i].strip()
            if before in ("public", "private", "protected"):
                head_start = i + 1
    return found


def main(argv):
    limit = 60
    if len(argv) > 2 and argv[1] == "--limit":
        limit = int(argv[2])
        argv = argv[2:]
    folders = argv[1:]
    if not folders:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    failed = False
    for folder in folders:
        for root, _, files in sorted(os.walk(folder)):
            for name in sorted(files):
                if not name.endswith((".cc", ".h")):
                    continue
                path = os.path.join(root, name)
                for start, function, length in long_functions(path, limit):
                    print(f"{path}:{start}: {function} runs to {length} lines (at most {limit})")
                    failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
