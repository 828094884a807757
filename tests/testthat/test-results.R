# The results loom3a() and loom3b() return: data frames built from the run's
# JSON document, checked against the document read independently.

# The families fixture with a second LOOM-3A analysis nested in the first:
# its cards again, with the spouse correlation R13 fixed at 0.
write_two_analyses <- function() {
  job <- readLines("families.job")
  ends <- which(job == "<EOF>")
  first <- job[(ends[1] + 2):(ends[2] - 1)]  # the PA and IT cards, after the CC card
  second <- sub("VIC=0.4)", "VIC=0.4, R13=0)", sub(" R13,", "", first, fixed = TRUE),
                fixed = TRUE)
  writeLines(c(job[seq_len(ends[2] - 1)], "CC  No spouse correlation", second,
               job[ends[2]:length(job)]), "two.job")
}

na_if_null <- function(x) if (is.null(x)) NA else x

expect_frame_matches <- function(frame, objects, columns) {
  expect_identical(nrow(frame), length(objects))
  for (column in columns) {
    actual <- frame[[column]]
    as_type <- if (is.numeric(actual)) as.numeric else as.character
    expected <- vapply(objects, function(o) as_type(na_if_null(o[[column]])), as_type(NA))
    expect_identical(as_type(actual), expected, info = column)
  }
}

test_that("a fit that ends where family matrices are not positive definite is a warning", {
  in_scratch({
    write_two_analyses()
    # The second analysis fitted by the optimizer alone ends there.
    job <- readLines("two.job")
    second <- which(job == "CC  No spouse correlation")
    it <- second + which(grepl("(IVERB=0)", job[-seq_len(second)], fixed = TRUE))[1]
    job[it] <- sub("(IVERB=0)", "(IVERB=0, POLISH=0)", job[it], fixed = TRUE)
    writeLines(job, "two.job")
    expect_warning(loom3a("two.job", "families.dat", "t.out", "p.out"),
                   "'No spouse correlation': 30 families had a covariance matrix that is not positive definite")
  }, fixtures = c("families.job", "families.dat"))
})

test_that("values of a data file equal to the missing-value code are a warning and in the record", {
  in_scratch({
    records <- readLines("families.dat")
    substr(records[c(2, 5)], 8, 13) <- "999.00"  # two phenotypes (F6.2)
    writeLines(records, "coded.dat")
    expect_warning(run <- loom3a("families.job", "coded.dat"),
                   "^2 values of the data equal to 999, the missing-value code, read as missing")
    expect_identical(run$data$values_equal_to_missing_code, 2L)
    expect_true(any(grepl("EQUAL TO 999     =      2", readLines(run$files$terse), fixed = TRUE)))
  }, fixtures = c("families.job", "families.dat"))
})

test_that("polish = FALSE fits with the seed's optimizer alone", {
  in_scratch({
    write_two_analyses()
    polished <- loom3a("two.job", "families.dat", "polished.terse")
    # The seed's fit of the second analysis ends where family matrices are
    # not positive definite (the test above), a warning.
    seed <- suppressWarnings(loom3a("two.job", "families.dat", "seed.terse", polish = FALSE))
    polished_lines <- sum(grepl(" POLISHED: -2 LN L FELL BY", readLines("polished.terse"),
                                fixed = TRUE))
    expect_identical(polished_lines, 2L)
    expect_false(any(grepl("POLISHED:", readLines("seed.terse"), fixed = TRUE)))
    for (i in 1:2) {
      expect_true(polished$analyses[[i]]$polish$on)
      expect_false(seed$analyses[[i]]$polish$on)
    }
    expect_gte(seed$analyses[[1]]$fit$minus_2_ln_l,
               polished$analyses[[1]]$fit$minus_2_ln_l - 1e-9)
  }, fixtures = c("families.job", "families.dat"))
})

test_that("starts = k fits every analysis from k starts, the same ones each run", {
  in_scratch({
    write_two_analyses()
    runs <- lapply(1:2, function(i) loom3a("two.job", "families.dat", json = "run.json",
                                           starts = 3))
    doc <- jsonlite::fromJSON("run.json", simplifyVector = FALSE)
    for (i in 1:2) {
      s <- runs[[1]]$analyses[[i]]$starts
      expect_identical(s$count, 3L)
      expect_identical(s$count, doc$analyses[[i]]$starts$count)
      expect_identical(sum(s$optima$starts), 3L)
      # The best optimum is the one reported, and the same on every run.
      expect_equal(s$optima$minus_2_ln_l[1], runs[[1]]$analyses[[i]]$fit$minus_2_ln_l,
                   tolerance = 1e-9)
      expect_identical(runs[[2]]$analyses[[i]]$starts, s)
    }
  }, fixtures = c("families.job", "families.dat"))
})

test_that("the data frames of a LOOM-3A job match its JSON document", {
  in_scratch({
    write_two_analyses()
    # Polished fits: every family's matrix is positive definite at the end.
    expect_invisible(run <- loom3a("two.job", "families.dat", "t.out", "p.out",
                                   json = "run.json"))
    expect_identical(unname(vapply(run$analyses, function(a) a$fit$non_positive_definite,
                                   integer(1))), c(0L, 0L))
    doc <- jsonlite::fromJSON("run.json", simplifyVector = FALSE)
    expect_true(run$complete)
    expect_identical(length(run$analyses), 2L)
    for (i in 1:2) {
      a <- run$analyses[[i]]
      d <- doc$analyses[[i]]
      expect_identical(a$number, i)
      expect_identical(a$cards, unlist(d$cards))
      expect_frame_matches(a$parameters, d$parameters,
                           c("name", "status", "equal_to", "start", "estimate", "u_score",
                             "standard_error", "effective_sample_size", "se_robust"))
      # The covariance matrix, the polish and the verdict are held beside the fit table.
      expect_frame_matches(a$fit, list(d$fit),
                           setdiff(names(d$fit),
                                   c("vcov", "vcov_robust", "converged", "optimality", "polish")))
      expect_frame_matches(a$polish, list(d$fit$polish), names(d$fit$polish))
      expect_true(a$polish$on)
      expect_lte(a$polish$fx_after, a$polish$fx_before)
      expect_identical(a$not_fitted, NA_character_)
    }
    # The report's -2 LN L of each analysis.
    terse <- readLines("t.out")
    printed <- as.numeric(sub(".*-2 LN L = *([-0-9.E+]+).*", "\\1",
                              grep("-2 LN L =", terse, value = TRUE, fixed = TRUE)))
    expect_equal(unname(vapply(run$analyses, function(a) a$fit$minus_2_ln_l, numeric(1))), printed,
                 tolerance = 1e-9)
    # R13 is fixed in the second analysis.
    lr <- run$likelihood_ratio
    expect_frame_matches(lr, doc$likelihood_ratio_tests$entries,
                         c("analysis", "previous", "delta_minus_2_ln_l", "delta_free_parameters",
                           "restricted", "statistic", "df", "p_value"))
    expect_identical(lr$df, 1L)
    expect_lt(abs(lr$statistic - (printed[2] - printed[1])), 1e-6)
    expect_equal(lr$p_value, pchisq(lr$statistic, 1, lower.tail = FALSE), tolerance = 1e-12)
    r13 <- run$analyses[[1]]$parameters
    expect_identical(r13$status[r13$name == "R34"], "equal")
    expect_identical(r13$equal_to[r13$name == "R34"], "R12")
    expect_identical(run$data$families, doc$data$families)
    expect_equal(unname(run$family_summary$correlations),
                 matrix(unlist(doc$family_summary$correlations), 6, 6, byrow = TRUE),
                 tolerance = 0)
  }, fixtures = c("families.job", "families.dat"))
})

test_that("a LOOM-3B job returns its page of components and constraints", {
  in_scratch({
    records_before <- list.files(tempdir(), "^loomkin-record-")
    run <- loom3b("families.job", "families.dat", "t.out", "p.out")
    expect_identical(list.files(tempdir(), "^loomkin-record-"), records_before)  # removed
    m <- run$analyses[[1]]$model_3b
    expect_identical(dim(m$expected_correlations), c(6L, 6L))
    expect_identical(rownames(m$expected_correlations), c("PF", "IF", "PM", "IM", "PC", "IC"))
    expect_equal(unname(diag(m$expected_correlations))[1:4], rep(1, 4))
    expect_equal(sum(m$variance_components$children), 1, tolerance = 1e-12)
    expect_identical(nrow(m$constraints), 10L)
    expect_identical(nrow(run$likelihood_ratio), 0L)
  }, fixtures = c("families.job", "families.dat"))
})

test_that("a stopped run keeps its incomplete document when asked to", {
  in_scratch({
    writeLines(c("FM (F4.0,1X,I1,1X,F6.2,1X,F6.2) ID PO PH IN", "<EOF>", "PA (UPF=)", "IT (UPF)",
                 "<EOF>"), "bad.job")
    expect_error(loom3a("bad.job", "families.dat", "t.out", json = "run.json"), "ERROR IN JOB FILE")
    doc <- jsonlite::fromJSON("run.json", simplifyVector = FALSE)
    expect_false(doc$complete)
    expect_identical(doc$stop$reason, paste0("ERROR IN JOB FILE: NUMERIC VALUE EXPECTED AFTER \"=\" ",
                                             "AT COLUMN 9 OF THE CARD \"PA (UPF=)\" -- SEE THE TERSE REPORT t.out"))
    expect_identical(unlist(doc$analyses[[1]]$cards), "PA (UPF=)")
    expect_error(loom3a("bad.job", "families.dat", "t.out", json = "t.out"), "RECORD")
  }, fixtures = "families.dat")
})
