# The model generics, tidy() and glance() against the run's record, and the
# interrupt of a long run.

record_parameters <- function(record_analysis) {
  p <- record_analysis$parameters
  stats::setNames(vapply(p, function(x) x$estimate, numeric(1)),
                  vapply(p, function(x) x$name, character(1)))
}

test_that("fitted, residuals, deviance, nobs and BIC are the record's numbers", {
  run <- example_run()
  fit <- run$analyses[[1]]
  record <- run$record
  e <- record_parameters(record$analyses[[1]])
  f <- fitted(fit)
  expect_identical(unname(f$means), unname(e[c("UPF", "UIF", "UPM", "UIM", "UPC", "UIC")]))
  expect_identical(unname(f$variances), unname(e[c("VPF", "VIF", "VPM", "VIM", "VPC", "VIC")]))
  r <- f$correlations
  expect_true(isSymmetric(r))
  expect_identical(unname(diag(r)), rep(1, 6))
  expect_identical(c(r["PF", "IF"], r["PM", "IC"], r["IF", "PM"], r["PC", "IC"]),
                   unname(e[c("R12", "R36", "R23", "R65")]))
  expect_identical(unname(f$sibling_correlations),
                   matrix(unname(e[c("R55", "R56", "R56", "R66")]), 2))
  summary_mean <- vapply(record$family_summary$mean, as.numeric, numeric(1))
  res <- residuals(fit)
  expect_equal(unname(res$means), summary_mean - unname(f$means))
  summary_r <- record$family_summary$correlations
  expect_equal(res$correlations["PF", "PM"], summary_r[[1]][[3]] - e[["R13"]])
  expect_true(is.na(res$correlations["PC", "IC"]))
  expect_equal(res$sibling_correlations["PC", "PC"], summary_r[[5]][[5]] - e[["R55"]])

  f1 <- record$analyses[[1]]$fit
  families <- record$data$families
  expect_identical(deviance(fit), f1$minus_2_ln_l)
  expect_identical(df.residual(fit), 30L - f1$free_parameters)
  expect_identical(as.vector(nobs(fit)), families)
  expect_identical(attr(nobs(fit), "values"), f1$values)
  log_lik <- -0.5 * (f1$minus_2_ln_l + f1$values * log(2 * pi))
  expect_equal(as.numeric(logLik(fit)), log_lik)
  expect_equal(BIC(fit), -2 * log_lik + f1$free_parameters * log(families))
  expect_equal(AIC(fit), -2 * log_lik + 2 * f1$free_parameters)
})

test_that("a LOOM-3B fit gives its expected correlations, the same child's PC-IC apart", {
  in_scratch({
    fit <- suppressWarnings(loom3b("families.job", "families.dat"))$analyses[[1]]
    expected <- fit$model_3b$expected_correlations
    f <- fitted(fit)
    expect_identical(f$correlations["PF", "PC"], expected["PF", "PC"])
    expect_identical(f$correlations["PC", "IC"], fit$model_3b$sibling_phenotype_self_index)
    expect_identical(unname(f$sibling_correlations), unname(expected[5:6, 5:6]))
    expect_identical(unname(diag(f$correlations)), rep(1, 6))
    expect_error(residuals(fit, against = fit), "the first record is not of LOOM-3A")
  }, fixtures = c("families.job", "families.dat"))
})

test_that("tidy and glance have broom's columns and the fit's values", {
  run <- example_run()
  fit <- run$analyses[[3]]
  t <- tidy(fit)
  expect_identical(names(t), c("term", "estimate", "std.error", "statistic", "p.value",
                               "conf.low", "conf.high"))
  expect_identical(t$term, names(coef(fit)))
  expect_identical(t$estimate, unname(coef(fit)))
  expect_equal(t$std.error, unname(sqrt(diag(vcov(fit)))))
  expect_equal(t$conf.low, unname(confint(fit, method = "wald")[, 1]))
  expect_equal(t$conf.high, t$estimate + stats::qnorm(0.975) * t$std.error)
  expect_equal(t$p.value, unname(coef(summary(fit))[, "Pr(>|z|)"]))
  g <- glance(fit)
  expect_identical(names(g), c("logLik", "AIC", "BIC", "deviance", "df", "df.residual", "nobs",
                               "values", "converged", "iterations", "message"))
  expect_identical(nrow(g), 1L)
  expect_equal(g$BIC, BIC(fit))
  expect_identical(g$nobs, 300L)
  expect_identical(g$df, 26L)
  # A run: the rows of every analysis, named.
  expect_identical(glance(run)$analysis, names(run$analyses))
  expect_identical(nrow(tidy(run)), sum(vapply(run$analyses, function(a) length(coef(a)),
                                               integer(1))))
  frame <- as.data.frame(run)
  expect_identical(nrow(frame), 90L)
  expect_identical(unique(frame$analysis), names(run$analyses))
  expect_identical(frame$estimate[frame$analysis == names(run$analyses)[2]],
                   run$analyses[[2]]$parameters$estimate)
  co <- coef(run)
  expect_identical(dim(co), c(30L, 3L))
  expect_identical(co[names(coef(fit)), 3], coef(fit))
  expect_true(all(is.na(co[c("R13", "R14", "R23", "R24"), 3])))
  expect_identical(vapply(logLik(run), as.numeric, numeric(1)),
                   vapply(run$analyses, function(a) as.numeric(logLik(a)), numeric(1)))
})

test_that("no generic answers a fit with a silent NULL or TRUE", {
  fit <- example_run()$analyses[[1]]
  generics <- list(fitted = fitted, residuals = residuals, deviance = deviance,
                   df.residual = df.residual, nobs = nobs, coef = coef, vcov = vcov,
                   logLik = logLik, AIC = AIC, BIC = BIC, confint = confint, summary = summary,
                   tidy = tidy, glance = glance, as.data.frame = as.data.frame,
                   weights = weights, formula = formula, job_text = job_text)
  for (name in names(generics)) {
    answer <- tryCatch(generics[[name]](fit), error = function(e) e)
    expect_false(is.null(answer), info = name)
    expect_false(isTRUE(answer), info = name)
  }
  run <- example_run()
  for (generic in list(fitted, residuals, vcov, df.residual))
    expect_error(generic(run), "a run holds 3 analyses")
})

test_that("vcov has NA, not 0, where a parameter has no standard error", {
  in_scratch({
    fit <- suppressWarnings(loom3b(nuclear_frame(), free = c(.default_free[["3b"]], "M", "U")))
    fit <- fit$analyses[[1]]
    p <- fit$parameters
    missing <- p$name[p$status == "estimated" & is.na(p$standard_error)]
    skip_if(!length(missing), "every parameter has a standard error here")
    v <- vcov(fit)
    expect_true(all(is.na(v[missing, ])))
    expect_true(all(is.na(v[, missing])))
    kept <- setdiff(rownames(v), missing)
    expect_equal(unname(sqrt(diag(v)[kept])),
                 p$standard_error[match(kept, p$name)], tolerance = 1e-6)
  })
})

test_that("anova names the parameters that sit at a bound", {
  run <- example_run()
  fuller <- run$analyses[[1]]
  restricted <- run$analyses[[3]]
  expect_false(any(grepl("bound", attr(anova(restricted, fuller), "heading"))))
  restricted$parameters$status[restricted$parameters$name == "R55"] <- "at_bound"
  heading <- paste(attr(anova(restricted, fuller), "heading"), collapse = "")
  expect_match(heading, sprintf("'%s'.*R55", restricted$name))
  expect_match(heading, "chi-square")
})

test_that("a long run stops at R's time limit and the next run is right", {
  families <- nuclear_frame()
  before <- loom3a(families)$analyses[[1]]
  many <- do.call(rbind, lapply(1:10, function(k) transform(families, ID = ID + 1000 * k)))
  in_scratch({
    # About ten seconds when it is not interrupted; the limit stops it after
    # one, before it has written the first fit's summary.
    stopped <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      loom3b(many, starts = 100, per_family = TRUE, terse = "long.terse")
    }, error = function(e) e, finally = setTimeLimit())
    expect_s3_class(stopped, "error")
    expect_false(inherits(stopped, "loomkin_stop"))
    expect_match(conditionMessage(stopped), "time limit")
    # A clock that runs fast may stop it before the terse report is opened.
    if (file.exists("long.terse"))
      expect_false(any(grepl("SUMMARY OUTPUT", readLines("long.terse"), fixed = TRUE)))
    after <- loom3a(families)$analyses[[1]]
    expect_identical(after$parameters, before$parameters)
    expect_identical(after$fit$minus_2_ln_l, before$fit$minus_2_ln_l)
  })
})
