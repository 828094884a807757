# The parametric bootstrap from R: the same seed gives the same replicates in
# this process, on forked cores and on a cluster of the parallel package; the
# BCa interval is the boot package's with the families' influence values, and
# the command line's for the same seed.

example <- system.file("extdata", package = "loomkin")

test_that("bootstrap() is reproducible for a seed however the replicates are shared", {
  run <- suppressWarnings(loom3a(file.path(example, "nuclear.job"),
                                 file.path(example, "nuclear.dat")))
  fit <- run$analyses[[3]]
  here <- bootstrap(fit, B = 8, seed = 4)
  expect_s3_class(here, "loomkin_bootstrap")
  expect_identical(dim(here$estimates), c(8L, 26L))
  expect_identical(rownames(here$table), colnames(here$estimates))
  expect_equal(here$table$estimate, unname(coef(fit)[rownames(here$table)]))
  expect_true(all(here$table$boot_se > 0, na.rm = TRUE))
  skip_on_os("windows")
  forked <- bootstrap(fit, B = 8, seed = 4, cores = 2)
  expect_identical(forked$estimates, here$estimates)
  cl <- parallel::makeForkCluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  clustered <- bootstrap(fit, B = 8, seed = 4, cl = cl)
  expect_identical(clustered$estimates, here$estimates)
  expect_false(identical(bootstrap(fit, B = 8, seed = 5)$estimates, here$estimates))
})

test_that("bootstrap()'s BCa interval is the boot package's with the families' influence", {
  skip_if_not_installed("boot")
  run <- suppressWarnings(loom3a(file.path(example, "nuclear.job"),
                                 file.path(example, "nuclear.dat")))
  fit <- run$analyses[[3]]
  b <- bootstrap(fit, B = 60, seed = 9, level = 0.9)
  families <- family_diagnostics(fit)
  checked <- 0L
  for (name in rownames(b$table)) {
    L <- -families[[paste0("delta_", name)]]
    t <- b$estimates[b$converged, name]
    if (anyNA(L) || sum(t < coef(fit)[[name]]) %in% c(0L, length(t))) next
    # boot's BCa: its columns 2 and 3 are the adjusted levels times R + 1,
    # rounded to two decimals; the bounds are type-7 quantiles at levels
    # within that rounding.
    replicates <- structure(list(t0 = coef(fit)[[name]], t = matrix(t), R = length(t),
                                 sim = "parametric", call = quote(boot())), class = "boot")
    # (boot warns where a level falls beyond the middle order statistics.)
    bca <- suppressWarnings(boot::boot.ci(replicates, conf = 0.9, type = "bca", L = L))$bca
    q <- function(rank) unname(stats::quantile(t, pmin(pmax(rank / (length(t) + 1), 0), 1),
                                               type = 7))
    bounds <- unlist(b$table[name, c("bca_lower", "bca_upper")])
    expect_equal(b$table[name, "acceleration"], sum(L^3) / (6 * sum(L^2)^1.5), tolerance = 1e-12)
    expect_true(all(q(bca[2:3] - 0.005) <= bounds & bounds <= q(bca[2:3] + 0.005)), label = name)
    checked <- checked + 1L
  }
  expect_gt(checked, 20L)

  cli <- Sys.getenv("LOOMKIN_CLI")
  skip_if(!nzchar(cli), "LOOMKIN_CLI does not name the built command-line program")
  in_scratch({
    status <- system2(cli, c("3a", file.path(example, "nuclear.job"),
                             file.path(example, "nuclear.dat"), "run.txt", "run.plx",
                             "--json", "run.json"), stdout = FALSE)
    expect_identical(status, 0L)
    status <- system2(cli, c("bootstrap", "run.json", "--analysis", "3", "--replicates", "60",
                             "--seed", "9", "--level", "0.9", "--json", "boot.json"),
                      stdout = FALSE, stderr = FALSE)
    expect_identical(status, 0L)
    from_cli <- jsonlite::fromJSON("boot.json", simplifyVector = FALSE)$parameters
    pick <- function(field, side) vapply(from_cli, function(p) {
      v <- p[[field]][[side]]
      if (is.null(v)) NA_real_ else v
    }, numeric(1))
    expect_identical(vapply(from_cli, `[[`, "", "name"), rownames(b$table))
    expect_equal(pick("bca", 1L), b$table$bca_lower, tolerance = 1e-12)
    expect_equal(pick("bca", 2L), b$table$bca_upper, tolerance = 1e-12)
    expect_equal(pick("acceleration", 1L), b$table$acceleration, tolerance = 1e-12)
    expect_equal(pick("percentile", 1L), b$table$lower, tolerance = 1e-12)
  })
})

test_that("bootstrap() refuses what it cannot do", {
  run <- suppressWarnings(loom3a(file.path(example, "nuclear.job"),
                                 file.path(example, "nuclear.dat")))
  fit <- run$analyses[[1]]
  expect_error(bootstrap(fit, B = 1, seed = 1), "B")
  expect_error(bootstrap(fit, B = 4, seed = -1), "seed")
  expect_error(bootstrap(fit, B = 4, seed = 1, level = 2), "level")
  expect_error(bootstrap(list(), B = 4, seed = 1), "converged fit")
})
