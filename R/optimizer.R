#' Run the optimizer's test problems
#'
#' `almtest()` runs four problems with non-linear constraints and bounds
#' through the augmented-Lagrangian minimizer; `gemtest()` ten unconstrained
#' problems through the bounded quasi-Newton minimizer alone. They check a
#' build of the optimizer and show its traces.
#'
#' The reports are written in the directory `dir`: `ALMTEST.OUT` (problem
#' headers and final results) and `ALMTEST.PLX` (the optimizer trace), or
#' `GEMTEST.OUT` and `GEMTEST.PLX`. Existing files are overwritten. Both files
#' stay connected after the run (a second run starts them again) and are
#' flushed before the function returns, so they can be read at once.
#'
#' @param dir Directory that receives the reports (must exist).
#' @return The paths of the two report files, invisibly.
#' @examples
#' reports <- almtest(tempdir())
#' head(readLines(reports[1]), 12)
#' @export
almtest <- function(dir = ".") {
  .run_test_problems("almtest", "ALMTEST", dir)
}

#' @rdname almtest
#' @export
gemtest <- function(dir = ".") {
  .run_test_problems("gemtest", "GEMTEST", dir)
}

.run_test_problems <- function(routine, stem, dir) {
  if (!is.character(dir) || length(dir) != 1L || is.na(dir))
    stop("dir must be a single character string", call. = FALSE)
  if (!dir.exists(dir))
    stop(sprintf("directory '%s' does not exist", dir), call. = FALSE)
  reports <- file.path(normalizePath(dir), paste0(stem, c(".OUT", ".PLX")))
  old <- setwd(dir)
  on.exit(setwd(old))
  .Fortran(routine, PACKAGE = "loomkin")
  .Fortran("flush_units", PACKAGE = "loomkin")
  invisible(reports)
}
