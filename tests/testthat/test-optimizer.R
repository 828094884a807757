# The optimizer's test problems and the random-number seed, run from R.

test_that("almtest() and gemtest() write complete reports and leave tst", {
  dir <- tempfile("loomkin-tests-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  reports <- almtest(dir)
  expect_identical(basename(reports), c("ALMTEST.OUT", "ALMTEST.PLX"))
  expect_identical(tst(), 5L)
  out <- readLines(reports[1])
  expect_identical(sum(grepl("FINAL OUTPUT", out, fixed = TRUE)), 4L)
  # The reports are flushed: the last problem's termination line is there.
  expect_match(out[length(out)], "^          \\*\\*\\* ")
  expect_gt(length(readLines(reports[2])), 0L)

  reports <- gemtest(dir)
  expect_identical(tst(), 11L)
  out <- readLines(reports[1])
  expect_identical(sum(grepl("FINAL OUTPUT", out, fixed = TRUE)), 10L)
  expect_false(any(grepl("STANDARD-ERRORS", out, fixed = TRUE)))

  expect_error(almtest(file.path(dir, "none")), "does not exist")
})

test_that("rndmiz() seeds the RND operator of the transformation language", {
  in_scratch({
    writeLines(c("FM (F4.0,1X,I1,1X,F6.2) ID PO PH", "TX PH = RND", "<EOF>", "<EOF>", "<EOF>"),
               "rnd.job")
    writeLines(c("   1 1  10.20", "   1 2  11.40", "   1 3  10.90"), "rnd.dat")
    draws <- function() {
      loom3a("rnd.job", "rnd.dat", "t.terse", "t.prolix")
      famdat()$x
    }
    expect_identical(rndmiz(1), 1)
    first <- draws()
    # With seed 1 the first number is 16807 / (2^31 - 1).
    expect_equal(first[1], 16807 / 2147483647, tolerance = 1e-6)
    rndmiz(1)
    expect_identical(draws(), first)
    expect_false(identical(draws(), first))
    seed <- rndmiz(0)
    expect_true(seed > 0 && seed == round(seed))
    expect_error(rndmiz(NA), "single finite number")
  })
})
