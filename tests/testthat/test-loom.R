# Runs `code` in a scratch directory holding a small job and data file.
in_nuclear_scratch <- function(code) {
  in_scratch({
    writeLines(c("FM (F4.0,1X,I1,1X,F6.2) ID PO PH", "<EOF>", "<EOF>", "<EOF>"), "nuclear.job")
    writeLines(c("   1 1  10.20", "   1 2  11.40", "   1 3  10.90"), "nuclear.dat")
    force(code)
  })
}

test_that("loom3a writes the report frame", {
  in_nuclear_scratch({
    expect_type(loom3a("nuclear.job", "nuclear.dat", "t.out", "p.out"), "list")
    terse <- readLines("t.out")
    expect_match(terse[1], "L O O M - 3 A", fixed = TRUE)
    expect_true(" JOB FILE:           nuclear.job" %in% terse)
  })
})

test_that("a stopped run is an R error and the next job runs", {
  in_nuclear_scratch({
    writeLines("garbage", "bad.dat")
    expect_error(loom3a("missing.job", "nuclear.dat", "t.out"), "does not exist")
    file.create("empty.job")
    expect_error(loom3b("empty.job", "nuclear.dat", "t.out", "p.out"),
                 "LOOM-3B: ERROR IN JOB FILE")
    expect_type(loom3b("nuclear.job", "nuclear.dat", "t2.out", "p2.out"), "list")
    expect_true(any(grepl("JOBFILE", readLines("t2.out"), fixed = TRUE)))
  })
})

test_that("arguments are checked before any compiled code runs", {
  expect_error(loom3a(1, "b", "c"), "single character string")
  expect_error(loom3a(c("a", "b"), "b", "c"), "single character string")
  expect_error(loom3a(strrep("x", 61), "b", "c"), "longer than 60")
})
