#' Run the analyses of a job file
#'
#' `loom3a()` runs the LOOM-3A analyses (means, variances and eighteen familial
#' correlations) and `loom3b()` the LOOM-3B analyses (genetic and cultural
#' transmission paths) of a job file on a data file, writing the terse and
#' prolix reports, and returns the results as R objects.
#'
#' File names are passed to the library as 60-character fields: a longer name
#' is refused, so a relative name is often needed.
#'
#' The results come from the run's record, a JSON document the library writes
#' beside the reports (described by `docs/run-record.schema.json` of the
#' sources): to a temporary file that is removed afterwards, or to `json`
#' when it is given. A run that stops still writes the document, marked
#' incomplete, with what was done before the stop.
#'
#' @param job,data Names of the job file and the data file (must exist).
#' @param terse Name of the terse report file (created or overwritten).
#' @param prolix Name of the prolix report file; `""` sends the prolix report
#'   to the standard output of the R process (the console of R in a
#'   terminal).
#' @param json `NULL`, or the name of a file to keep the run's record in as
#'   a JSON document (at most 1024 characters).
#' @return Invisibly, a list with
#'   \describe{
#'     \item{`analyses`}{one element per analysis, in the order of the job:
#'       a list with `number`, `cards` (the analysis' cards as echoed),
#'       `parameters` (a data frame: `name`, `status` (`"estimated"`,
#'       `"fixed"`, `"equal"` or `"at_bound"`), `equal_to`, `start`,
#'       `estimate`, `u_score`, `standard_error`, `effective_sample_size`;
#'       `NA` where the report gives no value), `fit` (a one-row data frame:
#'       `minus_2_ln_l`, `free_parameters`, `iterated_at_end`, `values`,
#'       `score_statistic`, `penalty`, `idg`, `message`, `iterations`,
#'       `function_evaluations`, `outer_cycles`, `non_positive_definite`,
#'       `cpu_minutes`, `covariance`), `polish` (a one-row data frame: `on`,
#'       `fx_before`, `fx_after`, `steps`, `evaluations` of the second stage
#'       of the fit), `not_fitted` (why an analysis was not fitted, or `NA`)
#'       and, for LOOM-3B, `model_3b` (the
#'       expected correlations as a matrix, the variance components and the
#'       constraint values as data frames, the genotype-environment
#'       correlation);}
#'     \item{`likelihood_ratio`}{a data frame with a row for each analysis
#'       after the first: `analysis`, `previous`, `delta_minus_2_ln_l` and
#'       `delta_free_parameters` (the analysis' value minus the previous
#'       one's), `restricted` (the one of the two with fewer free parameters),
#'       `statistic` (its -2 ln L minus the other's), `df` and `p_value`
#'       (chi-square, when `df` > 0). The test holds only when the restricted
#'       analysis is nested in the other, which is for the user to judge;}
#'     \item{`data`, `family_summary`}{the data counts and the family summary
#'       (`correlations` and `sample_sizes` as symmetric matrices);}
#'     \item{`record`}{the whole document as [jsonlite::fromJSON()] reads it.}
#'   }
#'   A run that stops (a faulty card, bad data, a missing file) raises an R
#'   error whose message is the reason, after every file has been closed.
#' @examples
#' old <- setwd(tempdir())
#' writeLines(c("FM (F4.0,1X,I1,1X,F6.2) ID PO PH", "<EOF>", "<EOF>"), "example.job")
#' writeLines(c("   1 1  10.20", "   1 2  11.40", "   1 3  10.90"), "example.dat")
#' run <- loom3a("example.job", "example.dat", "example.terse", "example.prolix")
#' cat(readLines("example.terse"), sep = "\n")
#' run$data
#' setwd(old)
#' @export
loom3a <- function(job, data, terse, prolix = "", json = NULL) {
  .run_program("loom3aj", job, data, terse, prolix, json)
}

#' @rdname loom3a
#' @export
loom3b <- function(job, data, terse, prolix = "", json = NULL) {
  .run_program("loom3bj", job, data, terse, prolix, json)
}

.run_program <- function(routine, job, data, terse, prolix, json) {
  .check_name(job, "job file", must_exist = TRUE)
  .check_name(data, "data file", must_exist = TRUE)
  .check_name(terse, "terse output file")
  .check_name(prolix, "prolix output file", may_be_blank = TRUE)
  if (is.null(json)) {
    json <- tempfile("loomkin-run-", fileext = ".json")
    on.exit(unlink(json), add = TRUE)
  }
  .check_name(json, "record file", width = .record_name_width)
  .Fortran(routine, .fixed_name(job), .fixed_name(data), .fixed_name(terse),
           .fixed_name(prolix), .fixed_name(json, .record_name_width), PACKAGE = "loomkin")
  invisible(.run_results(jsonlite::fromJSON(json, simplifyVector = FALSE)))
}
