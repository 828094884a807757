# The accessors of the shared data areas, read after a job on a fixture whose
# families are assembled here independently from the data file.

# Rounds to the nearest single-precision value, as the family data area
# stores values.
to_single <- function(v) readBin(writeBin(v, raw(), size = 4), "double", size = 4, n = length(v))

# The families of a data file with the FM format (F4.0,1X,I1,1X,F6.2,1X,F6.2):
# per family the father's and mother's phenotype and index, then the
# children's phenotypes (those with an index first, each group in record
# order) and their indices.
expected_families <- function(file) {
  records <- read.fwf(file, widths = c(4, -1, 1, -1, 6, -1, 6), col.names = c("id", "po", "ph", "in_"))
  families <- split(records, factor(records$id, levels = unique(records$id)))
  nfv <- matrix(0L, 6, length(families), dimnames = list(c("PF", "IF", "PM", "IM", "PC", "IC"), NULL))
  x <- numeric()
  for (f in seq_along(families)) {
    fam <- families[[f]]
    father <- fam[fam$po == 1, ]
    mother <- fam[fam$po == 2, ]
    children <- fam[fam$po == 3, ]
    indexed <- !is.na(children$in_)
    values <- list(father$ph, father$in_[!is.na(father$in_)], mother$ph,
                   mother$in_[!is.na(mother$in_)],
                   c(children$ph[indexed], children$ph[!indexed]), children$in_[indexed])
    nfv[, f] <- lengths(values)
    x <- c(x, unlist(values))
  }
  list(nfam = length(families), nfv = nfv, x = to_single(x))
}

test_that("famdat() returns the families of the latest job", {
  in_scratch({
    loom3a("families.job", "families.dat", "t.terse", "t.prolix")
    expected <- expected_families("families.dat")
    expect_identical(expected$nfam, 30L)
    expect_identical(famdat(), c(expected, list(held = TRUE, job_nfam = 30L)))
  }, fixtures = c("families.job", "families.dat"))
})

test_that("a job of more families than the area holds is read whole, and famdat() says so", {
  in_scratch({
    families <- 6000L
    writeLines(c("FM (F6.0,1X,I1,1X,F6.2) ID PO PH", "<EOF>", "<EOF>"), "large.job")
    # From 1001 on: an ID of 999 would be the missing code.
    ids <- rep(1000L + seq_len(families), each = 3L)
    writeLines(sprintf("%6d %1d %6.2f", ids, rep(1:3, families), 10 + (ids %% 7) / 4), "large.dat")
    run <- loom3a("large.job", "large.dat", "large.terse", "large.prolix")
    expect_identical(run$data$families, families)
    expect_identical(run$data$values, 3L * families)
    expect_warning(area <- famdat(), "the latest job's 6000 families \\(18000 values\\)")
    expect_identical(area$nfam, 0L)
    expect_false(area$held)
    expect_identical(area$job_nfam, families)
    # A job that fits holds the area again.
    loom3a("families.job", "families.dat", "t.terse", "t.prolix")
    expect_no_warning(area <- famdat())
    expect_true(area$held)
    expect_identical(area$nfam, 30L)
  }, fixtures = c("families.job", "families.dat"))
})

test_that("field() and tx() return the variable table and the compiled statements", {
  in_scratch({
    job <- readLines("families.job")
    writeLines(append(job, "TX Z = PH + 1.5", after = 2L), "tx.job")
    loom3a("tx.job", "families.dat", "t.terse", "t.prolix")
    table <- field()
    expect_identical(table$nvar, 4L)
    expect_identical(table$infmt, "(A4  ,1X,A1,1X,A6  ,1X,A6  )")
    expect_identical(table$slots$vname[1:6], c("ID", "PO", "PH", "IN", "Z", ""))
    expect_identical(table$slots$ftype[1:6], c(2L, 3L, 2L, 2L, 2L, 0L))
    expect_identical(table$slots$ffmt[1:5], c("(F4.0)", "(F1.0)", "(F6.2)", "(F6.2)", NA))
    # The last record of the data file, and Z computed from it.
    expect_identical(table$slots$value[1:5], c(30, 3, 10.94, 25.60, 10.94 + 1.5))
    expect_identical(tx()$constants, 1.5)

    initfm()
    expect_identical(field()$nvar, 0L)
    expect_identical(field()$slots$ftype, rep(0L, 20))
  }, fixtures = c("families.job", "families.dat"))
})

# The upper triangle of a correlation table of a report, as cordat holds it:
# the printed row of variable i lists cordat(1..i, i).
printed_correlations <- function(terse, heading) {
  first <- grep(heading, terse, fixed = TRUE)[1] + 4L
  rows <- strsplit(trimws(terse[seq(first, by = 2L, length.out = 6L)]), " +")
  printed <- matrix(NA_real_, 6, 6)
  for (i in 1:6) printed[seq_len(i), i] <- as.numeric(rows[[i]][-1])
  printed
}

test_that("cordat() holds the approximate correlations the family summary prints", {
  in_scratch({
    # A job without analyses leaves the summary's correlations in place.
    writeLines(c(readLines("families.job")[1:3], "<EOF>", "<EOF>"), "summary.job")
    loom3a("summary.job", "families.dat", "t.terse", "t.prolix")
    printed <- printed_correlations(readLines("t.terse"), "APPROXIMATE CORRELATIONS")
    r <- cordat()
    expect_identical(dimnames(r), list(c("PF", "IF", "PM", "IM", "PC", "IC"),
                                       c("PF", "IF", "PM", "IM", "PC", "IC")))
    upper <- upper.tri(printed, diag = TRUE)
    expect_equal(unname(r)[upper], printed[upper], tolerance = 1e-4)
    expect_identical(posdef(), 0L)
  }, fixtures = c("families.job", "families.dat"))
})

test_that("after a LOOM-3B fit parms() and cordat() hold the reported estimates", {
  in_scratch({
    loom3b("families.job", "families.dat", "t.terse", "t.prolix")
    terse <- readLines("t.terse")
    paths <- grep("^ PARAMETER: +H ", terse)
    estimates <- as.numeric(strsplit(trimws(sub("ESTIMATES:", "", terse[paths + 1L])), " +")[[1]])
    p <- parms()
    expect_equal(unname(p[c("H", "C", "Y", "Z", "M", "U", "P")]), estimates, tolerance = 1e-4)
    expect_identical(unname(p[c("ONE", "SCALE1", "SCALE2", "SCALE3", "SCALE4")]), c(1, 0, 1, 1, 0))
    expect_equal(unname(p["HA"]), unname(p["Z"] * p["H"]))
    expect_equal(unname(p["KC"]), unname(p["CA"] + p["HA"] * p["R"]))

    printed <- printed_correlations(terse, "CORRELATION ESTIMATES")
    upper <- upper.tri(printed, diag = TRUE)
    expect_equal(unname(cordat())[upper], printed[upper], tolerance = 1e-4)
  }, fixtures = c("families.job", "families.dat"))
})
