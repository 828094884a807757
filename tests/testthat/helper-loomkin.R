# Shared by the tests: scratch directories holding copies of the fixtures,
# and the masking of what differs from one run to the next in a report.

fixture <- function(name) normalizePath(test_path("fixtures", name))

# Runs `code` in a fresh scratch directory into which the named fixtures are
# copied; the directory is removed afterwards.
in_scratch <- function(code, fixtures = character()) {
  dir <- tempfile("loomkin-")
  dir.create(dir)
  file.copy(vapply(fixtures, fixture, character(1)), dir)
  old <- setwd(dir)
  on.exit({ setwd(old); unlink(dir, recursive = TRUE) })
  force(code)
}

# The report with the date stamp of every page header and the CPU minutes of
# every fit replaced by placeholders. The page header's first-page flag lives
# as long as the process, so only the first report of a process starts
# without a form feed; a leading one is dropped.
masked_report <- function(file) {
  lines <- readLines(file)
  lines[1] <- sub("^\f", "", lines[1])
  lines <- sub("^(\f?)[0-9]{2}-[A-Z]{3}-[0-9]{2} [ 0-9][0-9]:[0-9]{2}:[0-9]{2}",
               "\\1DD-MON-YY HH:MM:SS", lines)
  sub("(OPTIMIZATION TOOK:) *[0-9.]+", "\\1 CPU", lines)
}

# The bundled example: 300 simulated families and three nested LOOM-3A analyses.
example_file <- function(name) system.file("extdata", name, package = "loomkin")

# The bundled example run once for the tests of the methods; its analyses 1
# and 3 are nested (3 fixes the four spouse correlations at 0).
example_run <- local({
  run <- NULL
  function() {
    if (is.null(run))
      run <<- suppressWarnings(loom3a(example_file("nuclear.job"), example_file("nuclear.dat")))
    run
  }
})

# The bundled example's data as a data frame, without the rows whose
# phenotype is missing (which a run drops with a warning).
nuclear_frame <- function() {
  frame <- read.fwf(example_file("nuclear.dat"), widths = c(6, 2, 13, 13),
                    col.names = c("ID", "PO", "PH", "IN"))
  frame[!is.na(frame$PH), ]
}

# The families fixture as a data frame, read independently of the library.
families_frame <- function() {
  read.fwf(fixture("families.dat"), widths = c(4, -1, 1, -1, 6, -1, 6),
           col.names = c("ID", "PO", "PH", "IN"))
}

# -2 LN L of each analysis as the terse report prints it.
printed_minus_2_ln_l <- function(terse) {
  as.numeric(sub(".*-2 LN L = *([-0-9.E+]+).*", "\\1",
                 grep("-2 LN L =", readLines(terse), value = TRUE, fixed = TRUE)))
}
