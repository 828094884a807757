# The run object of loom3a()/loom3b() and the warnings about its fits.

.run_object <- function(record, title, files, console) {
  run <- .run_results(record)
  for (i in seq_along(run$analyses)) {
    run$analyses[[i]]$program <- title
    class(run$analyses[[i]]) <- "loomkin_fit"
  }
  run$files <- files
  run$console <- console
  structure(run, class = "loomkin_run")
}

# What a user must know about a fit before trusting it, one text per fault.
.fit_faults <- function(fit) {
  if (!isTRUE(fit$fitted)) return(character())
  f <- fit$fit
  faults <- character()
  if (identical(fit$converged, FALSE))
    faults <- c(faults, sprintf("the fit did not converge (%s)", f$message))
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

.warn_about_fits <- function(run) {
  for (fit in run$analyses)
    for (fault in .fit_faults(fit))
      warning(sprintf("analysis '%s': %s", fit$name, fault), call. = FALSE)
}
