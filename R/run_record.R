# The run's record (the JSON document of loom3aj/loom3bj, read by jsonlite
# without simplification) turned into data frames. JSON null becomes NA.

.num <- function(x) if (is.null(x)) NA_real_ else as.numeric(x)
.int <- function(x) if (is.null(x)) NA_integer_ else as.integer(x)
.chr <- function(x) if (is.null(x)) NA_character_ else as.character(x)
.lgl <- function(x) if (is.null(x)) NA else as.logical(x)

# A list of JSON objects as a data frame: one row per object, one column per
# name in `columns`, each converted by its function.
.rows <- function(objects, columns) {
  frame <- lapply(columns, function(convert) vector(mode = typeof(convert(NULL)), 0))
  for (name in names(columns))
    frame[[name]] <- vapply(objects, function(o) columns[[name]](o[[name]]),
                            columns[[name]](NULL))
  as.data.frame(frame, stringsAsFactors = FALSE)
}

# A 6 x 6 matrix over PF IF PM IM PC IC, given row by row.
.variable_matrix <- function(rows, variables, convert = .num) {
  values <- vapply(rows, function(row) vapply(row, convert, convert(NULL)), numeric(6))
  matrix(as.vector(values), 6, 6, byrow = TRUE, dimnames = list(variables, variables))
}

.parameter_columns <- list(name = .chr, status = .chr, equal_to = .chr, start = .num,
                           estimate = .num, u_score = .num, standard_error = .num,
                           effective_sample_size = .num, se_robust = .num)

.fit_columns <- list(minus_2_ln_l = .num, free_parameters = .int, iterated_at_end = .int,
                     values = .int, score_statistic = .num, penalty = .num, idg = .int,
                     message = .chr, iterations = .int, function_evaluations = .int,
                     outer_cycles = .int, non_positive_definite = .int, cpu_minutes = .num,
                     covariance = .chr)

.profile_columns <- list(parameter = .chr, level = .num, estimate = .num, standard_error = .num,
                         lower = .num, upper = .num, lower_status = .chr, upper_status = .chr,
                         lower_reason = .chr, upper_reason = .chr)

.optimum_columns <- list(minus_2_ln_l = .num, starts = .int, first_start = .int,
                         largest_difference = .num, converged = .int)
.polish_columns <- list(on = .lgl, fx_before = .num, fx_after = .num, steps = .int,
                        evaluations = .int, no_value_at_start = .lgl)

.likelihood_ratio_columns <- list(analysis = .int, previous = .int, delta_minus_2_ln_l = .num,
                                  delta_free_parameters = .int, restricted = .int,
                                  statistic = .num, df = .int, p_value = .num)

.variables <- c("PF", "IF", "PM", "IM", "PC", "IC")

.model_3b_results <- function(m) {
  list(expected_correlations = .variable_matrix(m$expected_correlations, .variables),
       sibling_phenotype_self_index = .num(m$sibling_phenotype_self_index),
       variance_components = .rows(m$variance_components,
                                   list(source = .chr, children = .num, children_se = .num,
                                        adults = .num, adults_se = .num)),
       genotype_environment_correlation = .num(m$genotype_environment_correlation),
       constraints = .rows(m$constraints, list(label = .chr, value = .num)))
}

# The covariance matrix of the iterated parameters, named; NULL without one.
.vcov_matrix <- function(v) {
  if (is.null(v)) return(NULL)
  names <- vapply(v$parameters, .chr, character(1))
  values <- vapply(v$matrix, function(row) vapply(row, .num, numeric(1)), numeric(length(names)))
  matrix(as.vector(values), length(names), byrow = TRUE, dimnames = list(names, names))
}

# The fit's verdict where the record gives one: converged (NA when the record
# has no such field) and the optimality measures behind it.
# A parameter the data hold at a bound reads "VPF (upper bound 1000)"; of the
# LOOM-3B constraints the active ones are kept, as "VARIANCE OF CHILD'S
# PHENOTYPE (multiplier 28.9, binding)".
.verdict <- function(fit) {
  optimality <- fit$optimality
  if (!is.null(optimality)) {
    optimality$held_at_bound <- vapply(optimality$held_at_bound, function(b)
      sprintf("%s (%s bound %s)", .chr(b$parameter), .chr(b$side), format(.num(b$bound))),
      character(1))
    active <- Filter(function(k) isTRUE(k$active), optimality$constraints)
    optimality$constraints <- NULL
    optimality$active_constraints <- vapply(active, function(k)
      sprintf("%s (multiplier %s%s)", .chr(k$label), format(.num(k$multiplier), digits = 3),
              if (isTRUE(k$binding)) ", binding" else ""), character(1))
  }
  list(converged = if (is.null(fit$converged)) NA else isTRUE(fit$converged),
       optimality = if (is.null(optimality)) NULL else
         lapply(optimality, function(x) if (is.list(x)) unlist(x) else x))
}

.analysis_results <- function(a) {
  fit <- if (is.null(a$fit)) NULL else .rows(list(a$fit), .fit_columns)
  c(list(number = .int(a$number),
         cards = vapply(a$cards, .chr, character(1)),
         fitted = isTRUE(a$fitted),
         parameters = .rows(a$parameters, .parameter_columns),
         not_fitted = .chr(a$not_fitted),
         fit = fit,
         polish = if (is.null(a$fit)) NULL else .rows(list(a$fit$polish), .polish_columns),
         vcov = if (is.null(a$fit)) NULL else .vcov_matrix(a$fit$vcov),
         vcov_robust = if (is.null(a$fit)) NULL else .vcov_matrix(a$fit$vcov_robust),
         starts = .starts_results(a$starts),
         profile = .rows(a$profile, .profile_columns),
         model_3b = if (is.null(a$model_3b)) NULL else .model_3b_results(a$model_3b)),
    if (is.null(a$fit)) list(converged = NA, optimality = NULL) else .verdict(a$fit))
}

# The analysis' starts: the paths started automatically, how many starts,
# the one reported and the distinct optima found (a data frame).
.starts_results <- function(s) {
  if (is.null(s)) return(NULL)
  list(automatic = vapply(s$automatic, .chr, character(1)),
       correlation_misfit = .num(s$correlation_misfit), count = .int(s$count),
       best_start = .int(s$best_start), optima = .rows(s$optima, .optimum_columns))
}

# A vector over the six variables, named by them.
.per_variable <- function(values, convert) {
  v <- vapply(values, convert, convert(NULL))
  names(v) <- .variables
  v
}

.family_summary_results <- function(s) {
  list(mean = .per_variable(s$mean, .num),
       variance = .per_variable(s$variance, .num),
       observations = .per_variable(s$observations, .int),
       max_per_family = .per_variable(s$max_per_family, .int),
       correlations = .variable_matrix(s$correlations, .variables),
       sample_sizes = .variable_matrix(s$sample_sizes, .variables))
}

.run_results <- function(record) {
  list(analyses = .named_analyses(lapply(record$analyses, .analysis_results)),
       likelihood_ratio = .rows(record$likelihood_ratio_tests$entries, .likelihood_ratio_columns),
       complete = isTRUE(record$complete),
       data = if (is.null(record$data)) NULL else .data_results(record$data),
       family_summary = if (is.null(record$family_summary)) NULL
                        else .family_summary_results(record$family_summary),
       record = record)
}

# The name of an analysis: the text of its first CC card, else analysis_<n>;
# repeated names are made unique.
.named_analyses <- function(analyses) {
  names <- vapply(seq_along(analyses), function(i) {
    cards <- analyses[[i]]$cards
    comment <- cards[grepl("^ *CC( |$)", cards)]
    text <- if (length(comment)) trimws(sub("^ *CC", "", comment[1])) else ""
    if (nzchar(text)) text else paste0("analysis_", i)
  }, character(1))
  names <- make.unique(names, sep = "_")
  for (i in seq_along(analyses)) analyses[[i]]$name <- names[i]
  stats::setNames(analyses, names)
}
