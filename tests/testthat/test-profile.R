# Profile-likelihood intervals from R: confint() gives them by default, from
# the run's record when the run asked for them and by running the job again
# otherwise; the Wald intervals stay as they were.

example <- system.file("extdata", package = "loomkin")
job <- file.path(example, "nuclear.job")
data <- file.path(example, "nuclear.dat")

test_that("confint() gives profile intervals by default, the same as the run's own", {
  plain <- suppressWarnings(loom3a(job, data))$analyses[[1]]
  asked <- suppressWarnings(loom3a(job, data, profile = c("VPF", "R13")))$analyses[[1]]
  expect_equal(asked$profile$parameter, c("VPF", "R13"))
  expect_equal(asked$profile$lower_status, c("ok", "ok"))
  from_rerun <- confint(plain, c("R13", "VPF"))
  from_record <- confint(asked, c("R13", "VPF"))
  expect_identical(unclass(from_rerun)[, ], unclass(from_record)[, ])
  expect_identical(dimnames(from_rerun), list(c("R13", "VPF"), c("2.5 %", "97.5 %")))
  expect_identical(confint(plain, "R13", method = "profile")[, ], from_rerun["R13", ])
  # A variance's profile interval lies to the right of its Wald interval.
  wald <- confint(plain, "VPF", method = "wald")
  expect_gt(from_rerun["VPF", 1], wald[1, 1])
  expect_gt(from_rerun["VPF", 2], wald[1, 2])
  # Each bound of R13 at -2 ln L = optimum + 3.841: its Wald interval is
  # close, but not the same.
  expect_lt(max(abs(from_rerun["R13", ] - confint(plain, "R13", method = "wald")[1, ])), 0.005)
})

test_that("the level reaches the search and the record, and a bad one is refused", {
  fit <- suppressWarnings(loom3a(job, data))$analyses[[1]]
  narrow <- confint(fit, "UPF", level = 0.5)
  wide <- confint(fit, "UPF", level = 0.99)
  expect_identical(colnames(narrow), c("25 %", "75 %"))
  expect_lt(diff(narrow[1, ]), diff(wide[1, ]))
  expect_error(confint(fit, "UPF", level = 1), "level")
  expect_error(loom3a(job, data, profile = "R13,"), "profile")
  expect_error(loom3a(job, data, profile = "XYZ"), "XYZ")
})

test_that("the Wald method is the estimate plus or minus z standard errors", {
  fit <- suppressWarnings(loom3a(job, data))$analyses[[1]]
  se <- sqrt(diag(vcov(fit)))["R12"]
  expect_equal(confint(fit, "R12", method = "wald")[1, ],
               coef(fit)[["R12"]] + c(-1, 1) * stats::qnorm(0.975) * se[[1]],
               ignore_attr = TRUE)
})

test_that("confint() takes derived quantities in the words of --profile", {
  fit <- suppressWarnings(loom3a(job, data))$analyses[[2]]
  asked <- suppressWarnings(loom3a(job, data, profile = "R13-R15"))$analyses[[2]]
  both <- confint(fit, c("R13-R15", " r13 - r23 ", "UPF"))
  expect_identical(rownames(both), c("R13-R15", " r13 - r23 ", "UPF"))
  expect_identical(unname(both["R13-R15", ]), c(asked$profile$lower, asked$profile$upper))
  expect_identical(unname(attr(both, "status")["R13-R15", ]), c("ok", "ok"))
  expect_identical(confint(asked, "R13-R15")[, ], both["R13-R15", ])
  # The contrast's interval holds its estimate; R23 moves with R14, to which
  # the card equates it.
  estimates <- stats::setNames(fit$parameters$estimate, fit$parameters$name)
  expect_lt(both[" r13 - r23 ", 1], estimates[["R13"]] - estimates[["R23"]])
  expect_gt(both[" r13 - r23 ", 2], estimates[["R13"]] - estimates[["R23"]])
  v <- vcov(fit)
  wald <- confint(fit, c("R13-R15", "R13-R23", "R13+R24"), method = "wald")
  se <- sqrt(c(v["R13", "R13"] + v["R15", "R15"] - 2 * v["R13", "R15"],
               v["R13", "R13"] + v["R14", "R14"] - 2 * v["R13", "R14"],
               v["R13", "R13"] + v["R24", "R24"] + 2 * v["R13", "R24"]))
  centre <- c(estimates[["R13"]] - estimates[["R15"]], estimates[["R13"]] - estimates[["R23"]],
              estimates[["R13"]] + estimates[["R24"]])
  expect_equal(unname(wald[, 2] - wald[, 1]), 2 * stats::qnorm(0.975) * se)
  expect_equal(unname(rowMeans(wald)), centre)
  expect_error(confint(fit, c("R13-XYZ", "GENETIC_CHILD")),
               "neither parameters nor derived quantities of analysis .*: R13-XYZ GENETIC_CHILD")
})

test_that("confint() gives a LOOM-3B variance component's profile and Wald intervals", {
  in_scratch({
    fit <- suppressWarnings(loom3b("families.job", "families.dat"))$analyses[[1]]
    profile <- confint(fit, "genetic_child")
    expect_identical(unname(attr(profile, "status")[1, ]), c("ok", "ok"))
    components <- fit$model_3b$variance_components
    genetic <- components[components$source == "genetic", ]
    expect_lt(profile[1, 1], genetic$children)
    expect_gt(profile[1, 2], genetic$children)
    # A squared path's component is at least 0: the profile interval stays
    # there, the Wald interval from the table's standard error does not.
    expect_gte(profile[1, 1], 0)
    wald <- confint(fit, "GENETIC_ADULT", method = "wald")
    expect_equal(unname(wald[1, ]), genetic$adults + c(-1, 1) * stats::qnorm(0.975) *
                   genetic$adults_se)
    expect_lt(wald[1, 1], 0)
    expect_warning(none <- confint(fit, "CULTURAL_CHILD", method = "wald"), "no standard error")
    expect_true(all(is.na(none)))
  }, fixtures = c("families.job", "families.dat"))
})
