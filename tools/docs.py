"""Writes, or with --check compares, the program's output shown in the
documents, and checks that the guide's reference lists every option, command,
flag, R argument and message of the sources (tools/docs_reference.py) and that
the vignette's prose quotes no number by hand and names only what exists
(tools/docs_vignette.py).

    python3 tools/docs.py [--check] [--root DIR] [--build DIR]

An excerpt sits between "<!-- output: NAME -->" and "<!-- /output -->" as
one fenced block; tools/docs_excerpts.py says which command and which lines
it shows. The comparison masks what differs from run to run or between
compilers: the page headers' date stamps and the CPU minutes (as the tests'
mask_run_stamps does), the optimizer's counts of iterations, evaluations and
steps, and numbers within a relative tolerance."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_excerpts  # noqa: E402
import docs_reference  # noqa: E402
import docs_vignette  # noqa: E402

DOCUMENTS = ["README.md", "docs/guide.md", "vignettes/loomkin.Rmd"]
RELATIVE_TOLERANCE = 1e-6
MARKER = re.compile(r"(<!-- output: ([\w-]+) -->\n)(.*?)(<!-- /output -->)", re.S)

# The stamp of a page header at a line's start (after a form feed): any month,
# the hour's tens a digit or a blank; and the CPU minutes of a fit.
STAMP = re.compile(r"^(\f?)[0-9]{2}-[A-Z]{3}-[0-9]{2} [ 0-9][0-9]:[0-9]{2}:[0-9]{2}", re.M)
CPU = re.compile(r"(OPTIMIZATION TOOK:) *[0-9.]+")
# The optimizer's counts, which another compiler or libm may change.
COUNTS = [
    re.compile(r"\b(NK|NIT|NFE) = *[0-9]+"),
    re.compile(r"\bIN [0-9]+ STEPS \([0-9]+ EVALUATIONS\)"),
    re.compile(r'"(iterations|function_evaluations|evaluations|steps|outer_cycles|cpu_minutes)": '
               r"[-0-9.eE+]+"),
]
NUMBER = re.compile(r"[-+]?(?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)(?:[eEdD][-+]?[0-9]+)?")


def masked(text):
    text = STAMP.sub(r"\1DD-MON-YY HH:MM:SS", text)
    text = CPU.sub(r"\1 CPU", text)
    for count in COUNTS:
        text = count.sub(lambda m: re.sub(r"[0-9][-0-9.eE+]*", "N", m.group(0)), text)
    return text


def same_output(shown, printed):
    """True when the two texts agree once masked: the same words (blanks
    collapsed) and numbers within the relative tolerance."""
    a, b = masked(shown), masked(printed)
    words_a, words_b = NUMBER.split(a), NUMBER.split(b)
    numbers_a, numbers_b = NUMBER.findall(a), NUMBER.findall(b)
    if len(numbers_a) != len(numbers_b):
        return False
    if [" ".join(w.split()) for w in words_a] != [" ".join(w.split()) for w in words_b]:
        return False
    for x, y in zip(numbers_a, numbers_b):
        fx, fy = float(x.replace("D", "E").replace("d", "e")), float(y.replace("D", "E").replace("d", "e"))
        if abs(fx - fy) > RELATIVE_TOLERANCE * max(abs(fx), abs(fy)):
            return False
    return True


def run_commands(root, build):
    """Runs every command in a scratch directory; returns it and the outputs."""
    scratch = tempfile.mkdtemp(prefix="loomkin-docs-")
    for name in ("inst", "docs", "tools"):
        os.symlink(os.path.join(root, name), os.path.join(scratch, name))
    os.symlink(build, os.path.join(scratch, "build"))
    outputs = {}
    for name, command in docs_excerpts.COMMANDS:
        run = subprocess.run(["bash", "-c", command], cwd=scratch, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        outputs[name] = run.stdout
    return scratch, outputs


def select_lines(text, start=None, nth=1, before=0, end=None, end_nth=1):
    lines = text.rstrip("\n").split("\n")
    first = 0
    if start:
        hits = [i for i, line in enumerate(lines) if re.search(start, line)]
        if len(hits) < nth:
            return None
        first = max(hits[nth - 1] - before, 0)
    last = len(lines) - 1
    if end:
        hits = [i for i in range(hits[nth - 1] if start else 0, len(lines))
                if re.search(end, lines[i])]
        if len(hits) < end_nth:
            return None
        last = hits[end_nth - 1]
    return "\n".join(lines[first:last + 1]).rstrip() + "\n"


def excerpt_text(name, scratch, outputs):
    recipe = dict(docs_excerpts.EXCERPTS[name])
    source = recipe.pop("source")
    if source.startswith("stdout:"):
        text = outputs[source[len("stdout:"):]]
    else:
        with open(os.path.join(scratch, source), errors="replace") as f:
            text = f.read()
    return select_lines(text, **recipe)


def fenced(text):
    return "```\n" + text + "```\n"


def unfenced(block):
    body = block.strip("\n")
    if body.startswith("```"):
        body = body.split("\n", 1)[1] if "\n" in body else ""
    if body.endswith("```"):
        body = body[: -3]
    return body.rstrip() + "\n"


# Lines that only a program's output holds: a block with one of them outside
# the markers was pasted by hand.
PASTED = re.compile(r"^#> |-2 LN L =|TOTAL INPUT RECORDS|SUMMARY OUTPUT|HETEROGENEITY CHI-2 AMONG|"
                    r'"p_value":|ITERATIVE PROCESS TERMINATED', re.M)
FENCE = re.compile(r"^```[^\n]*\n(.*?)^```\n", re.M | re.S)


def pasted_outputs(document, text):
    outside = MARKER.sub("", text)
    return [f"{document}: a block of output outside the markers, not written by tools/docs.sh: "
            f"{block.group(1).splitlines()[0][:60]!r}"
            for block in FENCE.finditer(outside) if PASTED.search(block.group(1))]


def process_excerpts(root, build, check):
    scratch, outputs = run_commands(root, build)
    problems = []
    try:
        for document in DOCUMENTS:
            path = os.path.join(root, document)
            with open(path) as f:
                text = f.read()

            def replace(match):
                name = match.group(2)
                if name not in docs_excerpts.EXCERPTS:
                    problems.append(f"{document}: excerpt '{name}' has no recipe in tools/docs_excerpts.py")
                    return match.group(0)
                printed = excerpt_text(name, scratch, outputs)
                if printed is None:
                    problems.append(f"{document}: excerpt '{name}': the program no longer prints "
                                    f"the lines it shows")
                    return match.group(0)
                if same_output(unfenced(match.group(3)), printed):
                    return match.group(0)
                problems.append(f"{document}: excerpt '{name}' differs from what the program prints now")
                return match.group(1) + fenced(printed) + match.group(4)

            if not document.endswith(".Rmd"):  # knitr writes the vignette's output
                problems.extend(pasted_outputs(document, text))
            updated = MARKER.sub(replace, text)
            if not check and updated != text:
                with open(path, "w") as f:
                    f.write(updated)
    finally:
        shutil.rmtree(scratch)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="change nothing; exit 1 naming every excerpt, reference entry or vignette line that differs")
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=here, help="the repository (default: this one)")
    parser.add_argument("--build", help="the build directory of the CLI (default: ROOT/build)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    build = os.path.abspath(args.build or os.path.join(root, "build"))
    if not os.access(os.path.join(build, "loomkin"), os.X_OK):
        sys.exit(f"docs: no CLI {build}/loomkin: build it first")

    problems = process_excerpts(root, build, args.check)
    # The guide's reference and the vignette's prose are written by hand:
    # only their problems fail the write mode too.
    by_hand = docs_reference.missing_entries(root) + docs_vignette.problems_of(root)
    problems += by_hand
    for problem in problems:
        print(f"docs: {problem}", file=sys.stderr)
    if args.check and problems:
        print("docs: run tools/docs.sh to rewrite the excerpts; document what the reference lacks "
              "and correct the vignette's prose",
              file=sys.stderr)
        return 1
    # Without --check the excerpts are rewritten; only the prose can fail.
    return 1 if by_hand else 0


if __name__ == "__main__":
    sys.exit(main())
