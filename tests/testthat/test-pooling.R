# Heterogeneity, pooling of children classes and the family file reader, on
# small fixtures with hand-computed results.

write_estimates <- function() {
  writeLines(c("1 0.5 100 0.25", "2 0.1 5 0", "1 0.3 100 0", "1 0.2 50 0"), "est.txt")
  writeLines(c("EQ   DESCRIPTION", "---  -----------", "", "   1     SIBLINGS"), "desc.txt")
}

test_that("rdcorr() pools each group and leaves the pooled table in cordat1/corda2", {
  in_scratch({
    write_estimates()
    pooled <- rdcorr("est.txt", "desc.txt", "report.txt", "pooled.txt")
    report <- readLines("report.txt")
    # Group 1: 0.5 and 0.3 (n 100 each), then 0.2 (n 50), pooled pairwise by z.
    expect_true(any(grepl("^    1 SIBLINGS +0\\.3662  250\\.00     5\\.108     4\\.930        2$",
                          report)))
    expect_true(any(grepl("^    2 <NO DESCRIPTION> +0\\.1000    5\\.00     0\\.000     0\\.000        0$",
                          report)))
    expect_identical(pooled$group, 1:2)
    expect_identical(pooled$description, c("SIBLINGS", "<NO DESCRIPTION>"))
    expect_equal(pooled$n, c(250, 5))
    expect_equal(pooled$speff, c(0.25, 0))
    z <- atanh(c(0.5, 0.3, 0.2))
    expect_equal(pooled$r[1], tanh(sum(c(100, 100, 50) * z) / 250))
    expect_identical(cordat1()$r, pooled$r)
    expect_identical(corda2(), pooled$description)
  })
})

test_that("rdcorr() errors: no data, an output naming an input, a missing file", {
  in_scratch({
    write_estimates()
    file.create("empty.txt")
    expect_error(rdcorr("empty.txt", "desc.txt", "report.txt", "pooled.txt"), "^NO DATA$")
    expect_true(any(grepl("TOTAL HETEROGENEITY", readLines("report.txt"), fixed = TRUE)))
    expect_error(rdcorr("est.txt", "desc.txt", "est.txt", "pooled.txt"),
                 "REPORT FILE IS THE ESTIMATES FILE")
    expect_identical(readLines("est.txt")[1], "1 0.5 100 0.25")
    expect_error(rdcorr("none.txt", "desc.txt", "report.txt", "pooled.txt"),
                 "estimates file 'none.txt' does not exist")
    # The session goes on.
    expect_identical(nrow(rdcorr("est.txt", "desc.txt", "report.txt", "pooled.txt")), 2L)
  })
})

test_that("poolfd() merges the children classes and unplfd() restores them", {
  # Two A children (a1 indexed with ia, a2 not) and one indexed B child (b1, ib);
  # a second family without children.
  nfv <- cbind(c(1, 1, 1, 1, 2, 1, 1, 1), c(1, 0, 1, 0, 0, 0, 0, 0))
  x <- c(10, 20, 11, 21, 1.5, 2.5, 3.5, 4.5, 5.5, 12, 13)
  pooled <- poolfd(nfv, x)
  expect_identical(pooled$ngroup, 6L)
  expect_identical(pooled$x, c(10, 20, 11, 21, 1.5, 4.5, 2.5, 3.5, 5.5, 12, 13))
  expect_identical(pooled$nfv[, 1], c(1L, 1L, 1L, 1L, 3L, 2L, 1L, 1L))
  expect_identical(pooled$nfv[, 2], as.integer(nfv[, 2]))
  back <- do.call(unplfd, pooled)
  expect_identical(back$ngroup, 8L)
  expect_identical(back$x, x)
  expect_identical(back$nfv, matrix(as.integer(nfv), 8))

  expect_error(poolfd(pooled$nfv, pooled$x, ngroup = pooled$ngroup), "POOLFD: DATA INCONSISTENT")
  expect_error(unplfd(nfv, x, ngroup = 8L), "UNPLFD: NGROUP INVALID")
  expect_error(poolfd(nfv, x[-1]), "x holds 10 values, but the counts in rows 1 to 8 describe 11")
  expect_error(poolfd(nfv[1:6, ], x), "at least 8")
  expect_error(poolfd(nfv + 0.5, x), "whole numbers")
  expect_error(poolfd(nfv, c(x[-1], NA)), "finite")
})

test_that("getfam() reads a family file; an empty one is the error NO DATA", {
  in_scratch({
    writeLines(c("6", "1 1 1 1", "2 2", "10 20 11 21 1.5", "2.5 3.5", "4.5", "0 0 0 0 0 0"),
               "families.fam")
    got <- getfam("families.fam")
    expect_identical(got$nv, 6L)
    expect_identical(got$nfam, 2L)
    expect_identical(got$nfv, cbind(c(1L, 1L, 1L, 1L, 2L, 2L), 0L))
    expect_identical(got$x, c(10, 20, 11, 21, 1.5, 2.5, 3.5, 4.5))

    writeLines("6", "only_nv.fam")
    expect_error(getfam("only_nv.fam"), "^NO DATA$")
    expect_error(getfam("families.fam", ldn = 5), "GETFAM: MAX NO. GROUPS EXCEEDED")
    expect_error(getfam("families.fam", maxfam = 1), "GETFAM: MAXIMUM NUMBER OF FAMILIES EXCEEDED")
    expect_error(getfam("families.fam", maxobs = 7),
                 "GETFAM: MAXIMUM NUMBER OF OBSERVATIONS EXCEEDED")
    expect_error(getfam("families.fam", ldn = 0), "ldn must be a single whole number")
    expect_identical(getfam("families.fam")$nfam, 2L)
  })
})
