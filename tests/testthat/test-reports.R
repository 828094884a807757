# The terse reports of a LOOM-3A and a LOOM-3B job run from R are those of the
# command-line program on the same files. The golden reports in fixtures/
# were written by the CLI in a directory holding copies of families.job and
# families.dat, with the date stamps and CPU times masked as masked_report()
# masks them:
#   loomkin 3a families.job families.dat families_3a.terse families_3a.prolix
#   loomkin 3b families.job families.dat families_3b.terse families_3b.prolix
#   sed -E -i -e 's/^(\f?)[0-9]{2}-[A-Z]{3}-[0-9]{2} [ 0-9][0-9]:[0-9]{2}:[0-9]{2}/\1DD-MON-YY HH:MM:SS/' \
#     -e 's/(OPTIMIZATION TOOK:) *[0-9.]+/\1 CPU/' *.terse
# R CMD check cannot rely on a built CLI, so the golden files are the
# reference; when LOOMKIN_CLI names the built CLI, a live run of it on the
# same files is compared too, which catches golden files gone stale.

job_files <- c("families.job", "families.dat")

run_both <- function(program, routine) {
  terse <- sprintf("families_%s.terse", program)
  prolix <- sprintf("families_%s.prolix", program)
  routine("families.job", "families.dat", terse, prolix)
  list(terse = terse, prolix = prolix)
}

for (program in c("3a", "3b")) {
  routine <- if (program == "3a") loom3a else loom3b
  test_that(sprintf("a LOOM-%s job writes the terse report of the CLI", toupper(program)), {
    golden <- readLines(fixture(sprintf("families_%s.terse", program)))
    in_scratch({
      files <- run_both(program, routine)
      expect_identical(masked_report(files$terse), golden)
    }, fixtures = job_files)
  })

  test_that(sprintf("a LOOM-%s job matches a live CLI run", toupper(program)), {
    cli <- Sys.getenv("LOOMKIN_CLI")
    skip_if(!nzchar(cli), "LOOMKIN_CLI does not name the built command-line program")
    in_scratch({
      files <- run_both(program, routine)
      from_r <- masked_report(files$terse)
      status <- system2(cli, c(program, job_files, files$terse, files$prolix), stdout = FALSE)
      expect_identical(status, 0L)
      expect_identical(from_r, masked_report(files$terse))
    }, fixtures = job_files)
  })
}

test_that("the per-family sum gives the same fit to rounding", {
  in_scratch({
    grouped <- loom3a("families.job", "families.dat", "g.terse", "g.prolix")
    summed <- loom3a("families.job", "families.dat", "s.terse", "s.prolix", per_family = TRUE)
    again <- loom3a("families.job", "families.dat", "a.terse", "a.prolix")
    fit <- function(run) vapply(run$analyses, function(a) a$fit$minus_2_ln_l, 0)
    expect_equal(fit(summed), fit(grouped), tolerance = 1e-7)
    expect_identical(fit(again), fit(grouped))  # the switch is back to the groups
    expect_error(loom3a("families.job", "families.dat", "x.terse", per_family = NA),
                 "per_family must be TRUE or FALSE")
  }, fixtures = job_files)
})

test_that("a faulty card is an R error with the stop text; the next job runs", {
  golden <- readLines(fixture("families_3a.terse"))
  in_scratch({
    job <- readLines("families.job")
    writeLines(sub("R15=R35", "R15=R99", job, fixed = TRUE), "faulty_it.job")
    writeLines(sub("FM (F4.0", "FM (Q4.0", job, fixed = TRUE), "faulty_fm.job")

    expect_error(loom3a("faulty_it.job", "families.dat", "it.terse", "it.prolix"),
                 paste0("^LOOM-3A: ERROR IN JOB FILE: ILLEGAL PARAMETER NAME AT COLUMN [0-9]+ OF THE ",
                        "CARD .* -- SEE THE TERSE REPORT it.terse:\n  IT \\(UPF, .*, R15=R99, R56\\) ",
                        "\\(IVERB=0\\)$"))
    expect_true(" ERROR: ILLEGAL PARAMETER NAME" %in% readLines("it.terse"))
    expect_error(loom3b("faulty_fm.job", "families.dat", "fm.terse", "fm.prolix"),
                 paste0("^LOOM-3B: ERROR IN JOB FILE: LINE [0-9]+ OF faulty_fm.job: [*][*] ILLEGAL ",
                        "FORMAT SPECIFICATION [*][*] -- SEE THE TERSE REPORT fm.terse:\n",
                        "  FM \\(Q4.0,.*\\) ID PO PH IN$"))
    expect_true(" ** ILLEGAL FORMAT SPECIFICATION **" %in% readLines("fm.terse"))

    files <- run_both("3a", loom3a)
    expect_identical(masked_report(files$terse), golden)
  }, fixtures = job_files)
})
