# Likelihood-ratio tests between nested analyses.

.free <- function(status) status %in% c("estimated", "at_bound")

# Why `restricted` is not nested in `fuller` (character(0) when it is): each
# parameter constrained in the other must be so here too: equal to the same
# parameter (or fixed, with its partner, at one value), or fixed at the same
# value.
.not_nested <- function(restricted, fuller) {
  if (!identical(restricted$program, fuller$program))
    return("they come from different programs")
  if (!identical(restricted$fit$values, fuller$fit$values))
    return("they are fitted to different numbers of values")
  r <- restricted$parameters
  f <- fuller$parameters
  if (!identical(r$name, f$name)) return("their parameters differ")
  same <- function(a, b) isTRUE(all.equal(a, b, tolerance = 1e-12))
  fixed_in_r <- function(i) identical(r$status[i], "fixed")
  same_value <- function(i) same(r$estimate[i], f$estimate[i])
  problems <- character()
  for (i in seq_len(nrow(r))) {
    if (.free(f$status[i])) next
    nested <- switch(f$status[i],
                     equal = {
                       q <- match(f$equal_to[i], r$name)
                       identical(r$status[i], "equal") && identical(r$equal_to[i], f$equal_to[i]) ||
                         fixed_in_r(i) && fixed_in_r(q) && same(r$estimate[i], r$estimate[q])
                     },
                     fixed = identical(r$status[i], "fixed") && same_value(i),
                     FALSE)
    if (!nested) problems <- c(problems, r$name[i])
  }
  if (length(problems))
    return(sprintf("%s constrained in '%s' but not so in '%s'",
                   paste(problems, collapse = " "), fuller$name, restricted$name))
  character()
}

#' @rdname loomkin_fit
#' @export
anova.loomkin_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  if (!all(vapply(fits, inherits, logical(1), "loomkin_fit")))
    stop("anova() compares fits of class loomkin_fit", call. = FALSE)
  if (length(fits) < 2L) stop("anova() needs at least two fits to compare", call. = FALSE)
  programs <- vapply(fits, function(f) f$program %||% "", character(1))
  if (length(fits) == 2L && setequal(programs, c("LOOM-3A", "LOOM-3B")))
    return(.anova_path_model(fits[[match("LOOM-3A", programs)]], fits[[match("LOOM-3B", programs)]]))
  for (fit in fits) {
    .check_fitted(fit)
    if (identical(fit$converged, FALSE))
      stop(sprintf("analysis '%s' did not converge; a likelihood-ratio test needs converged fits",
                   fit$name), call. = FALSE)
  }
  free <- vapply(fits, function(f) f$fit$free_parameters, integer(1))
  fits <- fits[order(-free)]
  free <- sort(free, decreasing = TRUE)
  minus_2_ln_l <- vapply(fits, function(f) f$fit$minus_2_ln_l, numeric(1))
  statistic <- df <- p <- rep(NA_real_, length(fits))
  for (k in seq_along(fits)[-1L]) {
    if (free[k] == free[k - 1L])
      stop(sprintf("analyses '%s' and '%s' have the same number of free parameters; neither is nested in the other",
                   fits[[k]]$name, fits[[k - 1L]]$name), call. = FALSE)
    why <- .not_nested(fits[[k]], fits[[k - 1L]])
    if (length(why))
      stop(sprintf("analysis '%s' is not nested in '%s': %s", fits[[k]]$name,
                   fits[[k - 1L]]$name, why), call. = FALSE)
    statistic[k] <- minus_2_ln_l[k] - minus_2_ln_l[k - 1L]
    df[k] <- free[k - 1L] - free[k]
    p[k] <- stats::pchisq(statistic[k], df[k], lower.tail = FALSE)
    if (statistic[k] < -1e-6)
      warning(sprintf("analysis '%s' fits better than '%s', in which it is nested: one of the fits did not reach its optimum",
                      fits[[k]]$name, fits[[k - 1L]]$name), call. = FALSE)
  }
  boundary <- .boundary_p_values(fits)
  table <- data.frame(Free = free, `-2 ln L` = minus_2_ln_l,
                      AIC = vapply(fits, stats::AIC, numeric(1)),
                      BIC = vapply(fits, stats::BIC, numeric(1)),
                      Chisq = statistic, Df = df, `Pr(>Chisq)` = p, check.names = FALSE,
                      row.names = make.unique(.short_names(vapply(fits, function(f) f$name,
                                                                   character(1)))))
  if (any(!is.na(boundary$p))) table[["Pr(>Chisq) boundary"]] <- boundary$p
  structure(table, heading = c("Likelihood-ratio tests of nested analyses\n", .bound_notes(fits),
                               if (length(boundary$rules))
                                 paste0("Boundary rule: ", boundary$rules, "\n")),
            class = c("anova", "data.frame"))
}

# A line for each fit with parameters at a bound: there the chi-square
# reference distribution of the test may not hold (a parameter on the
# boundary makes it a mixture of chi-squares).
.bound_notes <- function(fits) {
  notes <- vapply(fits, function(fit) {
    held <- sub(" .*", "", fit$optimality$held_at_bound)
    at <- union(held, fit$parameters$name[fit$parameters$status == "at_bound"])
    if (length(at)) sprintf("Parameters at a bound in '%s': %s", fit$name, paste(at, collapse = " "))
    else ""
  }, character(1))
  notes <- notes[nzchar(notes)]
  if (!length(notes)) return(character())
  paste0(c(notes, "(at a bound the chi-square reference distribution may not hold)"), "\n")
}
