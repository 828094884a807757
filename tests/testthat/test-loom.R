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
  expect_error(loom3a(1, "b"), "job must be a file name or a character vector")
  expect_error(loom3a(c("FM (F4.0) ID", "<EOF>"), "b"), "data file 'b' does not exist")
  expect_error(loom3a(c("FM (F4.0) ID", "<EOF>"), "b", polish = NA), "polish must be TRUE or FALSE")
  for (bad in list(0, 101, 2.5, NA, "3", c(2, 3)))
    expect_error(loom3a(c("FM (F4.0) ID", "<EOF>"), "b", starts = bad),
                 "starts must be NULL or a whole number from 1 to 100")
  expect_error(loom3a(c("FM (F4.0) ID", "<EOF>"), "b", "t", "p", NULL, TRUE, NULL, FALSE, FALSE, 7),
               "unused argument: \\(unnamed\\)")
  expect_error(loom3a(c("FM (F4.0) ID", "<EOF>"), "b", tol = 1), "unused argument: tol")
})

test_that("file names of any length work", {
  in_nuclear_scratch({
    deep <- file.path(getwd(), strrep("a_directory_name_of_some_length_", 4))
    dir.create(deep)
    files <- file.path(deep, c("nuclear.job", "nuclear.dat", "t.out", "p.out", "r.json"))
    expect_gt(min(nchar(files)), 120)
    file.copy(c("nuclear.job", "nuclear.dat"), deep)
    run <- loom3a(files[1], files[2], files[3], files[4], json = files[5])
    expect_true(run$complete)
    expect_true(paste(" JOB FILE:          ", files[1]) %in% readLines(files[3]))
    expect_identical(jsonlite::fromJSON(files[5])$files$terse, files[3])

    # The other routines on named files.
    family_file <- file.path(deep, "families.fam")
    writeLines(c("6", "1 1 1 1 1 0", "10 20 11 21 1.5"), family_file)
    expect_identical(getfam(family_file)$nfam, 1L)
    estimates <- file.path(deep, c("est.txt", "desc.txt", "report.txt", "pooled.txt"))
    writeLines(c("1 0.5 100 0", "1 0.3 100 0"), estimates[1])
    writeLines(c("heading", "", "", "   1     siblings"), estimates[2])
    expect_equal(rdcorr(estimates[1], estimates[2], estimates[3], estimates[4])$n, 200)
    expect_true(file.exists(estimates[4]))
  })
})
