#!/usr/bin/env python3
"""Finds names that two source files of one test program both define at namespace scope.

With KYMAR_UNITY a test program's sources are compiled in batches of KYMAR_TEST_BATCH files, so
a type, a file-local function or variable, or a macro that two of its files define alike breaks
the batched build as soon as a new file moves the two into one batch. This check looks at every
pair of files of a program, whatever the batches are now.

Usage: LocalNames.py <list>...: each list (written by kymar_test) names a program on its first
line and its source files on the next ones. Exits 1 and names each clash.
"""
import re
import sys
from collections import defaultdict

KEYWORDS = {
    "alignas", "alignof", "decltype", "noexcept", "operator", "requires", "sizeof", "static_assert",
    "return", "if", "while", "for", "switch", "template", "typename", "const", "constexpr",
    "constinit", "consteval", "static", "inline", "extern", "thread_local", "volatile", "mutable",
    "unsigned", "signed", "void", "bool", "char", "int", "long", "short", "float", "double", "auto",
    "char8_t", "char16_t", "char32_t", "wchar_t", "struct", "class", "union", "enum", "final",
    "override", "explicit", "friend", "virtual", "typedef", "using", "namespace", "public",
    "private", "protected", "default", "delete",
}
TOKEN = re.compile(r"[A-Za-z_]\w*|::|\d[\w.']*|\S")


def strip(text):
    """The text without comments and with string and character literals emptied; preprocessor
    lines are returned apart, one per directive."""
    out, directives, i, n = [], [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            j = i
            while True:
                k = text.find("\n", j)
                k = n if k < 0 else k
                if k > 0 and text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            directives.append(text[i:k])
            i = k
            continue
        if c == "\n":
            at_line_start = True
        elif not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            k = text.find("\n", i)
            i = n if k < 0 else k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            i = n if k < 0 else k + 2
            out.append(" ")
            continue
        if c == '"':
            raw = re.match(r'R"([^(\s]*)\(', text[i - 1:i + 20]) if i > 0 and text[i - 1] == "R" else None
            if raw:
                k = text.find(")" + raw.group(1) + '"', i)
                i = n if k < 0 else k + len(raw.group(1)) + 2
            else:
                i += 1
                while i < n and text[i] != '"':
                    i += 2 if text[i] == "\\" else 1
                i += 1
            out.append('""')
            continue
        if c == "'" and not (i > 0 and text[i - 1].isalnum()):
            i += 1
            while i < n and text[i] not in "'\n":
                i += 2 if text[i] == "\\" else 1
            i += 1
            out.append("'x'")
            continue
        out.append(c)
        i += 1
    return "".join(out), directives


def declared_name(tokens):
    """The name a namespace-scope declaration defines, with what tells overloads apart, or None."""
    while tokens and tokens[0] == "template":
        depth, k = 0, 1
        while k < len(tokens):
            depth += {"<": 1, ">": -1}.get(tokens[k], 0)
            k += 1
            if depth == 0:
                break
        tokens = tokens[k:]
    if not tokens or tokens[0] in ("using", "namespace", "extern", "friend", "typedef", "static_assert"):
        if len(tokens) >= 3 and tokens[0] == "using" and tokens[2] == "=":
            # Naming one type twice alike is allowed.
            return ("type", tokens[1], "= " + " ".join(tokens[3:]))
        if len(tokens) >= 4 and tokens[0] == "using" and tokens[-2] == "::" and tokens[1] != "namespace":
            # using Kel::String: the same in another file is allowed, another String is not.
            return ("type", tokens[-1], "= " + "".join(tokens[1:]).lstrip(":"))
        return None
    if re.fullmatch(r"[A-Z][A-Z0-9_]+", tokens[0]) and tokens[1:2] == ["("]:
        return None  # a macro's use (TEST, TEST_F, ...)
    for k, t in enumerate(tokens):
        if t in ("struct", "class", "union", "enum"):
            rest = [x for x in tokens[k + 1:] if x not in ("class", "struct", "final")]
            if rest and re.fullmatch(r"[A-Za-z_]\w*", rest[0]) and (len(rest) == 1 or rest[1] in (":", "{")):
                return ("type", rest[0], "")
            if len(rest) == 1 or (rest and rest[0] in (":", "{")):
                return None
            break
    depth = 0
    for k, t in enumerate(tokens):
        if t == "(" and depth == 0 and k > 0:
            name = tokens[k - 1]
            if re.fullmatch(r"[A-Za-z_]\w*", name) and name not in KEYWORDS and (k < 2 or tokens[k - 2] != "::"):
                close, d = k, 0
                for close in range(k, len(tokens)):
                    d += {"(": 1, ")": -1}.get(tokens[close], 0)
                    if d == 0:
                        break
                params = " ".join(tokens[k + 1:close])
                params = re.sub(r"\s*=[^,]*", "", params)  # default arguments
                params = ",".join(re.sub(r"\s*[A-Za-z_]\w*$", "", p.strip()) for p in params.split(","))
                params = re.sub(r"\b\w+ :: ", "", params)  # Kel::String and String alike
                return ("function", name, params)
            return None
        if t in "<([":
            depth += 1
        elif t in ">)]":
            depth -= 1
        elif t == "=" and depth == 0:
            tokens = tokens[:k]
            break
    while tokens and tokens[-1] == "]" and "[" in tokens:  # an array's bounds
        tokens = tokens[:len(tokens) - 1 - tokens[::-1].index("[")]
    if len(tokens) >= 2 and re.fullmatch(r"[A-Za-z_]\w*", tokens[-1]) and tokens[-1] not in KEYWORDS \
            and tokens[-2] != "::":
        return ("variable", tokens[-1], "")
    return None


def record(found, stack, key):
    """Keeps a declaration by its namespace, kind and name."""
    namespace = "::".join(s for s in stack if s)
    kind, name, detail = key
    # By the name alone: default arguments make overloads of two files ambiguous, and a using
    # declaration of one file conflicts with a function or type of that name in another.
    found[(namespace, name)] = (kind, detail if kind == "type" else "")


def file_scope_names(path):
    """Every (namespace, name) a file defines at namespace scope, with its line."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code, directives = strip(f.read())
    found = {}
    defined = set()
    for d in directives:
        m = re.match(r"#\s*(define|undef)\s+([A-Za-z_]\w*)", d)
        if m and m.group(1) == "define":
            defined.add(m.group(2))
        elif m:
            defined.discard(m.group(2))
    for name in defined:
        found[("#", name)] = ("macro", "")
    tokens = TOKEN.findall(code)
    stack = []          # for each open brace: the namespace it opens, or None for any other
    statement = []
    for t in tokens:
        at_namespace_scope = all(s is not None for s in stack)
        if t == "{":
            if at_namespace_scope and statement[:1] == ["namespace"]:
                stack.append("".join(statement[1:]))
            else:
                if at_namespace_scope and statement:
                    key = declared_name(statement)
                    if key:
                        record(found, stack, key)
                stack.append(None)
            statement = []
        elif t == "}":
            if stack:
                stack.pop()
            statement = []
        elif t == ";":
            if at_namespace_scope and statement:
                key = declared_name(statement)
                if key and key[0] in ("type", "variable"):
                    record(found, stack, key)
            statement = []
        elif at_namespace_scope:
            statement.append(t)
    return found


def main(lists):
    clashes = []
    for listing in lists:
        with open(listing, encoding="utf-8") as f:
            lines = [line.strip() for line in f if line.strip()]
        program, sources = lines[0], sorted(set(lines[1:]))
        owners = defaultdict(list)
        for source in sources:
            for key, detail in file_scope_names(source).items():
                owners[key].append((source, detail))
        for key, defined in sorted(owners.items()):
            files = [source for source, _ in defined]
            details = {detail for _, detail in defined}
            if len(details) == 1 and next(iter(details))[1].startswith("= "):
                continue  # one type named alike in each file
            if len(files) > 1:
                kind, name = defined[0][1][0], key[1]
                where = (key[0] + "::") if key[0] not in ("", "#") else ""
                clashes.append(f"{program}: {kind} {where}{name} is defined in " + " and in ".join(files))
    for clash in clashes:
        print(clash)
    if clashes:
        print("The sources of one test program are compiled in batches (KYMAR_UNITY): give each of "
              "these names a name of its own in every file but one.")
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
