# update(): one analysis refitted with a change, from the fit's own
# parameter table, options and input.

#' Refit an analysis with a change
#'
#' `update()` refits an analysis with the changes given: the same data (and
#' data description: FM and TX cards), the same options and run settings,
#' starting from the fit's estimates. The analysis is the fit's as its
#' parameter table gives it: the parameters estimated (those at a bound
#' included), fixed at their values, or equal to another; the changes act on
#' it as the arguments of [loom3a()] describe an analysis.
#'
#' @param object A fit (`loomkin_fit`).
#' @param ... The changes: `fixed` (named values, or names fixed at the
#'   fit's estimates), `free` (parameters to estimate besides the fit's),
#'   `equal` (further equalities), `start`, `options`, `name`; and the run
#'   settings `polish`, `starts`, `per_family`, `verbose`, `terse`, `prolix`,
#'   `json`, `columns`.
#' @return The refitted analysis, a fit (`loomkin_fit`) of a run of its own.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' fit <- loom3a(file.path(example, "nuclear.job"), file.path(example, "nuclear.dat"))$analyses[[1]]
#' restricted <- update(fit, fixed = c(R13 = 0))
#' anova(restricted, fit)
#' @export
update.loomkin_fit <- function(object, ...) {
  .check_fitted(object)
  if (is.null(object$input)) .fail("analysis '%s' keeps no input to refit from", object$name)
  changes <- list(...)
  allowed <- c(setdiff(.analysis_arguments, "all"), .run_arguments)
  unknown <- setdiff(names(changes), allowed)
  if (length(changes) && (is.null(names(changes)) || any(!nzchar(names(changes)))))
    .fail("update() takes its changes by name: %s", paste(allowed, collapse = ", "))
  if (length(unknown))
    .fail("update() does not change %s (it changes %s)", paste(unknown, collapse = ", "),
          paste(allowed, collapse = ", "))
  input <- object$input
  program <- input$program
  request <- .changed_analysis(.analysis_of(object), changes, program)
  settings <- utils::modifyList(input$settings, changes[intersect(names(changes), .run_arguments)])
  job <- .built_job(program, .job_description(input$job), list(.analysis_request(program, request)))
  run <- .run_program(program, job, input$data, settings$terse, settings$prolix, settings$json,
                      settings$polish, settings$starts, settings$verbose, settings$per_family,
                      settings$columns)
  input$job <- job
  .with_input(run, input)$analyses[[1]]
}

# Section 1 of a job: its lines before the first "<EOF>" card.
.job_description <- function(lines) {
  ends <- which(startsWith(trimws(lines, "left"), "<EOF>"))
  lines[seq_len(if (length(ends)) ends[1] - 1L else length(lines))]
}

# The analysis of a fit as the arguments of loom3a() say one: estimated,
# fixed at the estimates, equalities led by the parameter the others equal;
# every parameter starting at its estimate; the options that differ from
# the program's defaults.
.analysis_of <- function(fit) {
  p <- fit$parameters
  equal <- p$status == "equal"
  chains <- lapply(split(p$name[equal], factor(p$equal_to[equal], unique(p$equal_to[equal]))),
                   function(members) members)
  chains <- Map(c, names(chains), chains)
  list(free = p$name[p$status %in% c("estimated", "at_bound")],
       fixed = stats::setNames(p$estimate, p$name)[p$status == "fixed"],
       equal = unname(chains), start = stats::setNames(p$estimate, p$name),
       options = .changed_options(fit$options, fit$program), name = fit$name)
}

# The options of the record that are not the program's defaults.
.changed_options <- function(options, program) {
  if (is.null(options)) return(NULL)
  defaults <- list(h = 9.99999974737875e-05, tol = 9.99999974737875e-05,
                   inlc = if (identical(program, "LOOM-3B")) 1 else 0, ivar = 1, iverb = 2,
                   polish = 1, start = 1, nstart = 1)
  changed <- Filter(Negate(is.null), lapply(names(defaults), function(key) {
    value <- options[[key]]
    if (is.null(value) || isTRUE(all.equal(as.numeric(value), defaults[[key]], tolerance = 1e-12)))
      NULL else stats::setNames(as.numeric(value), key)
  }))
  if (length(changed)) as.list(unlist(changed)) else NULL
}

# The analysis `a` with the changes: a fixed parameter leaves the estimated
# ones and any equality (all of an equality fixed, the equality goes); a
# freed one leaves the fixed ones; a new equality takes its parameters
# from both.
.changed_analysis <- function(a, changes, program) {
  if (!is.null(changes$fixed)) {
    fixed <- if (is.character(changes$fixed)) {
      .check_parameter_names(changes$fixed, program, "fixed")
      a$start[changes$fixed]
    } else .named_values(changes$fixed, program, "fixed")
    for (chain in a$equal) {
      if (chain[1] %in% names(fixed) && !all(chain %in% names(fixed)))
        .fail("%s is estimated with %s equal to it: fix them all, or equal them to another", chain[1],
              paste(setdiff(chain[-1], names(fixed)), collapse = " "))
    }
    a$equal <- Filter(function(chain) length(chain) >= 2L,
                      lapply(a$equal, setdiff, names(fixed)))
    a$free <- setdiff(a$free, names(fixed))
    a$fixed <- c(a$fixed[setdiff(names(a$fixed), names(fixed))], fixed)
  }
  if (!is.null(changes$free)) {
    free <- .check_parameter_names(changes$free, program, "free")
    a$fixed <- a$fixed[setdiff(names(a$fixed), free)]
    a$free <- union(a$free, free)
  }
  if (!is.null(changes$equal)) {
    equal <- .check_equalities(changes$equal, program)
    named <- unlist(equal, use.names = FALSE)
    a$fixed <- a$fixed[setdiff(names(a$fixed), named)]
    a$equal <- c(a$equal, equal)
  }
  if (!is.null(changes$start)) {
    start <- .named_values(changes$start, program, "start")
    a$start[names(start)] <- start
  }
  if (!is.null(changes$options))
    a$options <- utils::modifyList(as.list(a$options), as.list(.check_options(changes$options)))
  if (!is.null(changes$name)) a$name <- changes$name
  a
}
