"""The commands whose output the documents show, and which part of it each
excerpt holds. tools/docs.py runs the commands and writes or checks the
excerpts between the documents' markers."""

# The commands, run in this order in one scratch directory in which build/,
# inst/, docs/ and tools/ are the repository's own; a command's standard
# output is kept under its name.
COMMANDS = [
    ("nuclear", "mkdir -p out && build/loomkin 3a inst/extdata/nuclear.job inst/extdata/nuclear.dat"
                " out/nuclear.terse out/nuclear.prolix"),
    ("families-3a", "build/loomkin 3a inst/extdata/csv/families.job inst/extdata/csv/families.csv"
                    " out/families-3a.terse out/families-3a.prolix --json out/families-3a.json"),
    ("families-3a-lr", "python3 -c 'import json; print(json.dumps(json.load(open("
                       "\"out/families-3a.json\"))[\"likelihood_ratio_tests\"][\"entries\"],"
                       " indent=1))'"),
    ("families-3b", "build/loomkin 3b inst/extdata/csv/families.job inst/extdata/csv/families.csv"
                    " out/families-3b.terse out/families-3b.prolix --json out/families-3b.json"),
    ("families-3b-lr", "python3 -c 'import json; print(json.dumps(json.load(open("
                       "\"out/families-3b.json\"))[\"likelihood_ratio_tests\"][\"entries\"],"
                       " indent=1))'"),
    ("second-simulate", "build/loomkin simulate --out out/second --families 300 --seed 7"),
    ("second-3a", "build/loomkin 3a out/second.job out/second.dat out/second.terse"
                  " out/second.prolix --json out/second.json"),
    ("hetero", "build/loomkin hetero --records out/families-3a.json out/second.json"
               " --names R12,R15,R35,R55 --analysis 1 out/hetero.txt"),
    ("pedigree", "build/loomkin 3a inst/extdata/pedigree/three_generations.job"
                 " inst/extdata/pedigree/three_generations.csv ped.out ped.plx"),
    ("usage-error", "build/loomkin 3a job.txt data.csv out.terse --jsn out.json"),
]

# An excerpt: the file (or "stdout:NAME" of a command) and the lines shown,
# from the `nth` line that matches `start` (moved `before` lines up) to the
# first line after it that matches `end` (to the end of the text without one).
EXCERPTS = {
    "families-csv-head": dict(source="inst/extdata/csv/families.csv", start="^id,", end="^F0002,"),
    "families-job": dict(source="inst/extdata/csv/families.job"),
    "nuclear-summary-2": dict(source="out/nuclear.terse", start="SUMMARY OUTPUT", nth=2,
                              end=r"^ -{20,}$", end_nth=2),
    "families-data-summary": dict(source="out/families-3a.terse", start="TOTAL INPUT RECORDS",
                                  end="NO. OF FAMILIES"),
    "families-3a-summary-1": dict(source="out/families-3a.terse", start="SUMMARY OUTPUT",
                                  end=r"^ -{20,}$", end_nth=2),
    "families-3a-lr": dict(source="stdout:families-3a-lr"),
    "families-3b-summary-1": dict(source="out/families-3b.terse", start="SUMMARY OUTPUT",
                                  end="SIBLING PHENOTYPE -VS- SELF-INDEX"),
    "families-3b-lr": dict(source="stdout:families-3b-lr"),
    "hetero-report": dict(source="out/hetero.txt", start="HETEROGENEITY CHI-2 AMONG"),
    "pedigree-csv": dict(source="inst/extdata/pedigree/three_generations.csv"),
    "pedigree-count-summary": dict(source="ped.out", start="TOTAL INPUT RECORDS",
                                   end="SMALL AND ITS LIKELIHOOD-RATIO"),
    "usage-error": dict(source="stdout:usage-error", start="^loomkin 3a: ", end="^loomkin 3a: "),
}
