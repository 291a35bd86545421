#!/usr/bin/env python3
"""The export list of canio: made once from the public header, and what the
build makes of it.

  canio-exports.py list HEADER LIST
      parses every declaration `CANIO_API <result> CANIO_CALL <name>(...)` of
      HEADER into LIST, a JSON document:
        {"header": "canio.h",
         "exports": [{"name": "canio_set_bitrate", "result": "canio_status",
                      "parameters": [{"name": "handle", "type": "canio_handle",
                                      "declaration": "canio_handle handle"}, ...]},
                     ...]}
      in the header's order; each export's documentation comment must name
      the release that brought it (@since X.Y.Z). A parameter's type is its declaration without
      its name ("const char*", "uint8_t[8]", "void (CANIO_CALL*)(int)"), so
      that it can be written back into C or C++ as it is.

Everything else reads LIST, never the header:

  canio-exports.py def LIST OUTPUT LIBRARY      module-definition file of the DLL
  canio-exports.py version-script LIST OUTPUT   linker version script of the .so
  canio-exports.py implementations LIST OUTPUT  declarations of the implementations
  canio-exports.py wrappers LIST OUTPUT         the exports, which call them
  canio-exports.py results LIST OUTPUT          each export's result and how it says it failed
  canio-exports.py results-table LIST README [--write]
                                                checks README's table of the results
                                                against the list (--write: rewrites it)
  canio-exports.py x-list LIST OUTPUT           CANIO_EXPORT_LIST(X): X(name) for each, in order
  canio-exports.py symbols LIST OUTPUT SONAME PACKAGE VERSION
                                                Debian symbols file of the library
  canio-exports.py names LIST                   the export names, one a line

An output is rewritten only when it changes, so that an unrelated header edit
rebuilds nothing.
"""
import json
import os
import re
import sys

# ---- the header's declarations

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<directive>\#(?:\\\n|[^\n])*)
  | (?P<string>"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')
  | (?P<word>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.])*)
  | (?P<punct>\.\.\.|::|->|[^\s])
""", re.VERBOSE | re.DOTALL)

OPEN, CLOSE = "([{", ")]}"
# Words that name no parameter: a parameter of only these has no name.
NOT_A_NAME = {"void", "char", "short", "int", "long", "float", "double", "signed", "unsigned", "_Bool", "bool",
              "const", "volatile", "restrict", "struct", "union", "enum", "CANIO_CALL"}


class HeaderError(Exception):
    pass


def tokens_of(text):
    """The header's tokens as (text, line), without comments and preprocessor lines."""
    out = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("word", "number", "punct", "string"):
            out.append((m.group(), line))
        line += m.group().count("\n")
    return out


def split_top(tokens, separator):
    """Splits tokens at the separator where no bracket is open."""
    parts, current, depth = [], [], 0
    for t in tokens:
        if t[0] in OPEN:
            depth += 1
        elif t[0] in CLOSE:
            depth -= 1
        if depth == 0 and t[0] == separator:
            parts.append(current)
            current = []
        else:
            current.append(t)
    parts.append(current)
    return parts


def closing(tokens, start):
    """The index of the bracket that closes the one at tokens[start]."""
    depth = 0
    for i in range(start, len(tokens)):
        if tokens[i][0] in OPEN:
            depth += 1
        elif tokens[i][0] in CLOSE:
            depth -= 1
            if depth == 0:
                return i
    raise HeaderError("line %d: %s is never closed" % (tokens[start][1], tokens[start][0]))


def joined(words):
    """Tokens as C writes them: "const char* name", "uint8_t data[8]"."""
    text = ""
    for w in words:
        glued = w in ("*", "&", ",", ")", "[", "]") or text.endswith(("(", "[")) or (w == "(" and text.endswith(")"))
        if text and not glued:
            text += " "
        text += w
    return text


def is_word(t):
    return re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", t) is not None


def parameter(tokens, export, position):
    """(declaration, type, name) of one parameter."""
    words = [t[0] for t in tokens]
    where = "line %d: parameter %d of %s" % (tokens[0][1] if tokens else 0, position, export)
    if "..." in words:
        raise HeaderError(where + " is variadic; an export takes a fixed list")
    name_at = None
    # A declarator in parentheses ("void (CANIO_CALL *done)(int)"): the name
    # is the last word inside the first group.
    for i, w in enumerate(words):
        if w == "(" and i > 0:
            end = closing(tokens, i)
            inside = [k for k in range(i + 1, end) if is_word(words[k]) and words[k] not in NOT_A_NAME]
            if inside:
                name_at = inside[-1]
            break
    if name_at is None:
        # Otherwise the last word before any array bounds ("uint8_t data[8]").
        end = len(words)
        while end > 0 and words[end - 1] == "]":
            depth = 0
            for k in range(end - 1, -1, -1):
                depth += words[k] == "]"
                depth -= words[k] == "["
                if depth == 0:
                    end = k
                    break
        if end >= 2 and is_word(words[end - 1]) and words[end - 1] not in NOT_A_NAME:
            name_at = end - 1
    if name_at is None:
        raise HeaderError(where + " (%s) has no name; the exports pass every parameter on by name" %
                          joined(words))
    return {"name": words[name_at], "type": joined(words[:name_at] + words[name_at + 1:]),
            "declaration": joined(words)}


def declarations(text):
    """The exports the header declares, in its order."""
    tokens = tokens_of(text)
    exports, seen = [], set()
    i = 0
    while i < len(tokens):
        if tokens[i][0] != "CANIO_API":
            i += 1
            continue
        line = tokens[i][1]
        j = i + 1
        while j < len(tokens) and tokens[j][0] not in (";", "{", "CANIO_CALL"):
            j += 1
        if j >= len(tokens) or tokens[j][0] != "CANIO_CALL":
            raise HeaderError("line %d: CANIO_API without CANIO_CALL before the end of the declaration" % line)
        result = [t[0] for t in tokens[i + 1:j]]
        if j + 2 >= len(tokens) or not is_word(tokens[j + 1][0]) or tokens[j + 2][0] != "(":
            raise HeaderError("line %d: no function name and parameter list after CANIO_CALL" % line)
        name = tokens[j + 1][0]
        end = closing(tokens, j + 2)
        after = end + 1
        if after < len(tokens) and tokens[after][0] == "CANIO_NOEXCEPT":
            after += 1
        if after >= len(tokens) or tokens[after][0] != ";":
            raise HeaderError("line %d: %s is not a plain declaration ending in ';'" % (line, name))
        if not result:
            raise HeaderError("line %d: %s has no result type" % (line, name))
        if name in seen:
            raise HeaderError("line %d: %s is declared twice" % (line, name))
        seen.add(name)
        inner = tokens[j + 3:end]
        params = []
        if [t[0] for t in inner] != ["void"]:
            for n, p in enumerate(split_top(inner, ","), 1):
                params.append(parameter(p, name, n))
        exports.append({"name": name, "result": joined(result), "parameters": params})
        i = after + 1
    if not exports:
        raise HeaderError("declares no export")
    return exports


DOC_THEN_EXPORT = re.compile(r"/\*\*((?:(?!\*/).)*)\*/\s*CANIO_API\b[^;]*?\bCANIO_CALL\s+([A-Za-z_]\w*)\s*\(", re.S)


def check_since(text, exports):
    """Each export's documentation comment, right before it, names the
    release that brought it (@since X.Y.Z)."""
    since = {m.group(2): re.search(r"@since\s+\d+\.\d+\.\d+\b", m.group(1)) for m in DOC_THEN_EXPORT.finditer(text)}
    missing = [e["name"] for e in exports if not since.get(e["name"])]
    if missing:
        raise HeaderError("no @since X.Y.Z in the documentation of " + ", ".join(missing) +
                          ": each export names the release that brought it")


# ---- what is made of the list

def write(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def banner(listing, comment="//"):
    return "%s Generated from %s by cmake/canio-exports.py; do not edit.\n" % (comment, listing["header"])


def sorted_names(listing):
    return sorted(e["name"] for e in listing["exports"])


def signature(e, name):
    params = ", ".join(p["declaration"] for p in e["parameters"]) or "void"
    return "%s CANIO_CALL %s(%s) noexcept" % (e["result"], name, params)


def make_def(listing, library):
    return ("; Generated from %s by cmake/canio-exports.py; do not edit.\nLIBRARY \"%s\"\nEXPORTS\n" %
            (listing["header"], library) + "".join("    %s\n" % n for n in sorted_names(listing)))


def make_version_script(listing):
    return ("/* Generated from %s by cmake/canio-exports.py; do not edit. */\n{\n  global:\n" % listing["header"] +
            "".join("    %s;\n" % n for n in sorted_names(listing)) + "  local:\n    *;\n};\n")


def make_implementations(listing):
    decls = "".join("%s;\n" % signature(e, "CANIO_EXPORT_IMPL(%s)" % e["name"]) for e in listing["exports"])
    return (banner(listing) +
            "// The implementations of the exports, which the library's units define as\n"
            "// CANIO_EXPORT_IMPL(name) (core/export_impl.h) with the header's signatures.\n"
            "#pragma once\n\n"
            "extern \"C\" {\n" + decls + "}\n")


INTEGERS = {"uint8_t", "uint16_t", "uint32_t", "uint64_t", "int8_t", "int16_t", "int32_t", "int64_t", "size_t",
            "int", "unsigned", "unsigned int", "long", "unsigned long", "short", "unsigned short", "char",
            "canio_status"}


def argument_kind(parameter):
    """How the trace shows a parameter's value: its type says, and for a
    channel record its name (`records` is an array of them, shown as a
    pointer)."""
    t = parameter["type"].replace(" ", "")
    if t == "canio_handle":
        return "handle"
    if parameter["type"] in INTEGERS:
        return "number"
    if t in ("float", "double"):
        return "real"
    if t == "constchar*":
        return "text"
    if t in ("canio_channel_entry*", "constcanio_channel_entry*") and parameter["name"] == "record":
        return "record"
    if "*" in t or "[" in t:
        return "pointer"
    raise HeaderError("%s: no way to trace a parameter of type %s" % (parameter["name"], parameter["type"]))


def make_wrappers(listing):
    out = [banner(listing),
           "// The exports: each calls its implementation, through the tracer while a\n"
           "// trace is open, which writes the call's arguments as the parameters\n"
           "// listed beside it say.\n"
           "#include \"canio.h\"\n"
           "#include \"core/export_impl.h\"\n"
           "#include \"tracer/export_call.h\"\n\n"]
    for e in listing["exports"]:
        impl = "CANIO_EXPORT_IMPL(%s)" % e["name"]
        args = ", ".join(p["name"] for p in e["parameters"])
        table = "::canio::trace::parameters{}"
        if e["parameters"]:
            out.append("static constexpr ::canio::trace::parameter %s_parameters[] = {%s};\n" %
                       (e["name"], ", ".join("{\"%s\", ::canio::trace::argument::%s}" % (p["name"], argument_kind(p))
                                             for p in e["parameters"])))
            table = "::canio::trace::parameters{%s_parameters}" % e["name"]
        out.append("extern \"C\" CANIO_API %s {\n" % signature(e, e["name"]) +
                   "    if (CANIO_TRACING()) return ::canio::trace::traced(\"%s\", %s, %s%s);\n" %
                   (e["name"], table, impl, ", " + args if args else "") +
                   "    return %s(%s);\n}\n\n" % (impl, args))
    return "".join(out)


# How an export's result says that it failed, for canio-trace --failures:
# rule -> (what README says fails, what README says is no failure).
RESULT_RULES = {
    "nonzero": ("not `CANIO_OK`", ""),
    "walk_end": ("not `CANIO_OK`, but for the walk's end", "`CANIO_FAIL` with a buffer and a size: the end of the walk"),
    "negative": ("below 0", ""),
    "null": ("null", ""),
    "answer": ("never", "the result is the answer: -1, 0 or null says \"none\""),
    "reads_status": ("never", "it reads a status: the last error"),
    "nothing": ("never", "it returns nothing"),
}
# The exports whose rule their result's type does not give: a canio_status
# fails when not CANIO_OK, a pointer when null, void never; every export
# that returns an integer is named here.
RESULT_EXCEPTIONS = {
    "canio_get_last_error": "reads_status",
    "canio_get_first_valid_ch_name": "walk_end",
    "canio_get_next_valid_ch_name": "walk_end",
    "canio_get_channel": "answer",
    "canio_find_channel_by_name": "answer",
    "canio_find_first_channel_by_hw_type": "answer",
    "canio_is_channel_list_built": "answer",
    "canio_get_hw_status_strings": "answer",
    "canio_build_app_info_list": "answer",
    "canio_get_rx_queue_level": "negative",
    "canio_objbuf_allocate": "negative",
}


def result_rule(e):
    if e["name"] in RESULT_EXCEPTIONS:
        return RESULT_EXCEPTIONS[e["name"]]
    if e["result"] == "canio_status":
        return "nonzero"
    if e["result"] == "void":
        return "nothing"
    if "*" in e["result"]:
        return "null"
    raise HeaderError("%s returns %s: name how its result says it failed in RESULT_EXCEPTIONS of %s" %
                      (e["name"], e["result"], os.path.basename(__file__)))


def results(listing):
    names = {e["name"] for e in listing["exports"]}
    for n in sorted(set(RESULT_EXCEPTIONS) - names):
        raise HeaderError("RESULT_EXCEPTIONS names %s, which is no export" % n)
    return [(e, result_rule(e)) for e in listing["exports"]]


def make_results(listing):
    rows = "".join(" \\\n    X(%s, %s, %s)" % (e["name"], "true" if e["result"] == "canio_status" else "false", rule)
                   for e, rule in results(listing))
    return (banner(listing) + "// Each export: whether it returns a canio_status, and the rule by which its\n"
            "// result says that it failed (canio-trace's result_rule).\n"
            "#define CANIO_TRACE_RESULTS(X)" + rows + "\n")


def results_table(listing):
    by_rule = {}
    for e, rule in results(listing):
        by_rule.setdefault((e["result"], rule), []).append(e["name"])
    out = "| result | fails when | not a failure | exports |\n|---|---|---|---|\n"
    order = list(RESULT_RULES)
    for (result, rule), names in sorted(by_rule.items(), key=lambda item: order.index(item[0][1])):
        fails, fine = RESULT_RULES[rule]
        shown = ("the %d others" % len(names) if rule == "nonzero" and len(names) > 8
                 else ", ".join("`%s`" % n for n in names))
        out += "| `%s` | %s | %s | %s |\n" % (result, fails, fine, shown)
    return out


def check_readme(listing, readme, rewrite):
    begin, end = "<!-- generated: result table -->\n", "<!-- end of result table -->"
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start, stop = text.find(begin), text.find(end)
    if start < 0 or stop < 0:
        sys.exit("%s: no %s" % (readme, begin.strip()))
    start += len(begin)
    table = results_table(listing)
    if text[start:stop] == table:
        return
    if rewrite:
        write(readme, text[:start] + table + text[stop:])
        return
    sys.exit("%s: the result table is not the export list's; rewrite it with\n  %s results-table %s %s --write" %
             (readme, sys.argv[0], sys.argv[2], readme))


def make_x_list(listing):
    return (banner(listing) + "// Every export in the header's order, for code that is made of each.\n"
            "#define CANIO_EXPORT_LIST(X)" + "".join(" \\\n    X(%s)" % e["name"] for e in listing["exports"]) + "\n")


def make_symbols(listing, soname, package, version):
    return ("%s %s #MINVER#\n" % (soname, package) +
            "".join(" %s@Base %s\n" % (n, version) for n in sorted_names(listing)))


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command, args = argv[1], argv[2:]
    try:
        if command == "list" and len(args) == 2:
            with open(args[0], encoding="utf-8") as f:
                text = f.read()
            exports = declarations(text)
            check_since(text, exports)
            write(args[1], json.dumps({"header": os.path.basename(args[0]), "exports": exports}, indent=1) + "\n")
            return
    except HeaderError as e:
        sys.exit("%s: %s" % (args[0], e))
    makers = {"def": (3, lambda l, a: make_def(l, a[0])),
              "version-script": (2, lambda l, a: make_version_script(l)),
              "implementations": (2, lambda l, a: make_implementations(l)),
              "wrappers": (2, lambda l, a: make_wrappers(l)),
              "results": (2, lambda l, a: make_results(l)),
              "x-list": (2, lambda l, a: make_x_list(l)),
              "symbols": (5, lambda l, a: make_symbols(l, *a))}
    if command == "results-table" and len(args) in (2, 3) and args[2:] in ([], ["--write"]):
        try:
            check_readme(load(args[0]), args[1], args[2:] == ["--write"])
        except HeaderError as e:
            sys.exit("%s: %s" % (args[0], e))
    elif command == "names" and len(args) == 1:
        sys.stdout.write("".join(n + "\n" for n in sorted_names(load(args[0]))))
    elif command in makers and len(args) == makers[command][0]:
        try:
            write(args[1], makers[command][1](load(args[0]), args[2:]))
        except HeaderError as e:
            sys.exit("%s: %s" % (args[0], e))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
