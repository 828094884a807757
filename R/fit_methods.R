#' Fitted analyses and their methods
#'
#' Each analysis of a run of [loom3a()] or [loom3b()] is an object of class
#' `loomkin_fit`; a run is an object of class `loomkin_run` whose
#' `analyses` are its fits, named after their first CC card.
#'
#' A fit is a list with `name`, `number`, `program`, `cards` (the analysis'
#' cards as echoed), `fitted`, `parameters` (a data frame: `name`, `status`
#' (`"estimated"`, `"fixed"`, `"equal"` or `"at_bound"`), `equal_to`,
#' `start`, `estimate`, `u_score`, `standard_error`,
#' `effective_sample_size`, `se_robust`; `NA` where the report gives no value), `fit` (a
#' one-row data frame: `minus_2_ln_l`, `free_parameters`, `iterated_at_end`,
#' `values`, `score_statistic`, `penalty`, `idg`, `message`, `iterations`,
#' `function_evaluations`, `outer_cycles`, `non_positive_definite`,
#' `cpu_minutes`, `covariance`), `polish` (a one-row data frame: `on`,
#' `fx_before`, `fx_after`, `steps`, `evaluations` of the fit's second
#' stage, and `no_value_at_start`, `TRUE` when it did not run because the
#' optimizer's end point has no likelihood), `not_fitted` (why an analysis was not fitted, or `NA`), `vcov`
#' (the covariance matrix of the iterated parameters), `vcov_robust` (for pedigree data, the same robust to
#' the clustering of the nuclear families by FID; `NULL` otherwise), `converged` and `optimality` (the fit's verdict as
#' the record gives it, its `active_constraints` naming the LOOM-3B constraints in the final
#' working set with their multipliers; `NA` and `NULL` when the library records none) and,
#' for LOOM-3B, `model_3b`: the expected correlations as a matrix, the
#' variance components and the constraint values as data frames, and the
#' genotype-environment correlation.
#'
#' The methods: `coef()` gives the estimates of the iterated parameters
#' (those estimated and not set to a bound) and `vcov()` their covariance
#' matrix from the finite-difference Hessian, whose diagonal is the squared
#' standard errors (`NA` for a parameter without a standard error);
#' `vcov(fit, type = "robust")`, for data read from a pedigree, the sandwich
#' \eqn{V B V} robust to the clustering of the nuclear families by FID (with
#' \eqn{V} the model's matrix and \eqn{B} the sum over FIDs of the outer
#' products of their families' summed scores), whose diagonal is the squared
#' `se_robust` of `parameters`: use it where persons are in several nuclear
#' families, whose likelihood is a composite one.
#' `confint()` gives profile-likelihood intervals by default
#' (`method = "profile"`): each bound is where \eqn{-2 \ln L}, with the other
#' free parameters re-optimised and the parameter held there, rises by the
#' \eqn{\chi^2_1} quantile of `level` over the optimum. They respect the
#' likelihood's shape and the parameter's bounds: where \eqn{-2 \ln L} does not
#' rise that far within a bound, the bound itself is the limit (a one-sided
#' interval, status `at_bound` in the attribute `status`); where a bound
#' cannot be found (a refit that did not converge, no value of the
#' likelihood) it is NA, and a warning and the attribute `reason` say why.
#' They come from the run's record when the run asked for them (`profile`
#' of [loom3a()], or PROFILE=1 on the IT card), otherwise the fit's job is
#' run again with them asked for (in milliseconds for most jobs). Besides
#' the iterated parameters, `parm` takes derived quantities in the words of
#' the command line's `--profile`: a contrast or sum of two parameters
#' (`"FF-FM"`, `"R13-R15"`, `"R13+R24"`) and, for LOOM-3B, a variance
#' component by name (`"GENETIC_CHILD"`, `"CULTURAL_CHILD"`,
#' `"COVARIANCE_CHILD"`, `"RESIDUAL_CHILD"`, the same with `_ADULT`, and
#' `"RGE"`); their profile bounds hold the quantity at the bound as one more
#' equality constraint while every free parameter is re-optimised. `method =
#' "wald"` gives Wald intervals from the standard errors (of a contrast or
#' sum by the delta method from `vcov()`), NA where a parameter is held at a
#' bound or has no standard error, or for a variance component (a warning
#' and the attribute `reason` say which). `logLik()` is the full log-likelihood,
#' \eqn{-\frac{1}{2}(-2 \ln L + N \ln 2\pi)} with \eqn{N} the number of
#' values the likelihood is over (the reports print
#' \eqn{-2 \ln L} without its constant); its `df` is the number of free
#' parameters and its `nobs` the number of families, which `BIC()` uses (see
#' [loomkin_generics] for that choice and for `fitted()`, `residuals()`,
#' `deviance()`, `df.residual()` and `nobs()`).
#' `anova()` compares nested analyses by likelihood-ratio tests (its heading
#' names the parameters that sit at a bound, where the test's chi-square
#' reference may not hold); `summary()`
#' gives the parameter table with z statistics, the fit statistics and the
#' verdict; `as.data.frame()` the parameter table of a fit, or of every
#' analysis of a run (one row per parameter and analysis, the analysis named
#' in the first column); [glance()][loomkin_tidy] gives one row of fit
#' statistics per analysis.
#'
#' @param x,object A fit (`loomkin_fit`), or a run (`loomkin_run`) where
#'   said.
#' @param parm Names or indices of parameters among `coef(object)`, or
#'   derived quantities (`"FF-FM"`, `"GENETIC_CHILD"`: see Details).
#' @param level Confidence level of the intervals.
#' @param type For `vcov()`, `"model"` (the default), the covariance matrix
#'   of the likelihood, or `"robust"`, the one robust to the clustering by FID.
#' @param method The kind of interval: `"profile"` (the default), profile-likelihood
#'   intervals; `"wald"`, the estimate plus or minus z standard errors.
#' @param digits Significant digits to print.
#' @param ... For `anova()`, further fits; otherwise not used.
#' @param row.names,optional Not used.
#' @return `coef()` a named vector, `vcov()` a named matrix, `logLik()` an
#'   object of class `logLik`, `confint()` a matrix with a
#'   row per parameter, `anova()` a table of class `anova`, `summary()` an
#'   object of class `summary.loomkin_fit`, `as.data.frame()` a data frame;
#'   the print methods return their argument invisibly.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' run <- loom3a(file.path(example, "nuclear.job"), file.path(example, "nuclear.dat"))
#' print(run)
#' fit <- run$analyses[[1]]
#' head(coef(fit))
#' all.equal(sqrt(diag(vcov(fit))), coef(summary(fit))[, "Std. Error"])
#' logLik(fit)
#' c(AIC = AIC(fit), BIC = BIC(fit), n = nobs(fit))
#' confint(fit, c("UPF", "R13"))
#' confint(fit, "R13-R15")
#' anova(run$analyses[[3]], fit)
#' as.data.frame(run)
#' @name loomkin_fit
NULL

.title_of <- function(fit) sprintf("%s analysis %d: %s", fit$program, fit$number, fit$name)

.check_fitted <- function(fit) {
  if (!isTRUE(fit$fitted) || is.null(fit$fit))
    stop(sprintf("analysis '%s' was not fitted", fit$name), call. = FALSE)
  fit
}

.iterated <- function(fit) fit$parameters$status == "estimated"

#' @rdname loomkin_fit
#' @export
coef.loomkin_fit <- function(object, ...) {
  .check_fitted(object)
  p <- object$parameters[.iterated(object), ]
  stats::setNames(p$estimate, p$name)
}

#' @rdname loomkin_fit
#' @export
vcov.loomkin_fit <- function(object, type = c("model", "robust"), ...) {
  .check_fitted(object)
  type <- match.arg(type)
  v <- if (type == "model") object$vcov else object$vcov_robust
  if (!is.null(v)) {
    # A parameter without a standard error has no variance: NA, as summary()
    # shows it, not the 0 the report prints.
    se <- stats::setNames(object$parameters$standard_error, object$parameters$name)[rownames(v)]
    v[is.na(se), ] <- NA_real_
    v[, is.na(se)] <- NA_real_
    return(v)
  }
  names <- names(coef(object))
  why <- if (type == "robust" && !is.null(object$vcov))
    "the data are not a pedigree: the families have no FID" else object$fit$covariance
  warning(sprintf("analysis '%s' has no %scovariance matrix (%s)", object$name,
                  if (type == "robust") "robust " else "", why), call. = FALSE)
  matrix(NA_real_, length(names), length(names), dimnames = list(names, names))
}

#' @rdname loomkin_fit
#' @export
logLik.loomkin_fit <- function(object, ...) {
  f <- .check_fitted(object)$fit
  structure(-0.5 * (f$minus_2_ln_l + f$values * log(2 * pi)), df = f$free_parameters,
            nobs = as.vector(nobs(object)), class = "logLik")
}

#' @rdname loomkin_fit
#' @export
confint.loomkin_fit <- function(object, parm, level = 0.95, method = c("profile", "wald"), ...) {
  method <- match.arg(method)
  estimates <- coef(object)
  se <- object$parameters$standard_error[.iterated(object)]
  names(se) <- names(estimates)
  if (missing(parm)) parm <- names(estimates)
  if (is.numeric(parm)) parm <- names(estimates)[parm]
  # A name that is no parameter is a derived quantity, as the command line's
  # --profile takes it.
  unknown <- setdiff(intersect(parm, object$parameters$name), names(estimates))
  if (length(unknown))
    stop(sprintf("not iterated parameters of analysis '%s': %s", object$name,
                 paste(unknown, collapse = " ")), call. = FALSE)
  other <- setdiff(parm, object$parameters$name)
  unknown <- other[vapply(other, function(n) is.null(.derived_quantity(object, n)), TRUE)]
  if (length(unknown))
    stop(sprintf("neither parameters nor derived quantities of analysis '%s': %s", object$name,
                 paste(unknown, collapse = " ")), call. = FALSE)
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("level must be a number between 0 and 1", call. = FALSE)
  tail <- (1 - level) / 2
  labels <- paste(format(100 * c(tail, 1 - tail), trim = TRUE, scientific = FALSE, digits = 3),
                  "%")
  if (method == "profile") return(.profile_confint(object, parm, level, labels))
  z <- stats::qnorm(1 - tail)
  wald <- .wald_estimates(object, parm, estimates, se)
  limits <- cbind(wald$estimate - z * wald$se, wald$estimate + z * wald$se)
  dimnames(limits) <- list(parm, labels)
  # A Wald interval of zero width (or none) says nothing: NA, with the reason.
  held <- sub(" .*", "", object$optimality$held_at_bound)
  reason <- ifelse(!is.na(wald$reason), wald$reason,
                   ifelse(parm %in% held, "held at a bound",
                          ifelse(is.na(wald$se) | !(wald$se > 0), "no standard error",
                                 NA_character_)))
  if (any(!is.na(reason))) {
    limits[!is.na(reason), ] <- NA_real_
    warning(sprintf("analysis '%s': no Wald interval for %s", object$name,
                    paste(sprintf("%s (%s)", parm[!is.na(reason)], reason[!is.na(reason)]),
                          collapse = ", ")), call. = FALSE)
    attr(limits, "reason") <- stats::setNames(reason, parm)
  }
  limits
}

# A derived quantity as the command line's --profile reads it: a contrast or
# sum of two parameters of the model (`kind`, `terms`, `sign`), or a LOOM-3B
# variance component by name (`kind`, its row and column on the fit's
# variance-component table); NULL for any other name.
.derived_quantity <- function(object, name) {
  key <- toupper(trimws(name))
  parts <- regmatches(key, regexec("^([^+ -][^+-]*?) *([+-]) *([^+-]+)$", key, perl = TRUE))[[1]]
  if (length(parts) == 4L && all(parts[c(2, 4)] %in% object$parameters$name) &&
      parts[2] != parts[4])
    return(list(kind = "contrast", terms = parts[c(2, 4)], sign = if (parts[3] == "-") -1 else 1))
  if (is.null(object$model_3b)) return(NULL)
  if (key == "RGE") return(list(kind = "component", source = NA_character_))
  component <- regmatches(key, regexec("^(GENETIC|CULTURAL|COVARIANCE|RESIDUAL)_(CHILD|ADULT)$",
                                       key))[[1]]
  if (length(component) != 3L) return(NULL)
  list(kind = "component", source = tolower(component[2]),
       column = if (component[3] == "CHILD") "children" else "adults")
}

# The estimates and standard errors of `parm` for Wald intervals: a
# parameter's own; a contrast's or sum's by the delta method from the
# covariance matrix (a parameter equated to another moving with it, a fixed
# one not at all); a variance component's from the variance-component table
# where it gives one; with the reason where there is none.
.wald_estimates <- function(object, parm, estimates, se) {
  p <- object$parameters
  v <- if (is.null(object$vcov)) NULL else vcov(object)
  one <- function(name) {
    if (name %in% names(estimates))
      return(list(estimate = estimates[[name]], se = se[[name]], reason = NA_character_))
    d <- .derived_quantity(object, name)
    if (d$kind == "component") {
      if (is.na(d$source))
        return(list(estimate = object$model_3b$genotype_environment_correlation, se = NA_real_,
                    reason = "no standard error"))
      row <- object$model_3b$variance_components[object$model_3b$variance_components$source ==
                                                   d$source, ]
      return(list(estimate = row[[d$column]], se = row[[paste0(d$column, "_se")]],
                  reason = NA_character_))
    }
    i <- match(d$terms, p$name)
    estimate <- p$estimate[i[1]] + d$sign * p$estimate[i[2]]
    if (any(p$status[i] == "at_bound"))
      return(list(estimate = estimate, se = NA_real_, reason = "held at a bound"))
    # The weight of each iterated parameter: an equated one counts for its partner.
    weights <- stats::setNames(numeric(length(estimates)), names(estimates))
    moves_with <- ifelse(p$status[i] == "equal", p$equal_to[i], p$name[i])
    for (k in 1:2)
      if (moves_with[k] %in% names(weights))
        weights[[moves_with[k]]] <- weights[[moves_with[k]]] + c(1, d$sign)[k]
    variance <- if (is.null(v)) NA_real_ else sum(weights * (v %*% weights))
    list(estimate = estimate, se = sqrt(variance), reason = NA_character_)
  }
  rows <- lapply(parm, one)
  list(estimate = vapply(rows, `[[`, 0, "estimate"), se = vapply(rows, `[[`, 0, "se"),
       reason = vapply(rows, `[[`, "", "reason"))
}

#' @rdname loomkin_fit
#' @export
summary.loomkin_fit <- function(object, ...) {
  .check_fitted(object)
  estimates <- coef(object)
  se <- object$parameters$standard_error[.iterated(object)]
  z <- estimates / se
  table <- cbind(Estimate = estimates, `Std. Error` = se, `z value` = z,
                 `Pr(>|z|)` = 2 * stats::pnorm(-abs(z)))
  ll <- logLik(object)
  structure(list(title = .title_of(object), coefficients = table,
                 other = object$parameters[!.iterated(object), c("name", "status", "equal_to",
                                                                "estimate")],
                 statistics = c(`-2 ln L` = object$fit$minus_2_ln_l, logLik = as.numeric(ll),
                                AIC = stats::AIC(object), BIC = stats::BIC(object),
                                `free parameters` = object$fit$free_parameters,
                                families = object$families, values = object$fit$values),
                 fit = object$fit, converged = object$converged,
                 optimality = object$optimality, faults = .fit_faults(object),
                 model_3b = object$model_3b),
            class = "summary.loomkin_fit")
}

#' @rdname loomkin_fit
#' @export
coef.summary.loomkin_fit <- function(object, ...) object$coefficients

.verdict_text <- function(converged) {
  if (is.na(converged)) "not recorded" else if (converged) "yes" else "NO"
}

#' @rdname loomkin_fit
#' @export
print.summary.loomkin_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(x$title, "\n\n", sep = "")
  stats::printCoefmat(x$coefficients, digits = digits, has.Pvalue = TRUE)
  if (nrow(x$other)) {
    other <- ifelse(x$other$status == "equal", paste0("= ", x$other$equal_to),
                    ifelse(x$other$status == "at_bound", "at bound", "fixed"))
    cat("\nNot iterated: ",
        paste(sprintf("%s %s (%s)", x$other$name, other,
                      format(x$other$estimate, digits = digits)), collapse = ", "),
        "\n", sep = "")
  }
  s <- x$statistics
  cat(sprintf(paste("\n-2 ln L = %s, log-likelihood = %s (df = %d), AIC = %s,",
                    "BIC = %s (N = %d families), %d values\n"),
              format(s[["-2 ln L"]], digits = 10), format(s[["logLik"]], digits = 10),
              as.integer(s[["free parameters"]]), format(s[["AIC"]], digits = 10),
              format(s[["BIC"]], digits = 10), as.integer(s[["families"]]),
              as.integer(s[["values"]])))
  cat(sprintf("Optimizer: %s (IDG = %d), %d iterations, %d function evaluations\n",
              x$fit$message, x$fit$idg, x$fit$iterations, x$fit$function_evaluations))
  cat("Converged: ", .verdict_text(x$converged), "\n", sep = "")
  if (length(x$optimality))
    cat(paste0("  ", names(x$optimality), ": ",
               vapply(x$optimality, function(v) paste(format(v, digits = 3), collapse = " "),
                      character(1)), collapse = "\n"), "\n", sep = "")
  for (fault in x$faults) cat("Warning: ", fault, "\n", sep = "")
  if (!is.null(x$model_3b)) {
    cat("\nVariance components:\n")
    print(x$model_3b$variance_components, digits = digits, row.names = FALSE)
    cat("\nExpected correlations:\n")
    print(round(x$model_3b$expected_correlations, digits))
  }
  invisible(x)
}

#' @rdname loomkin_fit
#' @export
print.loomkin_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(.title_of(x), "\n", sep = "")
  if (!isTRUE(x$fitted)) {
    cat("not fitted\n")
    return(invisible(x))
  }
  cat(sprintf("-2 ln L = %s, %d free parameters, converged: %s\n",
              format(x$fit$minus_2_ln_l, digits = 10), x$fit$free_parameters,
              .verdict_text(x$converged)))
  print(coef(x), digits = digits)
  invisible(x)
}

# One row per analysis: name, -2 ln L, free parameters, converged, and the
# likelihood-based statistics.
.run_table <- function(run) {
  rows <- lapply(run$analyses, function(fit) {
    fitted <- isTRUE(fit$fitted) && !is.null(fit$fit)
    data.frame(analysis = fit$name,
               minus_2_ln_l = if (fitted) fit$fit$minus_2_ln_l else NA_real_,
               free_parameters = if (fitted) fit$fit$free_parameters else NA_integer_,
               converged = fit$converged,
               log_lik = if (fitted) as.numeric(logLik(fit)) else NA_real_,
               AIC = if (fitted) stats::AIC(fit) else NA_real_,
               BIC = if (fitted) stats::BIC(fit) else NA_real_,
               values = if (fitted) fit$fit$values else NA_integer_,
               message = if (fitted) fit$fit$message else NA_character_,
               stringsAsFactors = FALSE)
  })
  table <- do.call(rbind, c(list(data.frame(analysis = character(), minus_2_ln_l = numeric(),
                                            free_parameters = integer(), converged = logical(),
                                            log_lik = numeric(), AIC = numeric(),
                                            BIC = numeric(), values = integer(),
                                            message = character())), rows))
  rownames(table) <- NULL
  table
}

#' @rdname loomkin_fit
#' @export
print.loomkin_run <- function(x, ...) {
  table <- .run_table(x)
  cat(sprintf("%s run: %d analys%s%s%s\n", x$record$program, nrow(table),
              if (nrow(table) == 1L) "is" else "es",
              if (is.null(x$data)) "" else sprintf(" of %d families", x$data$families),
              if (nrow(table)) " (-2 ln L, free parameters, converged)" else ""))
  if (nrow(table))
    cat(sprintf("  %s  %s  %3s  %s\n", format(.short_names(table$analysis)),
                format(table$minus_2_ln_l, digits = 10), format(table$free_parameters),
                vapply(table$converged, .verdict_text, character(1))), sep = "")
  invisible(x)
}

# Names cut to `width` characters for tables.
.short_names <- function(names, width = 40L) {
  ifelse(nchar(names) > width, paste0(substr(names, 1L, width - 3L), "..."), names)
}

#' @rdname loomkin_fit
#' @export
as.data.frame.loomkin_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  p <- x$parameters
  cbind(analysis = rep(x$name, nrow(p)), p, stringsAsFactors = FALSE)
}

#' @rdname loomkin_fit
#' @export
as.data.frame.loomkin_run <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- do.call(rbind, c(list(as.data.frame(.empty_fit())), lapply(x$analyses, as.data.frame)))
  rownames(rows) <- NULL
  rows
}

# The columns of as.data.frame() for a run without analyses.
.empty_fit <- function() {
  structure(list(name = "", parameters = .rows(list(), .parameter_columns)),
            class = "loomkin_fit")
}
