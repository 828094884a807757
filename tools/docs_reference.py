"""The guide's reference against the sources: every IT option of the option
table, every CLI command and flag, every argument of the R functions and every
message text the library, the CLI and the R package print must be documented
there; a message by a row of the message index that quotes it and says what it
means and what to do.

    python3 tools/docs_reference.py [--root DIR] [--list]

prints what the reference lacks (--list: as rows of the message index)."""

import argparse
import glob
import os
import re
import sys

GUIDE = "docs/guide.md"
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def code_without_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def normalized(text):
    """A text as the guide may quote it: blanks collapsed, escapes undone."""
    return " ".join(text.replace('\\"', '"').replace("\\\\", "\\").split())


# ---- the sources ---------------------------------------------------------------

def it_options(root):
    """The option names of the IT card's option table."""
    source = read(os.path.join(root, "src/input/pa_it_cards.cpp"))
    table = re.search(r"kOptionNames\[\]\s*=\s*\{(.*?)\};", source, re.S)
    return re.findall(r'\{"([A-Z]+)",', table.group(1)) if table else []


def cli_commands(root):
    names = []
    for path in sorted(glob.glob(os.path.join(root, "cli/*.cpp"))):
        names += re.findall(r'const Command \w+\{"([\w-]+)"', read(path))
    return names


def cli_flags(root):
    flags = set()
    for path in glob.glob(os.path.join(root, "cli/*.cpp")):
        for text in LITERAL.findall(code_without_comments(read(path))):
            flags.update(re.findall(r"^(--[a-z][a-z-]*)", text))
    return sorted(flags)


def r_functions(root):
    """The exported R functions and S3 methods with their arguments."""
    namespace = read(os.path.join(root, "NAMESPACE"))
    exported = set(re.findall(r"^export\((\w+)\)", namespace, re.M))
    exported |= {f"{g}.{c}" for g, c in re.findall(r"^S3method\(([\w.]+),([\w.]+)\)", namespace, re.M)}
    functions = {}
    for path in sorted(glob.glob(os.path.join(root, "R/*.R"))):
        source = read(path)
        for match in re.finditer(r"^([\w.]+) <- function\(", source, re.M):
            if match.group(1) not in exported:
                continue
            depth, at = 1, match.end()
            while depth and at < len(source):
                depth += {"(": 1, ")": -1}.get(source[at], 0)
                at += 1
            formals = source[match.end():at - 1]
            formals = re.sub(r'"[^"]*"', '""', formals)
            args, depth, current = [], 0, ""
            for c in formals + ",":
                if c == "," and depth == 0:
                    args.append(current.split("=")[0].strip())
                    current = ""
                    continue
                depth += {"(": 1, ")": -1}.get(c, 0)
                current += c
            functions[match.group(1)] = [a for a in args if a and a != "..."]
    return functions


def library_messages(root):
    """Every text in upper case of three words or more that the library's
    sources print (report lines, console lines, stop texts), as fragments."""
    texts = set()
    paths = glob.glob(os.path.join(root, "src/**/*.cpp"), recursive=True)
    paths += glob.glob(os.path.join(root, "src/**/*.h"), recursive=True)
    for path in paths:
        code = re.sub(r'"\s+"', "", code_without_comments(read(path)))  # "a" "b" is "ab"
        for text in LITERAL.findall(code):
            if re.search("[a-z]", text) or "%" in text:
                continue
            # A FORMAT prints the texts between its apostrophes ('' is one).
            pieces = [text]
            if text.startswith("(") and "'" in text:
                pieces = [p.replace("\0", "'") for p in re.findall(r"'([^']*)'", text.replace("''", "\0"))]
            for piece in pieces:
                core = normalized(piece).strip(" *")
                if len(re.findall(r"[A-Z]{2,}", core)) >= 3:
                    texts.add(core)
    return sorted(texts)


def cli_messages(root):
    """The texts of the CLI's usage errors and of what it prints itself: the
    literals of every statement that reports a problem or prints."""
    texts = set()
    for path in glob.glob(os.path.join(root, "cli/*.cpp")):
        code = re.sub(r'"\s+"', "", code_without_comments(read(path)))
        literals = LITERAL.findall(code)
        # Statements split at semicolons outside the literals.
        code = LITERAL.sub(lambda m, n=iter(range(len(literals))): f"@{next(n)}@", code)
        for statement in code.split(";"):
            if not re.search(r"problem =|usage_error\(|fprintf\(|printf\(|throw ", statement):
                continue
            for text in (literals[int(i)] for i in re.findall(r"@(\d+)@", statement)):
                text = re.sub(r"%[-0-9.*]*[a-z]", "", text.replace("\\n", " "))
                core = normalized(text).strip(" '")
                if not core.startswith("usage:") and len(re.findall(r"[A-Za-z]{2,}", core)) >= 2:
                    texts.add(core)
    return sorted(texts)


def r_messages(root):
    """The first text of every error and warning of the R package."""
    texts = set()
    for path in glob.glob(os.path.join(root, "R/*.R")):
        for line in read(path).split("\n"):
            call = re.search(r"(?:\bstop|\bwarning|\.loomkin_error|\.fail)\((?:sprintf\()?(?:paste\()?\"((?:[^\"\\]|\\.)*)\"", line)
            if call:
                texts.add(normalized(call.group(1)))
    return sorted(texts)


# ---- the guide -------------------------------------------------------------------

MESSAGE_INDEX = "### 2.19 Message index"
CODE_SPAN = re.compile(r"`([^`]+)`")


def message_rows(guide):
    """The rows of the message index's tables: for each, the texts its first
    cell quotes and whether it says what they mean and what to do (a second
    and a third cell with words in them)."""
    index = guide[guide.find(MESSAGE_INDEX):]
    rows = []
    for line in index.split("\n"):
        if not line.startswith("| `") and not line.startswith("| ("):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        explained = len(cells) >= 3 and all(re.search(r"[A-Za-z]{2}", c) for c in cells[1:3])
        rows.append(([normalized(t) for t in CODE_SPAN.findall(cells[0])], explained))
    return rows


def source_text(root):
    """The library's, the CLI's and the R package's sources as one text, the
    literals joined ("a" "b" is "ab") and blanks collapsed: where a piece the
    message index quotes must still stand."""
    text = ""
    for pattern in ("src/**/*.cpp", "src/**/*.h", "cli/*.cpp", "R/*.R"):
        for path in sorted(glob.glob(os.path.join(root, pattern), recursive=True)):
            text += re.sub(r'"\s+"', "", read(path)) + "\n"
    return normalized(text)


def missing_entries(root):
    guide = read(os.path.join(root, GUIDE))
    reference = guide[guide.find("## 2. Reference"):]
    problems = []

    def lacks(what, entry):
        problems.append(f"{GUIDE}: the reference does not document {what} {entry}")

    for option in it_options(root):
        if f"| `{option}` |" not in reference:
            lacks("the IT option", option)
    for command in cli_commands(root):
        if f"| `loomkin {command}" not in reference:
            lacks("the CLI command", command)
    for flag in cli_flags(root):
        if not re.search(rf"\| `{re.escape(flag)}\b", reference):
            lacks("the CLI flag", flag)
    for function, args in r_functions(root).items():
        row = re.search(rf"^\| [^|]*`{re.escape(function)}\(.*$", reference, re.M)
        if not row:
            lacks("the R function", function + "()")
            continue
        for arg in args:
            if f"`{arg}`" not in row.group(0) and f"`{arg} =" not in row.group(0):
                lacks(f"the argument of {function}()", arg)
    # Every message has a row of the index that quotes it and says what it
    # means and what to do.
    quoted = {}
    for texts, explained in message_rows(guide):
        for text in texts:
            quoted[text] = quoted.get(text, False) or explained
    messages = set(library_messages(root) + cli_messages(root) + r_messages(root))
    printed = source_text(root)
    for text in sorted(quoted):
        if text not in messages and text not in printed:
            problems.append(f"{GUIDE}: the message index quotes \"{text}\", which the sources no "
                            "longer print")
    for message in sorted(messages):
        if message not in quoted:
            lacks("the message", f'"{message}"')
        elif not quoted[message]:
            problems.append(f"{GUIDE}: the message index does not say what \"{message}\" means "
                            "and what to do")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=here)
    parser.add_argument("--list", action="store_true", help="the missing messages as index rows")
    args = parser.parse_args()
    problems = missing_entries(os.path.abspath(args.root))
    for problem in problems:
        if args.list:
            message = re.search(r'the message "(.*)"$', problem)
            if message:
                print(f"| `{message.group(1)}` | | |")
        else:
            print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
