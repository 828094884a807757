#' Run the analyses of a job
#'
#' `loom3a()` runs the LOOM-3A analyses (means, variances and eighteen familial
#' correlations) and `loom3b()` the LOOM-3B analyses (genetic and cultural
#' transmission paths) of a job on nuclear-family data, writing the terse and
#' prolix reports, and returns the fitted analyses as R objects.
#'
#' The job is a deck of cards in three sections, each closed by an `<EOF>`
#' card: the data description (the FM card and any TX cards), the LOOM-3A
#' analyses, the LOOM-3B analyses (see `vignette("loomkin")`).
#'
#' With a data frame, each variable of the FM card is read from the column of
#' its name (in any case; a column `in.`, as [utils::read.csv()] names a column
#' `in`, is found for IN), from the column the card maps it to
#' (`FM (CSV) ID=famid PO PH`), or from the column `columns` names for it. The
#' FM card's FORMAT is not used: the columns are written as a CSV file with a
#' header of the card's names and read under an `FM (CSV)` card, so that each
#' column's R type decides how it is read. A character or factor ID is kept
#' as text, of any length, and compared exactly (`"002"` and `"2"` are two
#' families); a numeric ID is written with every digit. Every other variable
#' is numeric, with up to 17 significant digits, so that the values read are
#' those of the data frame; text that is not a number is an error naming the
#' column and the row. `NA` is a missing value: a record whose ID, PO or PH is
#' `NA` is dropped (BLANK CHECK) with an R warning listing the rows. A value
#' of 999 in a numeric column is the missing-value code, as in a data file:
#' it is read as missing, with an R warning naming the column and the rows.
#' TX cards apply unchanged. The records of a family must be consecutive
#' rows, as in a data file; rows that are not are an R warning (NOT GROUPED)
#' naming the first. An error in the data names the data frame's row and the
#' family's own ID, never the temporary file.
#'
#' The data may hold any number of families (memory is the only limit); the
#' family data area that [famdat()] copies holds them only when they fit its
#' 5000 families and 20000 values.
#'
#' File names may be of any length. The results come from the run's record,
#' a JSON document the library writes beside the reports (described by
#' `docs/run-record.schema.json` of the sources); a run that stops still
#' writes it, marked incomplete.
#'
#' @param job The job: the name of a job file, or a character vector of the
#'   job's lines (a single string is taken as lines when it holds a line
#'   break).
#' @param data The data: the name of a data file, one record per individual
#'   under the FM card's FORMAT (or a CSV file under `FM (CSV)`; a pipe or
#'   FIFO is read once), or a data frame with one row per individual and a
#'   column for each variable of the FM card (ID, PO, PH, IN and any others).
#' @param terse,prolix Names of the terse and prolix report files (created or
#'   overwritten); `NULL` writes them to temporary files, named in
#'   `run$files`. A prolix name `""` sends the prolix report to the standard
#'   output of the R process.
#' @param json `NULL`, or the name of a file to keep the run's record in as
#'   a JSON document.
#' @param polish `TRUE` (the default) polishes each analysis' fit after the
#'   seed's optimizer, as its IT card says (`POLISH=0` turns it off there);
#'   `FALSE` fits every analysis with the seed's optimizer alone, as the CLI's
#'   `--no-polish` does.
#' @param starts `NULL` (the default) fits each analysis from the number of
#'   starts its IT card asks for (`NSTART`, one when it asks nothing); a whole
#'   number from 1 to 100 fits every analysis from that many starts, as the
#'   CLI's `--starts`: its own start and further ones drawn reproducibly around
#'   it, the best fit reported and the distinct optima tabled (`$starts`).
#' @param per_family `FALSE` (the default) evaluates the likelihood from the
#'   families grouped by count vector (their means and scatter matrices);
#'   `TRUE` sums it family by family in storage order, which reproduces the
#'   reports of the first versions to the last digit. The two agree to
#'   rounding, which the optimizer's finite differences can carry into the
#'   last printed digits.
#' @param verbose `FALSE` runs quietly; `TRUE` shows the library's console
#'   lines ("READING DATA FILE...", "ALMINIZING...", ...). Quiet, they are
#'   kept in `run$console`.
#' @param ... Not used; an argument given here is an error.
#' @param columns `NULL`, or for a data frame a named character vector saying
#'   which column each variable of the FM card is read from, e.g.
#'   `c(ID = "famid", PO = "role", PH = "bmi")`; variables it does not name
#'   are read from the column of their own name. (For a CSV file the FM card
#'   maps columns: `FM (CSV) ID=famid PO=role PH=bmi`.)
#' @return Invisibly, a run: an object of class `loomkin_run`, a list with
#'   \describe{
#'     \item{`analyses`}{a named list of fitted analyses (class
#'       `loomkin_fit`), in the order of the job; the names come from each
#'       analysis' first CC card, or are `analysis_1`, `analysis_2`, ... See
#'       [loomkin_fit] for what a fit holds and the methods that read it;}
#'     \item{`likelihood_ratio`}{a data frame with a row for each analysis
#'       after the first: `analysis`, `previous`, `delta_minus_2_ln_l` and
#'       `delta_free_parameters` (the analysis' value minus the previous
#'       one's), `restricted` (the one of the two with fewer free parameters),
#'       `statistic` (its -2 ln L minus the other's), `df` and `p_value`
#'       (chi-square, when `df` > 0). The test holds only when the restricted
#'       analysis is nested in the other, which [anova.loomkin_fit()] checks;}
#'     \item{`complete`}{`TRUE`;}
#'     \item{`data`, `family_summary`}{the data counts and the family summary
#'       (`correlations` and `sample_sizes` as symmetric matrices);}
#'     \item{`record`}{the whole document as [jsonlite::fromJSON()] reads it;}
#'     \item{`files`}{the names of the job, data, terse and prolix files the
#'       run used (temporary ones included) and of the record file (`NULL`
#'       unless `json` names one);}
#'     \item{`console`}{the console lines of a quiet run.}
#'   }
#'   A run that stops (a faulty card, bad data, a missing file) raises an R
#'   error of class `loomkin_stop` whose message holds the reason and, where
#'   the report locates it, the faulty card and what is wrong with it; the
#'   condition's `record` holds the incomplete record. Every error of these
#'   functions is a `loomkin_stop`, with a subclass saying what is wrong:
#'   `loomkin_job_error` (the job), `loomkin_data_error` (the data),
#'   `loomkin_file_error` (a file that does not exist or cannot be read) and
#'   `loomkin_argument_error` (an argument of the call). Records dropped
#'   because their ID, PO or PH is missing, records not grouped by family,
#'   analyses that were not fitted, fits that did not converge, families
#'   whose covariance matrix was not positive definite, parameters at a bound
#'   and a covariance matrix that could not be obtained are R warnings.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' run <- loom3a(file.path(example, "nuclear.job"), file.path(example, "nuclear.dat"))
#' run
#' summary(run$analyses[[2]])
#' anova(run$analyses[[3]], run$analyses[[1]])
#'
#' # A CSV file read by R, its columns named as R names them
#' csv <- read.csv(file.path(example, "csv", "families.csv"))
#' fits <- suppressWarnings(loom3a(file.path(example, "csv", "families.job"), csv))
#' fits$data$families
#'
#' # The same data as a data frame, and the job as lines
#' families <- read.fwf(file.path(example, "nuclear.dat"), widths = c(6, 2, 13, 13),
#'                      col.names = c("ID", "PO", "PH", "IN"))
#' job <- c("FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN", "<EOF>",
#'          "CC  Means, variances and correlations", "PA ()", "IT (ALL)", "<EOF>", "<EOF>")
#' fit <- loom3a(job, families)$analyses[[1]]
#' coef(fit)[1:4]
#' logLik(fit)
#' @export
loom3a <- function(job, data, terse = NULL, prolix = NULL, json = NULL, polish = TRUE,
                   starts = NULL, verbose = FALSE, per_family = FALSE, ..., columns = NULL) {
  .run_program("3a", job, data, terse, prolix, json, polish, starts, verbose, per_family,
               columns, ...)
}

#' @rdname loom3a
#' @export
loom3b <- function(job, data, terse = NULL, prolix = NULL, json = NULL, polish = TRUE,
                   starts = NULL, verbose = FALSE, per_family = FALSE, ..., columns = NULL) {
  .run_program("3b", job, data, terse, prolix, json, polish, starts, verbose, per_family,
               columns, ...)
}
