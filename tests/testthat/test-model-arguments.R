# Analyses described by arguments instead of a job: the cards written from
# them, the same fits as the job file's, update(), and the arguments refused.

spouse_correlations <- c(R13 = 0, R14 = 0, R23 = 0, R24 = 0)
default_free_3b <- c("H", "C", "P", "FF", "FM", "B", "I", "UPF", "UIF", "UPM", "UIM", "UPC",
                     "UIC", "VPF", "VIF", "VPM", "VIM", "VPC", "VIC")

expect_same_fits <- function(run, reference) {
  expect_identical(length(run$analyses), length(reference$analyses))
  for (i in seq_along(run$analyses)) {
    a <- run$analyses[[i]]
    b <- reference$analyses[[i]]
    expect_equal(a$fit$minus_2_ln_l, b$fit$minus_2_ln_l, tolerance = 1e-9, info = a$name)
    expect_identical(a$parameters$status, b$parameters$status, info = a$name)
    expect_equal(a$parameters$estimate, b$parameters$estimate, tolerance = 1e-9, info = a$name)
  }
}

test_that("analyses by arguments are the job file's analyses", {
  families <- nuclear_frame()
  run <- loom3a(families, analyses = list(
    full = list(), all = list(all = TRUE), "no assortative mating" = list(fixed = spouse_correlations)))
  reference <- suppressWarnings(loom3a(example_file("nuclear.job"), example_file("nuclear.dat")))
  expect_same_fits(run, reference)
  expect_identical(names(run$analyses), c("full", "all", "no assortative mating"))
  # The job it wrote reruns the same analyses, and a single analysis is the
  # job's first.
  expect_same_fits(loom3a(families, job = job_text(run)), run)
  expect_same_fits(loom3a(families), list(analyses = reference$analyses[1]))
})

test_that("LOOM-3B by default estimates H C P FF FM B I with the means and variances", {
  frame <- families_frame()
  in_scratch({
    job <- c(readLines("families.job")[1:3], "<EOF>", "PA ()",
             "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)", "<EOF>")
    by_arguments <- suppressWarnings(loom3b(frame))
    expect_same_fits(by_arguments, suppressWarnings(loom3b(job, frame)))
    p <- by_arguments$analyses[[1]]$parameters
    expect_setequal(p$name[p$status != "fixed"], default_free_3b)
    expect_equal(p$estimate[match(c("Y", "Z", "V", "W", "M", "U", "J"), p$name)],
                 c(1, 1, 1, 1, 0, 0, 0))
  }, fixtures = c("families.job"))
})

test_that("the cards say what the arguments say", {
  families <- nuclear_frame()
  run <- loom3a(families, free = c("UPF", "VPF", "R12", "R34", "R13"),
                equal = list(c("R34", "R12")), fixed = c(R15 = 0.25), start = c(R13 = 0.1),
                options = list(tol = 1e-6, iverb = 0), name = "a few",
                transform = "PH = PH * 2")
  job <- unclass(job_text(run))
  expect_identical(job, c("CC  Families read from a data frame", "FM (CSV) ID PO PH IN",
                          "TX PH = PH * 2", "<EOF>", "CC  a few", "PA (R13=0.1,R15=0.25)",
                          "IT (UPF,VPF,R13,R34=R12)(TOL=0.000001,IVERB=0)", "<EOF>", "<EOF>"))
  p <- run$analyses[[1]]$parameters
  status <- stats::setNames(p$status, p$name)
  expect_identical(unname(status[c("UPF", "VPF", "R13", "R34", "R12", "R15", "UIF")]),
                   c("estimated", "estimated", "estimated", "estimated", "equal", "fixed",
                     "fixed"))
  expect_identical(p$start[p$name == "R13"], 0.1)
  expect_identical(p$estimate[p$name == "R15"], 0.25)
  expect_equal(run$analyses[[1]]$options$tol, 1e-6)
  expect_equal(run$family_summary$mean[["PF"]], 2 * mean(families$PH[families$PO == 1], na.rm = TRUE),
               tolerance = 1e-6)
  # Long lists are continued after a comma within 80 columns; a value keeps
  # its digits.
  lines <- .card_lines("PA (", sprintf("R%02d=%s", 1:30, .card_number(1 / 3)), ")")
  expect_true(all(nchar(lines) <= 80L))
  expect_identical(as.numeric(.card_number(1 / 3)), 1 / 3)
  expect_identical(.card_number(-1.5e-7), "-0.00000015")
})

test_that("arguments that cannot be cards are refused before the run", {
  families <- nuclear_frame()
  cases <- list(
    list(args = list(fixed = c(R99 = 0)), error = "R99 is no parameter of model 3A"),
    list(args = list(fixed = c(0.5)), error = "named vector"),
    list(args = list(fixed = c(R13 = 0), equal = list(c("R13", "R14"))),
         error = "R13 cannot be both fixed and in an equality"),
    list(args = list(equal = list(c("R13", "R14"), c("R14", "R15"))),
         error = "equal names R14 in more than one place"),
    list(args = list(all = TRUE, fixed = c(R13 = 0)), error = "cannot be combined"),
    list(args = list(options = list(tool = 1)), error = "unknown option tool"),
    list(args = list(job = example_file("nuclear.job"), fixed = c(R13 = 0)),
         error = "either as a job"),
    list(args = list(analyses = list(list(fixd = 1))), error = "not by fixd"))
  for (case in cases)
    expect_error(do.call(loom3a, c(list(families), case$args)), case$error, info = case$error)
  expect_error(loom3b(families, all = TRUE), "for LOOM-3A analyses only")
  expect_error(loom3a(example_file("nuclear.dat")), "not a CSV file whose header names ID")
  expect_error(loom3a(), "data is missing")
})

test_that("a CSV file with a header needs no job", {
  csv <- file.path(example_file("csv"), "families.csv")
  run <- suppressWarnings(loom3a(csv, fixed = spouse_correlations))
  reference <- suppressWarnings(loom3a(file.path(example_file("csv"), "families.job"), csv))
  expect_equal(run$analyses[[1]]$fit$minus_2_ln_l, reference$analyses[[2]]$fit$minus_2_ln_l,
               tolerance = 1e-9)
})

test_that("update() of a LOOM-3B fit refits with the change as a fresh fit does", {
  frame <- families_frame()
  fit <- suppressWarnings(loom3b(frame))$analyses[[1]]
  updated <- suppressWarnings(update(fit, equal = list(c("FF", "FM"))))
  fresh <- suppressWarnings(loom3b(frame, equal = list(c("FF", "FM"))))$analyses[[1]]
  expect_identical(updated$program, "LOOM-3B")
  expect_identical(updated$parameters$status, fresh$parameters$status)
  expect_equal(updated$fit$minus_2_ln_l, fresh$fit$minus_2_ln_l, tolerance = 1e-7)
  expect_equal(coef(updated), coef(fresh), tolerance = 1e-3)
  expect_identical(updated$parameters$equal_to[updated$parameters$name == "FM"], "FF")
})

test_that("update() refits with the change as a fresh fit does", {
  families <- nuclear_frame()
  fit <- loom3a(families)$analyses[[1]]
  for (change in list(list(fixed = c(R13 = 0)), list(equal = list(c("R34", "R12"))))) {
    updated <- do.call(update, c(list(fit), change))
    fresh <- do.call(loom3a, c(list(families), change))$analyses[[1]]
    expect_equal(updated$fit$minus_2_ln_l, fresh$fit$minus_2_ln_l, tolerance = 1e-8)
    expect_identical(updated$parameters$status, fresh$parameters$status)
    expect_equal(coef(updated), coef(fresh), tolerance = 1e-4)
    # The warm start: every parameter starts at the fit's estimate.
    free <- updated$parameters$status == "estimated"
    expect_equal(updated$parameters$start[free], fit$parameters$estimate[free])
  }
  # A change on a change, and back: freeing R13 again gives the first fit.
  restricted <- update(fit, fixed = c(R13 = 0, R14 = 0))
  expect_identical(restricted$parameters$estimate[restricted$parameters$name == "R14"], 0)
  again <- update(restricted, free = c("R13", "R14"))
  expect_equal(again$fit$minus_2_ln_l, fit$fit$minus_2_ln_l, tolerance = 1e-8)
  # A fit of a job file refits with the job's data description and options.
  from_job <- suppressWarnings(loom3a(example_file("nuclear.job"),
                                      example_file("nuclear.dat")))$analyses[[2]]
  updated <- suppressWarnings(update(from_job, fixed = "R13"))
  expect_identical(unclass(job_text(updated))[1:4], readLines(example_file("nuclear.job"))[1:4])
  expect_identical(updated$parameters$status[updated$parameters$name == "R13"], "fixed")
  expect_error(update(fit, fixed = c(R34 = 0), equal = NULL) |> update(fixed = "R12") |>
                 update(equal = list(c("R12", "R99"))), "R99 is no parameter")
  expect_error(update(fit, tol = 1), "does not change tol")
  expect_error(update(update(fit, equal = list(c("R34", "R12"))), fixed = c(R34 = 0)),
               "R34 is estimated with R12 equal to it")
})
