# The model generics of stats for fits and runs: each answers from the fit's
# record, or says why it cannot; none falls through to a default that would
# read a list element by partial matching.

#' Fitted values, residuals and likelihood statistics of a fit
#'
#' `fitted()` gives what a fit implies for the six family variables (PF IF
#' PM IM PC IC): their `means`, `variances`, `correlations` (a symmetric
#' matrix with 1 on the diagonal; PC with IC is the correlation of a child's
#' phenotype with the same child's index) and `sibling_correlations` (a
#' symmetric 2 x 2 matrix over PC and IC of two siblings: R55, R66 and R56
#' in model 3A). Model 3A gives them from its estimates, model 3B from its
#' expected correlations.
#'
#' `residuals()` gives the family summary's means, variances and correlations
#' minus the fitted ones, in the same layout. The summary's parent-child
#' correlations are approximations from family means, and its PC-IC
#' correlation (a family-mean one) is neither the same child's nor two
#' siblings' (both `NA`), so these residuals describe the fit only roughly.
#' `residuals(fit3b, fit3a)`, a LOOM-3B fit against the saturated LOOM-3A fit
#' of the same families, gives instead the residual correlations of their
#' comparison, a data frame (see [model_fit]).
#'
#' `deviance()` is -2 ln L as the reports print it, without the constant
#' \eqn{N \ln 2\pi} that \eqn{-2} times [logLik()] holds (\eqn{N} the number
#' of values); differences between fits to the same data are the same.
#' `df.residual()` is 30 minus the number of free parameters: the degrees of
#' freedom of the fit against model 3A with all its means, variances and
#' correlations free.
#'
#' `nobs()` is the number of families, the independent units of the data,
#' with the number of values the likelihood is over as the attribute
#' `values`. [BIC()] uses it as \eqn{N}: \eqn{-2 \ln L + k \ln N}, with the
#' families counted as OpenMx counts the rows of data in wide format (one row
#' per family) and lavaan the clusters of two-level data; an earlier version
#' took the number of values, which made the penalty larger.
#'
#' A run (`loomkin_run`) answers `coef()` with a matrix, a row per parameter
#' and a column per analysis (`NA` where a parameter is not iterated or the
#' analysis was not fitted), `logLik()` with a named list of log-likelihoods,
#' `deviance()` with a named vector and `nobs()` with the number of families;
#' `fitted()`, `residuals()`, `vcov()` and `df.residual()` ask for one of its
#' analyses (an error).
#'
#' @param object A fit (`loomkin_fit`), or a run (`loomkin_run`) where said.
#' @param against The saturated LOOM-3A fit to compare a LOOM-3B fit with
#'   (`NULL`: the family summary).
#' @param ... Not used.
#' @return `fitted()` and `residuals()` a list of `means`, `variances`,
#'   `correlations` and `sibling_correlations`; `deviance()` and
#'   `df.residual()` a number; `nobs()` a count.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' run <- loom3a(file.path(example, "nuclear.job"), file.path(example, "nuclear.dat"))
#' fit <- run$analyses[[1]]
#' fitted(fit)$correlations
#' residuals(fit)$means
#' c(deviance = deviance(fit), df = df.residual(fit), families = nobs(fit))
#' BIC(fit)
#' coef(run)[1:4, ]
#' @name loomkin_generics
NULL

.estimates <- function(fit) stats::setNames(fit$parameters$estimate, fit$parameters$name)

.variable_values <- function(values) stats::setNames(unname(values), .variables)

# The implied statistics in the layout of fitted(): `r` holds the
# correlations among the six variables with the same child's PC-IC, `sib`
# the 2 x 2 correlations of two siblings.
.moments <- function(means, variances, r, sib) {
  dimnames(r) <- list(.variables, .variables)
  dimnames(sib) <- list(.variables[5:6], .variables[5:6])
  list(means = .variable_values(means), variances = .variable_values(variances),
       correlations = r, sibling_correlations = sib)
}

.fitted_3a <- function(fit) {
  e <- .estimates(fit)
  r <- diag(6)
  pairs <- c(R12 = "1 2", R13 = "1 3", R14 = "1 4", R15 = "1 5", R16 = "1 6", R23 = "2 3",
             R24 = "2 4", R25 = "2 5", R26 = "2 6", R34 = "3 4", R35 = "3 5", R36 = "3 6",
             R45 = "4 5", R46 = "4 6", R65 = "5 6")
  for (name in names(pairs)) {
    ij <- as.integer(strsplit(pairs[[name]], " ")[[1]])
    r[ij[1], ij[2]] <- r[ij[2], ij[1]] <- e[[name]]
  }
  .moments(e[.variable_parameters("U")], e[.variable_parameters("V")], r,
           matrix(c(e[["R55"]], e[["R56"]], e[["R56"]], e[["R66"]]), 2))
}

.fitted_3b <- function(fit) {
  e <- .estimates(fit)
  expected <- fit$model_3b$expected_correlations
  r <- expected
  diag(r) <- 1
  r[5, 6] <- r[6, 5] <- fit$model_3b$sibling_phenotype_self_index
  .moments(e[.variable_parameters("U")], e[.variable_parameters("V")], unname(r),
           matrix(c(expected[5, 5], expected[5, 6], expected[5, 6], expected[6, 6]), 2))
}

# The names of the means ("U") or variances ("V") of the six variables.
.variable_parameters <- function(kind) paste0(kind, .variables)

#' @rdname loomkin_generics
#' @export
fitted.loomkin_fit <- function(object, ...) {
  .check_fitted(object)
  if (identical(object$program, "LOOM-3B")) .fitted_3b(object) else .fitted_3a(object)
}

#' @rdname loomkin_generics
#' @export
residuals.loomkin_fit <- function(object, against = NULL, ...) {
  if (!is.null(against)) return(.residual_correlations(object, against))
  fitted <- fitted(object)
  s <- object$family_summary
  if (is.null(s)) .fail("analysis '%s' has no family summary to compare with", object$name)
  # The summary's PC-IC entry mixes the same child's and siblings'
  # correlations (a family-mean correlation): neither is observed.
  r <- unname(s$correlations)
  diag(r) <- 1
  r[5, 6] <- r[6, 5] <- NA_real_
  observed <- .moments(s$mean, s$variance, r,
                       matrix(c(s$correlations[5, 5], NA, NA, s$correlations[6, 6]), 2))
  Map(`-`, observed, fitted)
}

#' @rdname loomkin_generics
#' @export
deviance.loomkin_fit <- function(object, ...) .check_fitted(object)$fit$minus_2_ln_l

#' @rdname loomkin_generics
#' @export
df.residual.loomkin_fit <- function(object, ...) {
  length(.parameter_names[["3a"]]) - .check_fitted(object)$fit$free_parameters
}

#' @rdname loomkin_generics
#' @export
nobs.loomkin_fit <- function(object, ...) {
  .check_fitted(object)
  structure(object$families %||% NA_integer_, values = object$fit$values)
}

#' @rdname loomkin_generics
#' @export
weights.loomkin_fit <- function(object, ...) {
  .fail("the families of analysis '%s' are not weighted", object$name)
}

.fitted_analyses <- function(run) {
  Filter(function(fit) isTRUE(fit$fitted) && !is.null(fit$fit), run$analyses)
}

#' @rdname loomkin_generics
#' @export
coef.loomkin_run <- function(object, ...) {
  program <- if (identical(object$record$program, "LOOM-3B")) "3b" else "3a"
  names <- .parameter_names[[program]]
  estimates <- vapply(object$analyses, function(fit) {
    column <- stats::setNames(rep(NA_real_, length(names)), names)
    if (isTRUE(fit$fitted) && !is.null(fit$fit)) {
      e <- coef(fit)
      column[names(e)] <- e
    }
    column
  }, numeric(length(names)))
  matrix(estimates, length(names), dimnames = list(names, names(object$analyses)))
}

#' @rdname loomkin_generics
#' @export
logLik.loomkin_run <- function(object, ...) lapply(.fitted_analyses(object), logLik)

#' @rdname loomkin_generics
#' @export
deviance.loomkin_run <- function(object, ...) {
  vapply(.fitted_analyses(object), deviance, numeric(1))
}

#' @rdname loomkin_generics
#' @export
nobs.loomkin_run <- function(object, ...) object$data$families

.one_analysis <- function(object, ...) {
  .fail("a run holds %d analyses: ask one of them, e.g. run$analyses[[1]]",
        length(object$analyses))
}

#' @rdname loomkin_generics
#' @export
fitted.loomkin_run <- .one_analysis

#' @rdname loomkin_generics
#' @export
residuals.loomkin_run <- .one_analysis

#' @rdname loomkin_generics
#' @export
vcov.loomkin_run <- .one_analysis

#' @rdname loomkin_generics
#' @export
df.residual.loomkin_run <- .one_analysis
