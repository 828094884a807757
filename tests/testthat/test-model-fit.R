# Does the model fit: the path model against the saturated analysis, the
# residual correlations, the families that do not fit, and the pictures.

# The bundled families with a saturated LOOM-3A analysis and a LOOM-3B one.
paths_job <- function(dir) {
  job <- file.path(dir, "paths.job")
  writeLines(c(readLines(example_file("nuclear.job"))[1:9], "<EOF>",
               "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=0,",
               "    W=1)",
               "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)",
               "<EOF>"), job)
  job
}

fits_of <- function(data) {
  dir <- tempfile("loomkin-paths-")
  dir.create(dir)
  job <- paths_job(dir)
  suppressWarnings(list(a = loom3a(job, data)$analyses[[1]], b = loom3b(job, data)$analyses[[1]]))
}

test_that("anova(fit3a, fit3b) tests the path model against the saturated analysis", {
  fits <- fits_of(example_file("nuclear.dat"))
  table <- anova(fits$a, fits$b)
  expect_s3_class(table, "anova")
  expect_equal(table$Chisq[2], fits$b$fit$minus_2_ln_l - fits$a$fit$minus_2_ln_l)
  expect_equal(table$Df[2], 30 - 19)
  expect_equal(table[["Pr(>Chisq)"]][2], pchisq(table$Chisq[2], 11, lower.tail = FALSE))
  expect_identical(anova(fits$b, fits$a)$Chisq, table$Chisq)
  expect_match(paste(attr(table, "heading"), collapse = ""), "RMSEA .* CFI .* TLI .* SRMR")
  # RMSEA by its formula from the test's own numbers.
  n <- attr(table, "comparison")$families
  expect_equal(attr(table, "comparison")$rmsea,
               sqrt(max(table$Chisq[2] - 11, 0) / (11 * (n - 1))))
})

test_that("a comparison of other data is refused with the reason", {
  fits <- fits_of(example_file("nuclear.dat"))
  fewer <- tempfile(fileext = ".dat")
  lines <- readLines(example_file("nuclear.dat"))
  writeLines(lines[as.integer(substr(lines, 1, 6)) != 7], fewer)
  other <- fits_of(fewer)
  expect_error(anova(fits$a, other$b), "different data")
  expect_error(residuals(other$b, fits$a), "different data")
})

test_that("residuals(fit3b, fit3a) give each correlation's difference and standardised residual", {
  fits <- fits_of(example_file("nuclear.dat"))
  r <- residuals(fits$b, fits$a)
  expect_equal(nrow(r), 18L)
  estimates <- setNames(fits$a$parameters$estimate, fits$a$parameters$name)
  expect_equal(r$loom_3a, unname(estimates[r$correlation]))
  expect_equal(r$difference, r$loom_3a - r$loom_3b)
  expect_true(all(is.finite(r$standardized)))
  expect_true(all(r$standardized_by %in% c("difference_variance", "se_3a")))
  expect_error(residuals(fits$b, "3a"), "need the saturated LOOM-3A fit")
  expect_named(residuals(fits$b), c("means", "variances", "correlations", "sibling_correlations"))
})

test_that("family_diagnostics() and influence() give one row per family whose terms add up to -2 ln L", {
  fits <- fits_of(example_file("nuclear.dat"))
  for (fit in fits) {
    f <- family_diagnostics(fit)
    expect_equal(nrow(f), 300L)
    expect_true(all(c("analysis", "id", "values", "minus_2_ln_l", "d2", "p_value", "cook") %in%
                    names(f)))
    expect_equal(sum(f$minus_2_ln_l), fit$fit$minus_2_ln_l, tolerance = 1e-8)
    expect_equal(f$p_value, pchisq(f$d2, f$values, lower.tail = FALSE), tolerance = 1e-10)
    expect_identical(influence(fit), f)
  }
})

test_that("plot() draws the families' pictures and the path diagram on a null device", {
  fits <- fits_of(example_file("nuclear.dat"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fits$a))
  expect_invisible(plot(fits$b, which = c("qq", "influence", "paths")))
  expect_error(plot(fits$a, which = "paths"), "LOOM-3B")
  expect_invisible(path_diagram())
})

test_that("anova() of a restriction to a bound gives the chi-bar-square p-value and names its rule", {
  dir <- tempfile("loomkin-bound-")
  dir.create(dir)
  job <- file.path(dir, "bound.job")
  paths <- "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=%s,W=1)"
  writeLines(c(readLines(example_file("nuclear.job"))[1:5], "<EOF>",
               sprintf(paths, "0.1"),
               "IT (H,C,P,FF,FM,B,I,J,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)",
               sprintf(paths, "0"),
               "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)",
               "<EOF>"), job)
  run <- suppressWarnings(loom3b(job, example_file("nuclear.dat")))
  fits <- run$analyses
  skip_if_not(isTRUE(fits[[1]]$converged) && isTRUE(fits[[2]]$converged))
  table <- anova(fits[[1]], fits[[2]])
  t <- table$Chisq[2]
  expect_equal(table[["Pr(>Chisq) boundary"]][2],
               if (t > 0) 0.5 * pchisq(t, 1, lower.tail = FALSE) else 1)
  expect_match(paste(attr(table, "heading"), collapse = ""), "Boundary rule: chi-bar-square: 1 parameter\\(s\\) fixed at a bound \\(J\\)")
})
