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
