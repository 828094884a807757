# Tidy results: tidy() and glance() of the generics package, whose column
# names follow broom's conventions.

#' Tidy tables of fits and runs
#'
#' `tidy()` gives one row per iterated parameter of a fit (the parameters of
#' [coef()]): `term`, `estimate`, `std.error`, `statistic` (the z value),
#' `p.value` (two-sided, normal), `conf.low` and `conf.high` (Wald intervals
#' at `conf.level`); `NA` where a parameter has no standard error. `glance()`
#' gives one row of fit statistics: `logLik`, `AIC`, `BIC` (with the number
#' of families as \eqn{N}, see [loomkin_generics]), `deviance` (-2 ln L as
#' the report prints it), `df` (free parameters), `df.residual`, `nobs`
#' (families), `values`, `converged`, `iterations` and `message`. For a run
#' both give the rows of every fitted analysis, named in a first column
#' `analysis`.
#'
#' The generics come from the `generics` package (as broom's do), and are
#' exported here: `tidy(fit)` works without loading another package.
#'
#' @param x A fit (`loomkin_fit`) or a run (`loomkin_run`).
#' @param conf.level Confidence level of the intervals.
#' @param ... Not used.
#' @return A data frame.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' run <- loom3a(file.path(example, "nuclear.job"), file.path(example, "nuclear.dat"))
#' head(tidy(run$analyses[[1]]))
#' glance(run)
#' @name loomkin_tidy
NULL

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance

#' @rdname loomkin_tidy
#' @method tidy loomkin_fit
#' @export
tidy.loomkin_fit <- function(x, conf.level = 0.95, ...) {
  .check_fitted(x)
  estimate <- coef(x)
  se <- x$parameters$standard_error[.iterated(x)]
  z <- estimate / se
  half <- stats::qnorm(1 - (1 - conf.level) / 2) * se
  data.frame(term = names(estimate), estimate = unname(estimate), std.error = se,
             statistic = unname(z), p.value = unname(2 * stats::pnorm(-abs(z))),
             conf.low = unname(estimate - half), conf.high = unname(estimate + half),
             stringsAsFactors = FALSE)
}

#' @rdname loomkin_tidy
#' @method glance loomkin_fit
#' @export
glance.loomkin_fit <- function(x, ...) {
  .check_fitted(x)
  ll <- logLik(x)
  data.frame(logLik = as.numeric(ll), AIC = stats::AIC(x), BIC = stats::BIC(x),
             deviance = deviance(x), df = x$fit$free_parameters, df.residual = df.residual(x),
             nobs = as.integer(nobs(x)), values = x$fit$values, converged = x$converged,
             iterations = x$fit$iterations, message = x$fit$message, stringsAsFactors = FALSE)
}

# The rows of `table` for every fitted analysis of a run, each led by the
# analysis' name.
.per_analysis <- function(run, table, ...) {
  rows <- lapply(.fitted_analyses(run), function(fit) {
    t <- table(fit, ...)
    cbind(analysis = rep(fit$name, nrow(t)), t, stringsAsFactors = FALSE)
  })
  if (!length(rows)) .fail("the run has no fitted analysis")
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

#' @rdname loomkin_tidy
#' @method tidy loomkin_run
#' @export
tidy.loomkin_run <- function(x, conf.level = 0.95, ...) {
  .per_analysis(x, tidy.loomkin_fit, conf.level = conf.level)
}

#' @rdname loomkin_tidy
#' @method glance loomkin_run
#' @export
glance.loomkin_run <- function(x, ...) .per_analysis(x, glance.loomkin_fit)
