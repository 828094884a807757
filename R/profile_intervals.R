# Profile-likelihood intervals of a fit: from its record when the run asked
# for them, otherwise by running the fit's job again with them asked for.

# The profile rows of `parm` at `level`: those of the fit's own record when
# it has them all, else those of a new run of its job asking for them.
.profile_rows <- function(object, parm, level) {
  # The record names a derived quantity as the library reads it: upper case,
  # without the blanks around it.
  parm <- ifelse(parm %in% object$parameters$name, parm, toupper(trimws(parm)))
  rows <- object$profile
  if (!is.null(rows) && all(parm %in% rows$parameter[abs(rows$level - level) < 1e-12]))
    return(rows[match(parm, rows$parameter), ])
  s <- object$refit_settings
  if (is.null(s))
    stop(sprintf("analysis '%s' cannot be run again for its profile intervals", object$name),
         call. = FALSE)
  run <- suppressWarnings(.run_program(s$program, s$job, s$data, NULL, NULL, NULL, s$polish,
                                       s$starts, FALSE, s$per_family, NULL, profile = parm,
                                       level = level))
  again <- run$analyses[[object$number]]
  if (is.null(again) || !isTRUE(all.equal(coef(again), coef(object), tolerance = 0)))
    stop(sprintf("analysis '%s': its job, run again, did not give the same fit", object$name),
         call. = FALSE)
  again$profile[match(parm, again$profile$parameter), ]
}

# confint(method = "profile"): the limits, NA where a bound is missing, with
# the reason as an attribute and in a warning.
.profile_confint <- function(object, parm, level, labels) {
  rows <- .profile_rows(object, parm, level)
  limits <- cbind(rows$lower, rows$upper)
  dimnames(limits) <- list(parm, labels)
  status <- cbind(rows$lower_status, rows$upper_status)
  dimnames(status) <- dimnames(limits)
  attr(limits, "status") <- status
  reason <- ifelse(!is.na(rows$lower_reason), paste("lower:", rows$lower_reason),
                   ifelse(!is.na(rows$upper_reason), paste("upper:", rows$upper_reason),
                          NA_character_))
  if (any(!is.na(reason))) {
    warning(sprintf("analysis '%s': no profile bound for %s", object$name,
                    paste(sprintf("%s (%s)", parm[!is.na(reason)], reason[!is.na(reason)]),
                          collapse = ", ")), call. = FALSE)
    attr(limits, "reason") <- stats::setNames(reason, parm)
  }
  limits
}
