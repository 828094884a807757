#' Run the analyses of a job file
#'
#' `loom3a()` runs the LOOM-3A analyses (means, variances and eighteen familial
#' correlations) and `loom3b()` the LOOM-3B analyses (genetic and cultural
#' transmission paths) of a job file on a data file, writing the terse and
#' prolix reports.
#'
#' File names are passed to the library as 60-character fields: a longer name
#' is refused, so a relative name is often needed.
#'
#' @param job,data Names of the job file and the data file (must exist).
#' @param terse Name of the terse report file (created or overwritten).
#' @param prolix Name of the prolix report file; `""` sends the prolix report
#'   to the standard output of the R process (the console of R in a
#'   terminal).
#' @return `NULL`, invisibly; the results are in the report files. A run that
#'   stops (a faulty card, bad data, a missing file) raises an R error whose
#'   message is the reason, after every file has been closed.
#' @examples
#' old <- setwd(tempdir())
#' writeLines(c("FM (F4.0,1X,I1,1X,F6.2) ID PO PH", "<EOF>", "<EOF>"), "example.job")
#' writeLines(c("   1 1  10.20", "   1 2  11.40", "   1 3  10.90"), "example.dat")
#' loom3a("example.job", "example.dat", "example.terse", "example.prolix")
#' cat(readLines("example.terse"), sep = "\n")
#' setwd(old)
#' @export
loom3a <- function(job, data, terse, prolix = "") {
  .run_program("loom3a", job, data, terse, prolix)
}

#' @rdname loom3a
#' @export
loom3b <- function(job, data, terse, prolix = "") {
  .run_program("loom3b", job, data, terse, prolix)
}

.run_program <- function(routine, job, data, terse, prolix) {
  .check_name(job, "job file", must_exist = TRUE)
  .check_name(data, "data file", must_exist = TRUE)
  .check_name(terse, "terse output file")
  .check_name(prolix, "prolix output file", may_be_blank = TRUE)
  .Fortran(routine, .fixed_name(job), .fixed_name(data), .fixed_name(terse),
           .fixed_name(prolix), PACKAGE = "loomkin")
  invisible(NULL)
}
