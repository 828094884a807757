"""The vignette's prose against the sources. knitr computes the vignette's
output, but its prose is typed: a number quoted there must come from inline R
(`r ...`), which knitr computes too, and every R function, argument, option,
model parameter, IT-card option and message its prose names must exist.

    python3 tools/docs_vignette.py [--root DIR]

prints what the prose gets wrong."""

import argparse
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_reference  # noqa: E402

VIGNETTE = "vignettes/loomkin.Rmd"
CHUNK = re.compile(r"^```\{r[^}]*\}\n(.*?)^```$", re.S | re.M)
CODE_SPAN = re.compile(r"`([^`\n]+)`")
# A number a reader would take for a result: with a decimal point, or of
# three digits or more. Small whole numbers (30 parameters, 1 father) are the
# models' and the data layout's own.
TYPED_NUMBER = re.compile(r"(?<![\w.])(?:\d+\.\d+|\d{3,})(?!\w|\.\d)")
CALL = re.compile(r"([A-Za-z.][\w.]*)\(")
PARAMETER_LIKE = re.compile(r"\b(R\d\d|[UV][PI][FMC])\b")


def prose_lines(text):
    """The vignette's lines outside its chunks and its header comment, with the
    inline R taken out (knitr computes it), numbered from 1."""
    text = re.sub(r"<!--.*?-->", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = CHUNK.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    text = re.sub(r"`r [^`]*`", "", text)
    return list(enumerate(text.split("\n"), start=1))


def chunk_calls(text):
    return {name for chunk in CHUNK.findall(text) for name in CALL.findall(chunk)}


def top_level_names(arguments):
    """The names given to a call's arguments (`name = value`) at its own
    level, not inside a nested call."""
    names, depth, start = [], 0, 0
    for at, c in enumerate(arguments + ","):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "," and depth == 0:
            named = re.match(r"\s*([A-Za-z.][\w.]*)\s*=(?!=)", arguments[start:at])
            if named:
                names.append(named.group(1))
            start = at + 1
    return names


def calls_in(span):
    """Each call of a code span: its function and the text of its arguments."""
    for match in CALL.finditer(span):
        depth, at = 1, match.end()
        while depth and at < len(span):
            depth += {"(": 1, ")": -1}.get(span[at], 0)
            at += 1
        yield match.group(1), span[match.end():at - 1]


def r_exists(names):
    """The names that are functions of the packages an R session attaches."""
    if not names:
        return set()
    listed = ", ".join(f'"{n}"' for n in sorted(names))
    script = f"n <- c({listed}); cat(n[vapply(n, exists, logical(1), mode = 'function')], sep = '\\n')"
    try:
        out = subprocess.run(["Rscript", "--vanilla", "-e", script], capture_output=True,
                             text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return set()
    return set(out.split())


def card_options(root):
    """The options R's `options =` takes: the names of `.card_options`."""
    source = docs_reference.read(os.path.join(root, "R/model_builder.R"))
    table = re.search(r"^\.card_options <- c\((.*?)\)\n", source, re.S | re.M)
    return set(re.findall(r"(\w+) =", table.group(1))) if table else set()


def model_parameters(root):
    source = docs_reference.read(os.path.join(root, "R/model_builder.R"))
    table = re.search(r"^\.parameter_names <- list\((.*?)\)\)\n", source, re.S | re.M)
    return set(re.findall(r'"([A-Z][A-Z0-9]*)"', table.group(1))) if table else set()


def library_text(root):
    """The library's sources with their literals joined ("a" "b" is "ab")
    and blanks collapsed, where a quoted message is looked for."""
    text = ""
    for path in glob.glob(os.path.join(root, "src/**/*.[ch]*"), recursive=True):
        text += re.sub(r'"\s+"', "", docs_reference.read(path))
    return " ".join(text.replace('\\"', '"').split())


def problems_of(root):
    text = docs_reference.read(os.path.join(root, VIGNETTE))
    functions = docs_reference.r_functions(root)
    package = set(functions) | {name.split(".loomkin")[0] for name in functions}
    run_arguments = set(functions.get("loom3a", [])) | set(functions.get("loom3b", []))
    options = card_options(root)
    parameters = model_parameters(root)
    it_options = set(docs_reference.it_options(root))
    sources = library_text(root)
    found = []
    called = set()

    def wrong(line, what):
        found.append(f"{VIGNETTE}: line {line}: {what}")

    for number, line in prose_lines(text):
        spans = CODE_SPAN.findall(line)
        words = CODE_SPAN.sub(" ", line)
        for typed in TYPED_NUMBER.findall(words):
            wrong(number, f"the number {typed} is typed in the prose: compute it with inline R (`r ...`)")
        for quoted in re.findall(r'"([^"]+)"', words):
            text = docs_reference.normalized(quoted).strip(" .")
            # Numbers and the letters that stand for them (x, n) are what a
            # run fills in; the pieces between them are the library's text.
            pieces = [p for p in re.split(r"(?:^|\s)(?:[a-z]|[-+]?\d[\d.E+-]*)(?=\s|$)", text)
                      if p.strip()]
            if len(re.findall(r"[A-Z]{2,}", text)) >= 3 and not all(
                    p.strip() in sources for p in pieces):
                wrong(number, f'"{quoted}" is no message of the library')
        for token in PARAMETER_LIKE.findall(words + " " + " ".join(spans)):
            if token not in parameters:
                wrong(number, f"{token} is no parameter of the models")
        for span in spans:
            lead = re.match(r"([a-z_][\w.]*) =", span)
            if lead and lead.group(1) not in run_arguments:
                wrong(number, f"`{lead.group(1)} =` is no argument of loom3a() or loom3b()")
            if lead and lead.group(1) == "options":
                for _, inner in calls_in(span[lead.end():]):
                    for name in top_level_names(inner):
                        if name not in options:
                            wrong(number, f"`options = list({name} = ...)` names no option of the IT card")
            card = re.match(r"(PA|IT) \(.*?\)(?: \((.*)\))?$", span)
            if card and card.group(2):
                for name in re.findall(r"([A-Z]+)=", card.group(2)):
                    if name not in it_options:
                        wrong(number, f"{name} is no option of the IT card")
            if card and card.group(1) == "PA":
                for name in re.findall(r"([A-Z][A-Z0-9]*)=", card.group(0)):
                    if name not in parameters:
                        wrong(number, f"{name} is no parameter of the models")
            if re.match(r"(FM|TX|PA|IT|CC) ", span):
                continue  # a card of the job language, not R
            for function, arguments in calls_in(span):
                called.add((number, function))
                formals = functions.get(function) or functions.get(f"{function}.loomkin_fit")
                if formals is None:
                    continue
                for name in top_level_names(arguments):
                    if name not in formals:
                        wrong(number, f"`{function}({name} = ...)`: {function}() has no argument {name}")
    in_chunks = chunk_calls(text)
    outside = {f for _, f in called} - package - in_chunks
    known = r_exists(outside)
    for number, function in sorted(called):
        if function in outside and function not in known:
            wrong(number, f"`{function}()` is no function of loomkin or R")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=here)
    args = parser.parse_args()
    found = problems_of(os.path.abspath(args.root))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
