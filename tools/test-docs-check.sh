#!/usr/bin/env bash
# Tests of tools/docs.sh --check on scratch copies of the documents and the
# sources: it passes on an unchanged copy and where only what it masks differs
# (the optimizer's counts, a number within its tolerance); it fails, naming
# the document and the excerpt or the entry, on an excerpt edited by hand, on
# output pasted outside the markers and on an IT option, a CLI flag, an R
# argument, a message or a usage error added without documentation, and on a
# message whose row does not say what it means and what to do or quotes a text
# the sources no longer print, and on the
# vignette's prose quoting a number by hand or naming a function, argument,
# option or parameter that does not exist; the write mode repairs the edited
# excerpt.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/${1:-build}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/repo"

fresh() {
  rm -rf "$copy"
  mkdir "$copy"
  cp -r README.md NAMESPACE docs vignettes tools src cli R "$copy"
  ln -s "$PWD/inst" "$copy/inst"
}
check() { python3 tools/docs.py --check --root "$copy" --build "$build" 2>"$scratch/err"; }
passes() {
  check || { echo "test-docs-check: FAILED: $1 fails the check:" >&2; cat "$scratch/err" >&2; exit 1; }
  echo "test-docs-check: ok: $1 passes"
}
fails_naming() {
  if check; then echo "test-docs-check: FAILED: $1 passes the check" >&2; exit 1; fi
  grep -qF -- "$2" "$scratch/err" ||
    { echo "test-docs-check: FAILED: $1: no \"$2\" in:" >&2; cat "$scratch/err" >&2; exit 1; }
  echo "test-docs-check: ok: $1 fails naming it"
}

fresh
passes "the unchanged copy"

sed -i 's/NIT =  40    NFE = 1643/NIT =  41    NFE = 1702/; s/3330\.205145/3330.2051450001/' "$copy/README.md"
passes "other optimizer counts and a number within the tolerance"

fresh
sed -i 's/0.50280 (=R12)/0.50290 (=R12)/' "$copy/README.md"
fails_naming "a digit of an estimate edited by hand" "README.md: excerpt 'nuclear-summary-2' differs"
python3 tools/docs.py --root "$copy" --build "$build" 2>/dev/null
passes "the excerpt written again by tools/docs.sh"

fresh
sed -i '/PROCESSED RECORDS/d' "$copy/docs/guide.md"
fails_naming "a line taken out of an excerpt" "docs/guide.md: excerpt 'families-data-summary' differs"

fresh
printf '\n```\n UK-1U =    0.0000200438    -2 LN L =    6173.126312\n```\n' >>"$copy/docs/guide.md"
fails_naming "output pasted outside the markers" "docs/guide.md: a block of output outside the markers"

fresh
sed -i 's/kOptionNames\[\] = {/&{"MAXIT", Option::h}, /' \
  "$copy/src/input/pa_it_cards.cpp"
fails_naming "an IT option added without documentation" "does not document the IT option MAXIT"

fresh
sed -i 's/^constexpr std::string_view kStartsOption = "--starts";/&\nconstexpr std::string_view kSeedOption = "--start-seed";/' \
  "$copy/cli/analysis_command.cpp"
fails_naming "a CLI flag added without documentation" "does not document the CLI flag --start-seed"

fresh
sed -i 's/^rndmiz <- function(seed/rndmiz <- function(seed, kind = "minimal"/' "$copy/R/random.R"
fails_naming "an R argument added without documentation" "does not document the argument of rndmiz() kind"

fresh
printf '\nconst char* kAddedMessage = "THE ADDED MESSAGE NOBODY DOCUMENTED";\n' >>"$copy/src/driver/job_files.cpp"
fails_naming "a message added without documentation" \
  'does not document the message "THE ADDED MESSAGE NOBODY DOCUMENTED"'
fresh
printf '\n.added_check <- function() .fail("an R error nobody documented")\n' >>"$copy/R/model_builder.R"
fails_naming "an R error added without documentation" \
  'does not document the message "an R error nobody documented"'
fresh
printf '\nconst char* kAddedMessage = "THE ADDED MESSAGE NOBODY EXPLAINED";\n' >>"$copy/src/driver/job_files.cpp"
printf '\n| `THE ADDED MESSAGE NOBODY EXPLAINED` | | |\n' >>"$copy/docs/guide.md"
fails_naming "a message listed without what it means and what to do" \
  'does not say what "THE ADDED MESSAGE NOBODY EXPLAINED" means and what to do'
fresh
sed -i 's/^| `OPTION TOL MUST NOT BE NEGATIVE` | .*$/| `OPTION TOL MUST NOT BE NEGATIVE` | `TOL` is below 0 | |/' "$copy/docs/guide.md"
fails_naming "a message whose remedy was taken out" \
  'does not say what "OPTION TOL MUST NOT BE NEGATIVE" means and what to do'
fresh
sed -i 's/"\*\* MORE THAN ONE \\"FM\\" CARD IN JOB FILE \*\*"/"** TWO \\"FM\\" CARDS IN JOB FILE **"/' "$copy/src/input/job_reader.cpp"
printf '\n| `TWO "FM" CARDS IN JOB FILE` | two FM cards | keep one |\n' >>"$copy/docs/guide.md"
fails_naming "a row of a message the sources no longer print" \
  'quotes "MORE THAN ONE "FM" CARD IN JOB FILE", which the sources no longer print'
fresh
printf '\nvoid refuse(std::string& problem) { problem = "--json given three times"; }\n' >>"$copy/cli/analysis_command.cpp"
fails_naming "a usage error added without documentation" \
  'does not document the message "--json given three times"'
fresh
printf '\nThe second stage lowers -2 ln L by `r 0.25 + 0.06`.\n' >>"$copy/vignettes/loomkin.Rmd"
passes "a number of the vignette's prose computed by inline R"
for case in \
  'The second stage lowers -2 ln L by 0.31.|the number 0.31 is typed in the prose' \
  'Use `confint(fit, methd = "wald")`.|confint() has no argument methd' \
  'Set `options = list(tolerance = 1e-6)`.|`options = list(tolerance = ...)` names no option' \
  'Then `fit_everything()` refits.|`fit_everything()` is no function of loomkin or R' \
  'The card `IT (H, C) (NSTARTS=5)` starts often.|NSTARTS is no option of the IT card' \
  'R12 and R77 are correlations.|R77 is no parameter of the models' \
  'The report says "THE FIT HAS CONVERGED NICELY".|"THE FIT HAS CONVERGED NICELY" is no message of the library'; do
  fresh
  printf '\n%s\n' "${case%%|*}" >>"$copy/vignettes/loomkin.Rmd"
  fails_naming "the vignette's prose: ${case%%|*}" "${case#*|}"
done
echo "test-docs-check: every case passed"
