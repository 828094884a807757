# The run object of loom3a()/loom3b() and the warnings about its fits.

.run_object <- function(record, title, files, console) {
  run <- .run_results(record)
  for (i in seq_along(run$analyses)) {
    run$analyses[[i]]$program <- title
    # What a fit needs to answer for itself: the number of families, the
    # family summary, its options.
    run$analyses[[i]]$families <- run$data$families
    run$analyses[[i]]$family_summary <- run$family_summary
    run$analyses[[i]]$options <- record$analyses[[i]]$options
    class(run$analyses[[i]]) <- "loomkin_fit"
  }
  run$files <- files
  run$console <- console
  structure(run, class = "loomkin_run")
}

# Why the verdict says a fit has not converged, from its optimality measures
# (the optimizer's termination message may say it met its own tolerance).
.not_converged_reason <- function(o) {
  reasons <- character()
  if (isTRUE(o$predicted_decrease > 0.01))
    reasons <- c(reasons, sprintf("-2 ln L could fall by about %.3g", o$predicted_decrease))
  if (isTRUE(o$constraint_violation > 1e-5))
    reasons <- c(reasons, sprintf("the constraints are violated by %.3g", o$constraint_violation))
  if (identical(o$hessian_positive_definite, FALSE))
    reasons <- c(reasons, "the Hessian is not positive definite on the free directions")
  if (!length(reasons)) reasons <- "the end point is not an optimum"
  paste(reasons, collapse = "; ")
}

# What a user must know about a fit before trusting it, one text per fault.
.fit_faults <- function(fit) {
  if (!isTRUE(fit$fitted)) {
    reason <- fit$not_fitted
    if (is.character(reason) && length(reason) == 1L && !is.na(reason) && nzchar(reason))
      return(sprintf("not fitted (%s)", reason))
    return(character())
  }
  f <- fit$fit
  faults <- character()
  if (identical(fit$converged, FALSE))
    faults <- c(faults, sprintf("the fit did not converge (%s)",
                                .not_converged_reason(fit$optimality)))
  if (isTRUE(f$non_positive_definite > 0))
    faults <- c(faults, sprintf(
      "%d families had a covariance matrix that is not positive definite at the last evaluation",
      f$non_positive_definite))
  # One text for every parameter at a bound: those the data hold there with
  # the bound, then those the optimizer set to a bound.
  held <- fit$optimality$held_at_bound
  held_names <- sub(" .*", "", held)
  at_bound <- c(held, setdiff(fit$parameters$name[fit$parameters$status == "at_bound"],
                              held_names))
  if (length(at_bound))
    faults <- c(faults, sprintf("parameters at a bound: %s", paste(at_bound, collapse = " ")))
  unidentified <- fit$optimality$unidentified
  if (is.character(unidentified) && length(unidentified))
    faults <- c(faults, sprintf("unidentified parameters: %s", paste(unidentified, collapse = " ")))
  if (is.numeric(unidentified) && isTRUE(sum(unidentified) > 0))
    faults <- c(faults, sprintf("%d unidentified parameters", sum(unidentified)))
  if (identical(f$covariance, "failed"))
    faults <- c(faults, paste("the covariance matrix could not be obtained (the Hessian is not",
                              "positive definite: a parameter may be unidentified)"))
  faults
}

# What a user must know about the data read: records dropped, families whose
# records are not together, values equal to the missing-value code; for a
# data frame (`notes`), with the rows.
# Where the records not grouped by family begin: a data frame's row, or the
# data file's record as the library counted it.
.first_not_grouped_text <- function(counts, notes) {
  if (isTRUE(notes$first_not_grouped > 0L))
    return(sprintf(" (first: row %d)", notes$first_not_grouped))
  first <- counts$first_record_not_grouped
  if (is.numeric(first) && length(first) == 1L) sprintf(" (first: record %d)", as.integer(first))
  else ""
}

.warn_about_data <- function(counts, notes) {
  if (is.null(counts)) return(invisible())
  where <- function(count) paste0(if (is.null(notes)) "record" else "row", if (count != 1L) "s")
  dropped <- counts$rejected_blank_check
  if (isTRUE(dropped > 0L))
    warning(sprintf("%d %s dropped: ID, PO or PH missing (BLANK CHECK)%s", dropped,
                    where(dropped), if (length(notes$missing_key))
                      sprintf("; rows with NA there: %s", .rows_text(notes$missing_key)) else ""),
            call. = FALSE)
  apart <- counts$ids_not_grouped
  if (isTRUE(apart > 0L))
    warning(sprintf(paste("%d %s not grouped by family: their ID is that of an earlier family%s;",
                          "a family is a run of consecutive %s with one ID: sort the data by family"),
                    apart, where(apart), .first_not_grouped_text(counts, notes), where(2L)),
            call. = FALSE)
  for (note in notes$missing_code) warning(note, call. = FALSE)
  # A data file's values equal to the code, which the library counts.
  coded <- counts$values_equal_to_missing_code
  if (!length(notes$missing_code) && isTRUE(coded > 0L))
    warning(sprintf(paste("%d value%s of the data equal to 999, the missing-value code, read as",
                          "missing (recode them to keep them)"), coded, if (coded != 1L) "s" else ""),
            call. = FALSE)
  invisible()
}

.warn_about_fits <- function(run) {
  for (fit in run$analyses)
    for (fault in .fit_faults(fit))
      warning(sprintf("analysis '%s': %s", fit$name, fault), call. = FALSE)
}
