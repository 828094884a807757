#' Run the analyses of a job file
#'
#' `loom3a()` runs the LOOM-3A analyses (means, variances and eighteen familial
#' correlations) and `loom3b()` the LOOM-3B analyses (genetic and cultural
#' transmission paths) of a job file on a data file, writing the terse and
#' prolix reports.
#'
#' @param job,data Names of the job file and the data file (must exist).
#' @param terse Name of the terse report file (created or overwritten).
#' @param prolix Name of the prolix report file; `""` sends the prolix report
#'   to the console.
#' @return `NULL`, invisibly; the results are in the report files. A run that
#'   stops (a faulty card, bad data, a missing file) raises an R error whose
#'   message is the reason, after every file has been closed.
loom3a <- function(job, data, terse, prolix = "") {
  .run_program("loom3a", job, data, terse, prolix)
}

#' @rdname loom3a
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
