# Runs as R users make them: data frames and job lines in, quiet by default,
# fitted-analysis objects whose methods agree with the report and with
# computations done here.

test_that("a data frame or the job's lines give the run of the files", {
  frame <- families_frame()
  in_scratch({
    from_files <- suppressWarnings(loom3a("families.job", "families.dat"))
    runs <- list(
      frame = suppressWarnings(loom3a("families.job", frame)),
      lines = suppressWarnings(loom3a(readLines("families.job"), "families.dat")),
      # Character IDs, NA for the missing index values, columns in another order
      # and one the FM card does not name.
      character_ids = suppressWarnings(loom3a(
        paste(readLines("families.job"), collapse = "\n"),
        cbind(extra = "x", transform(frame, ID = sprintf("family-%03d", ID))[, 4:1]))))
    m2ll <- function(run) vapply(run$analyses, function(a) a$fit$minus_2_ln_l, numeric(1))
    for (name in names(runs)) {
      expect_equal(m2ll(runs[[name]]), m2ll(from_files), tolerance = 1e-9, info = name)
      expect_identical(runs[[name]]$data, from_files$data, info = name)
    }
    expect_identical(list.files(), c("families.dat", "families.job"))  # nothing else written
    expect_true(file.exists(runs$frame$files$terse))
    expect_identical(sum(is.na(frame$IN)), runs$frame$data$missing_fields)
  }, fixtures = c("families.job", "families.dat"))
})

test_that("a data frame is written as a CSV file of its values, whatever the FM card's FORMAT", {
  in_scratch({
    job <- c("FM (A3,1X,F1.0,1X,F6.2) ID PO PH", "TX PH = PH * 2", "<EOF>", "<EOF>")
    frame <- data.frame(ID = c("A", "A", "BB,\"x\""), PO = c(1, 3, 3), PH = c(1.25, NA, 1e-7))
    run <- suppressWarnings(loom3a(job, frame))
    lines <- readLines(run$files$job)
    expect_identical(lines[1], "FM (CSV) ID PO PH")
    expect_identical(lines[2], "TX PH = PH * 2")
    expect_identical(readLines(run$files$data),
                     c("ID,PO,PH", "\"A\",1,1.25", "\"A\",3,", "\"BB,\"\"x\"\"\",3,1E-07"))
    expect_identical(run$data$families, 2L)
    expect_identical(run$data$rejected_blank_check, 1L)
    expect_equal(famdat()$x, c(2.5, 2e-7), tolerance = 1e-7)
    expect_error(loom3a(job, frame[, 1:2]), "data has no column PH for the FM card's PH")
    expect_error(loom3a(job, transform(frame, PO = "x")), "column PO holds text, not a number, in row 1")
    expect_error(loom3a(job, transform(frame, PH = c(1, Inf, 2))), "infinite or NaN value in row 2")
  })
})

test_that("a data frame's columns are found by name in any case, by columns =, or as read.csv names them", {
  in_scratch({
    job <- c("FM (CSV) ID PO PH IN", "<EOF>", "<EOF>", "<EOF>")
    frame <- data.frame(famid = c(1, 1), role = c(1, 2), bmi = c(20, 21), "in" = c(1, 2),
                        check.names = TRUE)
    expect_identical(names(frame)[4], "in.")
    run <- loom3a(job, frame, columns = c(ID = "famid", PO = "ROLE", PH = "bmi"))
    expect_identical(run$data$processed, 2L)
    e <- tryCatch(loom3a(job, frame), error = identity)
    expect_s3_class(e, "loomkin_data_error")
    expect_s3_class(e, "loomkin_stop")
    expect_match(conditionMessage(e), "no column ID for the FM card's ID \\(its columns: famid, role, bmi, in\\.\\)")
    expect_error(loom3a(job, frame, columns = c(XX = "famid")), "columns names XX", class = "loomkin_argument_error")
    mapped <- c("FM (CSV) ID=famid PO=role PH=bmi IN", "<EOF>", "<EOF>", "<EOF>")
    expect_identical(loom3a(mapped, frame)$data$processed, 2L)
  })
})

test_that("character IDs are families by their text, of any length, never the missing code", {
  job <- c("FM (CSV) ID PO PH", "<EOF>", "<EOF>", "<EOF>")
  n <- 1000L
  frame <- data.frame(ID = rep(sprintf("household-%06d", seq_len(n)), each = 2L),
                      PO = rep(1:2, n), PH = seq_len(2L * n) / 100)
  run <- loom3a(job, frame)
  expect_identical(run$data$families, n)
  expect_identical(run$data$processed, 2L * n)
  # "002" and "2" are two families; 999 is an ID like any other.
  two <- data.frame(ID = c("002", "002", "2", "999"), PO = c(1, 2, 1, 1), PH = 1:4)
  expect_identical(loom3a(job, two)$data$families, 3L)
  expect_identical(loom3a(job, transform(two, ID = c(2, 2, 999, 999), PO = c(1, 2, 1, 2)))$data$families,
                   2L)
})

test_that("records dropped, families apart and the missing code are R warnings naming rows", {
  job <- c("FM (CSV) ID PO PH", "<EOF>", "<EOF>", "<EOF>")
  # 50 families of two, two IDs NA (and one PH): 48 whole families, 2 halves.
  frame <- data.frame(ID = rep(1:50, each = 2), PO = rep(1:2, 50), PH = 1:100)
  frame$ID[c(7, 20)] <- NA
  frame$PH[33] <- NA
  expect_warning(run <- loom3a(job, frame),
                 "^3 rows dropped: ID, PO or PH missing \\(BLANK CHECK\\); rows with NA there: 7, 20, 33$")
  expect_identical(run$data$families, 50L)
  expect_identical(run$data$rejected_blank_check, 3L)
  whole <- data.frame(ID = rep(1:50, each = 2), PO = rep(1:2, 50), PH = 1:100)
  expect_warning(loom3a(job, whole[c(1, 3, 2, 4:100), ]),
                 "^2 rows not grouped by family: .* \\(first: row 3\\);")
  # A data file: the record as the library counted it.
  file <- tempfile(fileext = ".csv")
  utils::write.csv(whole[c(1, 3, 2, 4:100), ], file, row.names = FALSE)
  expect_warning(loom3a(job, file),
                 "^2 records not grouped by family: .* \\(first: record 3\\);")
  coded <- transform(frame, PH = replace(PH, c(4, 9), 999))
  warnings <- character()
  withCallingHandlers(loom3a(job, coded), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_true("column PH: 2 values equal to 999, the missing-value code, read as missing (rows 4, 9)" %in%
                warnings)
})

test_that("a bad record of a data frame is an error naming its row and its ID", {
  job <- c("FM (CSV) ID PO PH", "<EOF>", "<EOF>", "<EOF>")
  frame <- data.frame(ID = c("Smith-1", "Smith-1", "Jones-22", "Jones-22"), PO = c(1, 2, 2, 2),
                      PH = 1:4)
  e <- tryCatch(loom3a(job, frame), error = identity)
  expect_s3_class(e, "loomkin_data_error")
  expect_match(conditionMessage(e),
               "FAMILY Jones-22 HAS >1 FATHER OR MOTHER IN THE DATA FRAME, ROW 4 -- SEE")
  expect_false(grepl("data.csv", conditionMessage(e), fixed = TRUE))
  expect_false(grepl("ERROR IN DATA FILE: ** ERROR IN DATA FILE", conditionMessage(e), fixed = TRUE))
  expect_error(loom3a(job, "no-such-file.csv"), "does not exist", class = "loomkin_file_error")
  expect_error(loom3a("no-such-job.job", frame), "does not exist", class = "loomkin_file_error")
})

test_that("the guide's CSV job on read.csv()'s data frame gives the CLI's -2 ln L", {
  csv <- system.file("extdata", "csv", package = "loomkin")
  frame <- utils::read.csv(file.path(csv, "families.csv"))
  from_frame <- suppressWarnings(loom3a(file.path(csv, "families.job"), frame))
  m2ll <- vapply(from_frame$analyses, function(a) a$fit$minus_2_ln_l, numeric(1))
  cli <- Sys.getenv("LOOMKIN_CLI")
  if (nzchar(cli)) {
    in_scratch({
      status <- system2(cli, c("3a", file.path(csv, "families.job"), file.path(csv, "families.csv"),
                               "cli.terse", "cli.prolix"), stdout = FALSE)
      expect_identical(status, 0L)
      expect_equal(m2ll, printed_minus_2_ln_l("cli.terse"), tolerance = 1e-9, ignore_attr = TRUE)
    })
  }
  from_file <- suppressWarnings(loom3a(file.path(csv, "families.job"), file.path(csv, "families.csv")))
  expect_identical(m2ll, vapply(from_file$analyses, function(a) a$fit$minus_2_ln_l, numeric(1)))
  expect_identical(from_frame$data$families, 500L)
})

test_that("runs are quiet by default; verbose shows the console without stray values", {
  in_scratch({
    expect_identical(capture.output(run <- suppressWarnings(loom3a("families.job", "families.dat"))),
                     character())
    expect_identical(run$console, c("READING DATA FILE...", "ALMINIZING...", "WRITING OUTPUT..."))
    shown <- capture.output(suppressWarnings(loom3a("families.job", "families.dat",
                                                    verbose = TRUE)))
    expect_identical(shown, run$console)
    writeLines(sub("FM (F4.0", "FM (Q4.0", readLines("families.job"), fixed = TRUE), "fm.job")
    shown <- capture.output(expect_error(loom3a("fm.job", "families.dat", verbose = TRUE)))
    expect_length(shown, 1L)
    expect_match(shown, "^LOOM-3A: ERROR IN JOB FILE: LINE 2 OF fm.job: ")
  }, fixtures = c("families.job", "families.dat"))
})

test_that("a stopped run is an error naming the faulty cards and the reason", {
  in_scratch({
    job <- readLines("families.job")
    # The stop text quotes the faulty line; the error adds the whole card.
    it <- sub("R15=R35", "R15=R99", job, fixed = TRUE)
    e <- tryCatch(loom3a(it, "families.dat"), error = identity)
    expect_s3_class(e, "loomkin_stop")
    expect_match(conditionMessage(e), paste0(
      "^LOOM-3A: ERROR IN JOB FILE: ILLEGAL PARAMETER NAME AT COLUMN [0-9]+ OF THE CARD ",
      "\"    R12=R34, R13, R15=R99, R56\\) \\(IVERB=0\\)\" -- SEE THE TERSE REPORT .*:\n",
      "  IT \\(UPF, UIF, .*, R12=R34, R13, R15=R99, R56\\) \\(IVERB=0\\)$"))
    expect_false(e$record$complete)
    # Every faulty card of the data description, each with what the stop
    # text does not already say.
    description <- append(job, c("TX Z = PH +", "XX foo"), after = 2L)
    expect_error(loom3b(description, "families.dat"), paste0(
      "^LOOM-3B: ERROR IN JOB FILE: LINE 3 OF .*: MISSING OPERAND \\(AND 1 MORE FAULTY CARD\\)",
      " -- SEE THE TERSE REPORT .*:\n  TX Z = PH \\+: SYNTAX ERROR IN EXPRESSION\n",
      "  XX foo: <XX> CARD NOT RECOGNIZED$"))
    # A stop text that says it all is left as it is.
    writeLines(c("   1 1  10.20", "   1 5  11.40"), "position.dat")
    expect_error(loom3a(job, "position.dat"), paste0(
      "^LOOMKIN: CODING ERROR IN DATA FILE: [*][*] INVALID POSITION CODE [*][*] 5 IN DATA FILE ",
      "position.dat, RECORD 2 -- SEE THE TERSE REPORT [^\n]*$"))
  }, fixtures = c("families.job", "families.dat"))
})

test_that("the terse report supplies the card and the message a bare stop text lacks", {
  continues <- " ERROR IN CARD -- SYNTAX CHECKING CONTINUES..."
  terse <- c(" FM (F4.0,1X,I1) ID PO", " TX Z = PH +", " MISSING OPERAND",
             " ** SYNTAX ERROR IN EXPRESSION **", continues, " XX foo",
             " <XX> CARD NOT RECOGNIZED", continues)
  file <- tempfile()
  writeLines(terse, file)
  job <- c("FM (F4.0,1X,I1) ID PO", "TX Z = PH +", "XX foo", "<EOF>")
  expect_identical(loomkin:::.stop_message("LOOM-3A", "ERROR IN JOB FILE", file, job, NULL),
                   paste0("LOOM-3A: ERROR IN JOB FILE:\n",
                          "  TX Z = PH +: MISSING OPERAND; SYNTAX ERROR IN EXPRESSION\n",
                          "  XX foo: <XX> CARD NOT RECOGNIZED"))
  writeLines(c(" FM (F4.0,1X,I1) ID PO", " ** INVALID POSITION CODE **  5.",
               " ** IN DATA FILE d.txt, RECORD 2 **"), file)
  expect_identical(loomkin:::.stop_message("LOOM-3A", "LOOMKIN: CODING ERROR IN DATA FILE", file,
                                           job, NULL),
                   paste0("LOOMKIN: CODING ERROR IN DATA FILE: INVALID POSITION CODE 5.; ",
                          "IN DATA FILE d.txt, RECORD 2"))
})

test_that("a run prints one line per analysis; a fit's methods agree with its report", {
  run <- example_run()
  expect_s3_class(run, "loomkin_run")
  expect_identical(names(run$analyses)[1],
                   "1. Every parameter estimated, starting from the default estimates")
  shown <- capture.output(print(run))
  expect_length(shown, 1L + length(run$analyses))
  expect_match(shown[2], "^  1\\. Every parameter .*  3327\\.7[0-9]+   30  yes$")

  printed <- printed_minus_2_ln_l(run$files$terse)
  fit <- run$analyses[[1]]
  p <- fit$parameters
  estimated <- p$status == "estimated"
  expect_identical(coef(fit), setNames(p$estimate[estimated], p$name[estimated]))
  v <- vcov(fit)
  expect_identical(dimnames(v), list(p$name[estimated], p$name[estimated]))
  expect_identical(v, t(v))
  expect_equal(unname(diag(v)), p$standard_error[estimated]^2, tolerance = 1e-14)
  expect_true(all(eigen(v, only.values = TRUE)$values > 0))

  n <- sum(famdat()$nfv)  # the values the families hold
  families <- famdat()$nfam
  expect_identical(nobs(fit), structure(families, values = n))
  ll <- logLik(fit)
  expect_equal(-2 * as.numeric(ll), printed[1] + n * log(2 * pi), tolerance = 1e-9)
  expect_identical(attr(ll, "df"), 30L)
  expect_equal(AIC(fit), -2 * as.numeric(ll) + 2 * 30)
  # BIC's N is the number of families, the independent units.
  expect_equal(BIC(fit), -2 * as.numeric(ll) + log(families) * 30)
  ci <- confint(fit, "R13", level = 0.9, method = "wald")
  expect_equal(unname(ci[1, ]), coef(fit)[["R13"]] + c(-1, 1) * qnorm(0.95) * sqrt(v["R13", "R13"]))
  s <- summary(fit)
  expect_equal(coef(s)[, "z value"], coef(fit) / sqrt(diag(v)))
  expect_match(capture.output(print(s)), "^Converged: yes$", all = FALSE)

  table <- glance(run)
  expect_identical(table$deviance, vapply(run$analyses, function(a) a$fit$minus_2_ln_l, 1),
                   ignore_attr = TRUE)
  expect_identical(as.data.frame(fit)$estimate, p$estimate)
})

test_that("anova() tests nested analyses and refuses the others", {
  run <- example_run()
  printed <- printed_minus_2_ln_l(run$files$terse)
  fits <- run$analyses
  table <- anova(fits[[3]], fits[[1]])
  expect_s3_class(table, "anova")
  expect_identical(table$Free, c(30L, 26L))  # the fuller model first
  expect_lt(abs(table$Chisq[2] - (printed[3] - printed[1])), 1e-6)
  expect_identical(table$Df[2], 4)
  expect_equal(table$`Pr(>Chisq)`[2], pchisq(table$Chisq[2], 4, lower.tail = FALSE))
  # The chain 1 > 2 (two equalities): the run's own likelihood-ratio entry.
  expect_equal(anova(fits[[1]], fits[[2]])$Chisq[2], run$likelihood_ratio$statistic[1])
  # Analysis 3 frees R34, which analysis 2 ties to R12.
  expect_error(anova(fits[[2]], fits[[3]]), "'3\\. No assortative.*' is not nested in '2\\. ALL.*': R34 constrained")
  expect_error(anova(fits[[1]], fits[[1]]), "same number of free parameters")
  expect_error(anova(fits[[1]]), "at least two fits")
})

test_that("a fit the record marks as not converged is a warning and refused by anova()", {
  record <- jsonlite::fromJSON(fixture("not_converged.json"), simplifyVector = FALSE)
  run <- loomkin:::.run_object(record, "LOOM-3B", list(), character())
  fit <- run$analyses[[1]]
  expect_false(fit$converged)
  expect_identical(fit$optimality$max_gradient, 3.2)
  expect_warning(loomkin:::.warn_about_fits(run),
                 "^analysis 'LOOM-3B: genetic and cultural paths': the fit did not converge \\(-2 ln L could fall by about 0.5\\)$")
  expect_match(capture.output(print(summary(fit))), "^Converged: NO$", all = FALSE)
  expect_match(capture.output(print(run))[2], " NO$")
  expect_error(anova(fit, fit), "did not converge; a likelihood-ratio test needs converged fits")
})

test_that("a parameter the data hold at a bound is one warning and has no Wald interval", {
  record <- jsonlite::fromJSON(fixture("not_converged.json"), simplifyVector = FALSE)
  fit <- record$analyses[[1]]$fit
  fit$converged <- TRUE
  fit$optimality$held_at_bound <- list(list(parameter = "C", side = "lower", bound = 0),
                                       list(parameter = "VPF", side = "upper", bound = 1000))
  record$analyses[[1]]$fit <- fit
  record$analyses[[1]]$parameters[[13]]$standard_error <- 0  # J
  run <- loomkin:::.run_object(record, "LOOM-3B", list(), character())
  fit <- run$analyses[[1]]
  expect_identical(fit$optimality$held_at_bound, c("C (lower bound 0)", "VPF (upper bound 1000)"))
  expect_warning(loomkin:::.warn_about_fits(run),
                 "^analysis '.*': parameters at a bound: C \\(lower bound 0\\) VPF \\(upper bound 1000\\)$")
  expect_warning(ci <- confint(fit, c("H", "C", "J", "VPF"), method = "wald"),
                 "no Wald interval for C \\(held at a bound\\), J \\(no standard error\\), VPF \\(held at a bound\\)")
  expect_true(all(is.na(ci[c("C", "J", "VPF"), ])))
  se <- fit$parameters$standard_error[fit$parameters$name == "H"]
  expect_equal(unname(ci["H", ]), coef(fit)[["H"]] + c(-1, 1) * qnorm(0.975) * se)
  expect_identical(attr(ci, "reason")[["J"]], "no standard error")
  expect_null(attr(suppressWarnings(confint(fit, "H", method = "wald")), "reason"))
})

test_that("of the LOOM-3B constraints the fit names the active ones with their multipliers", {
  record <- jsonlite::fromJSON(fixture("not_converged.json"), simplifyVector = FALSE)
  status <- function(number, label, active, multiplier, binding)
    list(number = number, label = label, value = 0, kind = "inequality", active = active,
         multiplier = multiplier, binding = binding)
  record$analyses[[1]]$fit$optimality$constraints <-
    list(status(1, "VARIANCE OF CHILD'S PHENOTYPE", TRUE, 28.93, TRUE),
         status(2, "VARIANCE OF ADULT'S PHENOTYPE", FALSE, 0, FALSE),
         status(3, "VARIANCE OF CHILD'S ENVIRONMENT", TRUE, 0, FALSE))
  fit <- loomkin:::.run_object(record, "LOOM-3B", list(), character())$analyses[[1]]
  expect_identical(fit$optimality$active_constraints,
                   c("VARIANCE OF CHILD'S PHENOTYPE (multiplier 28.9, binding)",
                     "VARIANCE OF CHILD'S ENVIRONMENT (multiplier 0)"))
  expect_null(fit$optimality$constraints)
  expect_match(capture.output(print(summary(fit))),
               "active_constraints: VARIANCE OF CHILD'S PHENOTYPE \\(multiplier 28.9, binding\\)",
               all = FALSE)
})

test_that("fits of LOOM-3B carry their variance components and expected correlations", {
  frame <- families_frame()
  in_scratch({
    fit <- loom3b("families.job", frame)$analyses[[1]]
    expect_identical(fit$program, "LOOM-3B")
    expect_identical(fit$model_3b$variance_components$source,
                     c("genetic", "cultural", "covariance", "residual"))
    expect_identical(dim(fit$model_3b$expected_correlations), c(6L, 6L))
    # Only a combination of C and I is identified: they have no standard
    # errors, and no variances.
    se <- fit$parameters$standard_error[fit$parameters$status == "estimated"]
    expect_identical(fit$optimality$unidentified, c("C", "I"))
    expect_equal(unname(diag(vcov(fit))), se^2, tolerance = 1e-14)
    shown <- capture.output(print(summary(fit)))
    expect_true(all(c("Variance components:", "Expected correlations:") %in% shown))
  }, fixtures = "families.job")
})
