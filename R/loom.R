#' Fit path models of nuclear families
#'
#' `loom3a()` fits the LOOM-3A model (means, variances and eighteen familial
#' correlations) and `loom3b()` the LOOM-3B model (genetic and cultural
#' transmission paths) to nuclear-family data by maximum likelihood, writing
#' the terse and prolix reports, and returns the fitted analyses as R objects.
#'
#' **Analyses by arguments.** `loom3a(data)` estimates all 30 parameters of
#' model 3A from the default estimates (the family summary's means, variances
#' and correlations). `loom3b(data)` estimates the paths H, C, P, FF, FM, B
#' and I with the six means and six variances, the adult multipliers Y, Z, V
#' and W fixed at 1 and M, U and J at 0; the paths start where the model's
#' correlations best match the family summary's (the IT card's `START`). The
#' arguments `free`, `fixed`, `equal`, `all`, `start`, `options` and `name`
#' change that analysis; `analyses` gives several, each a list of those
#' arguments (what an element does not say it takes from the arguments). The
#' package writes the job's cards from them (a PA card with the starting and
#' fixed values, an IT card with the estimated parameters, the equalities and
#' the options): everything the cards can say, the arguments can say, and
#' [job_text()] gives the job for the record. Without a job the data must name
#' their variables ID, PO, PH and (optionally) IN: a data frame with those
#' columns, or a CSV file with a header naming them.
#'
#' **Analyses by a job.** With `job`, the job is a deck of cards in three
#' sections, each closed by an `<EOF>` card: the data description (the FM
#' card and any TX cards), the LOOM-3A analyses, the LOOM-3B analyses (see
#' `vignette("loomkin")`). The older form with the job first,
#' `loom3a(job, data, terse, prolix, ...)`, still works: arguments given by
#' position after `data` are taken in that order.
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
#' A data frame with the columns FID, IID, PAT, MAT and SEX (in any case, or
#' named by `columns`, e.g. `c(FID = "famid", IID = "id")`) is a pedigree, one
#' row per person in any order: it is read under an `FM (PEDIGREE)` card with
#' the FM card's names, its nuclear families derived as [nuclear_families()]
#' shows them, ID and PO derived. An error in it names the line of the
#' temporary pedigree file (line 1 the header, line n + 1 row n), the FID
#' and the person. Persons in several nuclear families are an R warning.
#'
#' The data may hold any number of families (memory is the only limit); the
#' family data area that [famdat()] copies holds them only when they fit its
#' 5000 families and 20000 values.
#'
#' A run can be interrupted (Ctrl-C, or a limit set by [setTimeLimit()]): the
#' library looks for R's interrupt while it reads the data and between the
#' evaluations of a fit, closes its files and raises the interrupt (or the
#' time limit's error), and the R session goes on; the next run starts
#' afresh.
#'
#' File names may be of any length. The results come from the run's record,
#' a JSON document the library writes beside the reports (described by
#' `docs/run-record.schema.json` of the sources); a run that stops still
#' writes it, marked incomplete.
#'
#' @param data The data: a data frame with one row per individual and a
#'   column for each variable (ID, PO, PH, IN and any others the job names),
#'   or the name of a data file (a CSV file, or records under the FM card's
#'   FORMAT; a pipe or FIFO is read once).
#' @param ... Arguments by position of the older form (the job first); any
#'   other argument given here is an error.
#' @param job `NULL` (the analyses come from the arguments), or the job: the
#'   name of a job file, or a character vector of the job's lines (a single
#'   string is taken as lines when it holds a line break).
#' @param free The parameters to estimate (a character vector); by default
#'   those named above.
#' @param fixed Parameters fixed at values, e.g. `c(R13 = 0, R24 = 0)`, or a
#'   character vector of parameters fixed at their starting values.
#' @param equal Equalities: a list of character vectors; in each the first
#'   parameter is estimated and the others are made equal to it
#'   (`list(c("R34", "R12"))` is the IT card's `R34=R12`).
#' @param all `TRUE` adds the IT card's `ALL` (LOOM-3A): VPC, VIC and every
#'   correlation estimated with R34 equal to R12 and R23 equal to R14, besides
#'   the means and VPF to VIM of `free`.
#' @param start Starting values, e.g. `c(H = 0.5, C = 0.3)`; the others start
#'   from the default estimates.
#' @param options Options of the IT card, a named list: `h`
#'   (differentiation interval), `tol` (tolerance on the gradient), `inlc`
#'   (non-linear constraints), `ivar` (standard errors), `iverb` (verbosity
#'   of the prolix report), `polish`, `start` (LOOM-3B's automatic starting
#'   values) and `nstart` (number of starts).
#' @param name The name of the analysis (its CC card).
#' @param analyses Several analyses: a list of lists of the arguments above;
#'   the names of the list name the analyses.
#' @param transform TX statements applied to every record of the data (e.g.
#'   `"PH = LOG(PH)"`), for analyses by arguments.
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
#' @param profile `NULL`, `"ALL"` or parameter names (or derived quantities,
#'   see [confint.loomkin_fit()]): profile-likelihood intervals of these
#'   parameters (of every free one with `"ALL"`) in every analysis, at
#'   confidence level `level`, as the command line's `--profile` gives them.
#'   Each fit then holds them in `profile` (a data frame with `parameter`,
#'   `level`, `estimate`, `standard_error`, `lower`, `upper`, `lower_status`,
#'   `upper_status`, `lower_reason`, `upper_reason`) and the terse report a
#'   table of them beside the Wald intervals; [confint.loomkin_fit()] reads
#'   them from there.
#' @param level Confidence level of the profile intervals.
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
#'     \item{`likelihood_ratio`}{a data frame with a row for every pair of
#'       converged analyses of which one is nested in the other (every
#'       parameter free in the restricted one free in the other, every fixed
#'       value and equality of the other holding in it, the same INLC):
#'       `analysis` (the later of the pair), `previous` (the earlier),
#'       `delta_minus_2_ln_l` and `delta_free_parameters` (the later's value
#'       minus the earlier's), `restricted` (the one with fewer free
#'       parameters), `statistic` (its -2 ln L minus the other's), `df` and
#'       `p_value` (chi-square); pairs that are not nested are not tested;}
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
#' families <- read.fwf(file.path(example, "nuclear.dat"), widths = c(6, 2, 13, 13),
#'                      col.names = c("ID", "PO", "PH", "IN"))
#' # Every parameter of model 3A, then three nested analyses
#' fit <- loom3a(families)$analyses[[1]]
#' head(coef(fit))
#' run <- loom3a(families, analyses = list(
#'   full = list(),
#'   "R34 = R12" = list(equal = list(c("R34", "R12"))),
#'   "no assortative mating" = list(fixed = c(R13 = 0, R14 = 0, R23 = 0, R24 = 0))))
#' run
#' anova(run$analyses[[3]], run$analyses[[1]])
#' job_text(run)
#'
#' # The same analyses from the bundled job file
#' run <- loom3a(families, job = file.path(example, "nuclear.job"))
#' summary(run$analyses[[2]])
#' @export
loom3a <- function(data, ..., job = NULL, free = NULL, fixed = NULL, equal = NULL, all = FALSE,
                   start = NULL, options = NULL, name = NULL, analyses = NULL, transform = NULL,
                   terse = NULL, prolix = NULL, json = NULL, polish = TRUE, starts = NULL,
                   verbose = FALSE, per_family = FALSE, columns = NULL, profile = NULL,
                   level = 0.95) {
  .loom("3a", if (missing(data)) NULL else data, list(...), names(sys.call()), environment())
}

#' @rdname loom3a
#' @export
loom3b <- function(data, ..., job = NULL, free = NULL, fixed = NULL, equal = NULL, all = FALSE,
                   start = NULL, options = NULL, name = NULL, analyses = NULL, transform = NULL,
                   terse = NULL, prolix = NULL, json = NULL, polish = TRUE, starts = NULL,
                   verbose = FALSE, per_family = FALSE, columns = NULL, profile = NULL,
                   level = 0.95) {
  .loom("3b", if (missing(data)) NULL else data, list(...), names(sys.call()), environment())
}

# The arguments of the older form, job first, in the order it took them by
# position.
.positional_order <- c("job", "data", "terse", "prolix", "json", "polish", "starts", "verbose",
                       "per_family")
.run_arguments <- c("terse", "prolix", "json", "polish", "starts", "verbose", "per_family",
                    "columns")

# The arguments with those given by position in `dots` put where the older
# form took them; `supplied` are the names the call gave.
.positional_arguments <- function(args, dots, supplied) {
  labels <- names(dots) %||% rep("", length(dots))
  if (any(nzchar(labels)))
    .fail("unused argument%s: %s", if (sum(nzchar(labels)) > 1L) "s" else "",
          paste(labels[nzchar(labels)], collapse = ", "))
  if (!length(dots)) return(args)
  data_named <- "data" %in% supplied
  slots <- if (data_named) setdiff(.positional_order, "data") else .positional_order
  values <- if (data_named) dots else c(list(args$data), dots)
  if (length(values) > length(slots)) .fail("unused argument: (unnamed)")
  slots <- slots[seq_along(values)]
  twice <- intersect(setdiff(slots, "data"), supplied)
  if (length(twice)) .fail("%s given by name and by position", paste(twice, collapse = ", "))
  args[slots] <- values
  args
}

.loom <- function(program, data, dots, supplied, env) {
  args <- c(list(data = data),
            mget(c("job", .analysis_arguments, "analyses", "transform", .run_arguments, "profile",
                   "level"),
                 envir = env))
  args <- .positional_arguments(args, dots, supplied)
  if (is.null(args$data)) .fail("data is missing: a data frame or the name of a data file")
  model <- args[.analysis_arguments]
  model$all <- if (isTRUE(model$all)) TRUE else NULL
  by_arguments <- !all(vapply(c(model, args[c("analyses", "transform")]), is.null, logical(1)))
  job <- args$job
  if (is.null(job)) {
    requests <- .analysis_requests(program, model, args$analyses)
    job <- .built_job(program, .description_cards(args$data, args$transform, args$columns),
                      requests)
  } else if (by_arguments) {
    .fail("give the analyses either as a job (job =) or by arguments (%s), not both",
          paste(c(.analysis_arguments, "analyses", "transform"), collapse = ", "))
  }
  input <- list(program = program, data = args$data, job = .job_lines(job),
                settings = args[c("polish", "starts", "per_family", "verbose", "columns")])
  run <- .run_program(program, job, args$data, args$terse, args$prolix, args$json, args$polish,
                      args$starts, args$verbose, args$per_family, args$columns,
                      profile = args$profile, level = args$level)
  invisible(.with_input(run, input))
}

# The run and its fits with the input of the run, for update() and
# job_text().
.with_input <- function(run, input) {
  run$input <- input
  for (i in seq_along(run$analyses)) run$analyses[[i]]$input <- input
  run
}
