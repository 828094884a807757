# The parametric bootstrap from R: the same seed gives the same replicates in
# this process, on forked cores and on a cluster of the parallel package.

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

test_that("bootstrap() refuses what it cannot do", {
  run <- suppressWarnings(loom3a(file.path(example, "nuclear.job"),
                                 file.path(example, "nuclear.dat")))
  fit <- run$analyses[[1]]
  expect_error(bootstrap(fit, B = 1, seed = 1), "B")
  expect_error(bootstrap(fit, B = 4, seed = -1), "seed")
  expect_error(bootstrap(fit, B = 4, seed = 1, level = 2), "level")
  expect_error(bootstrap(list(), B = 4, seed = 1), "converged fit")
})
