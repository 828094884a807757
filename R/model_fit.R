# Does the model fit? A LOOM-3B fit against the saturated LOOM-3A fit of the
# same families, the families that do not fit, and their pictures.

# What a fit keeps for the comparison and for fitting its job again: its run
# record as text, the job and data files the library read, and the job's
# polish and starts.
.keep_run_for_fits <- function(run, record_file, files, polish, nstart) {
  record_json <- if (file.exists(record_file)) readLines(record_file, warn = FALSE) else NULL
  for (i in seq_along(run$analyses)) {
    run$analyses[[i]]$record_json <- record_json
    run$analyses[[i]]$run_files <- files[c("job", "data")]
    run$analyses[[i]]$job_options <- list(polish = polish, starts = nstart)
  }
  run
}

# For consecutive fits of one run (ordered as anova() orders them), the
# chi-bar-square p-value of the run record's likelihood-ratio entry where the
# restricted fit fixes parameters at a bound, and the rules named.
.boundary_p_values <- function(fits) {
  p <- rep(NA_real_, length(fits))
  rules <- character()
  json <- fits[[1]]$record_json
  if (is.null(json) || !all(vapply(fits, function(f) identical(f$record_json, json), logical(1))))
    return(list(p = p, rules = rules))
  entries <- jsonlite::fromJSON(paste(json, collapse = "\n"),
                                simplifyVector = FALSE)$likelihood_ratio_tests$entries
  for (k in seq_along(fits)[-1L]) {
    pair <- c(fits[[k]]$number, fits[[k - 1L]]$number)
    for (e in entries) {
      if (!setequal(c(e$analysis, e$previous), pair) || is.null(e$p_value_boundary)) next
      p[k] <- e$p_value_boundary
      rules <- c(rules, e$boundary_rule)
    }
  }
  list(p = p, rules = rules)
}

# The comparison of the library (loomcmp) on the two fits' run records.
.compare_fits <- function(fit3a, fit3b) {
  for (fit in list(fit3a, fit3b)) {
    .check_fitted(fit)
    if (is.null(fit$record_json))
      stop(sprintf("analysis '%s' carries no run record to compare", fit$name), call. = FALSE)
  }
  files <- tempfile(c("loomkin-3a-", "loomkin-3b-", "loomkin-comparison-"), fileext = ".json")
  report <- tempfile("loomkin-comparison-", fileext = ".txt")
  on.exit(unlink(c(files, report)), add = TRUE)
  writeLines(fit3a$record_json, files[1], useBytes = TRUE)
  writeLines(fit3b$record_json, files[2], useBytes = TRUE)
  outcome <- tryCatch({
    .Fortran("loomcmp", .terminated_name(files[1]), .terminated_name(files[2]),
             as.integer(fit3a$number), as.integer(fit3b$number), .terminated_name(files[3]),
             .terminated_name(report), PACKAGE = "loomkin")
    NULL
  }, error = function(e) conditionMessage(e))
  if (!is.null(outcome))
    stop(sprintf("LOOM-3B analysis '%s' cannot be compared with LOOM-3A analysis '%s': %s",
                 fit3b$name, fit3a$name, sub("^.*COMPARE: REFUSED: ", "", outcome)),
         call. = FALSE)
  comparison <- jsonlite::fromJSON(files[3], simplifyVector = TRUE)
  comparison$report <- readLines(report)
  comparison
}

# anova(fit3a, fit3b): the likelihood-ratio test of the path model against
# the saturated analysis, with the fit indices.
.anova_path_model <- function(fit3a, fit3b) {
  cmp <- .compare_fits(fit3a, fit3b)
  boundary <- if (is.null(cmp$p_value_boundary)) NA_real_ else cmp$p_value_boundary
  table <- data.frame(Free = c(fit3a$fit$free_parameters, fit3b$fit$free_parameters),
                      `-2 ln L` = c(fit3a$fit$minus_2_ln_l, fit3b$fit$minus_2_ln_l),
                      Chisq = c(NA, cmp$chi_square), Df = c(NA, cmp$df),
                      `Pr(>Chisq)` = c(NA, cmp$p_value), `Pr(>Chisq) boundary` = c(NA, boundary),
                      check.names = FALSE,
                      row.names = make.unique(.short_names(c(fit3a$name, fit3b$name))))
  if (is.na(boundary)) table[["Pr(>Chisq) boundary"]] <- NULL
  indices <- sprintf("RMSEA %.4f (90%% interval %.4f to %.4f), CFI %s, TLI %s, SRMR %s",
                     cmp$rmsea %||% NA_real_, cmp$rmsea_interval[1] %||% NA_real_,
                     cmp$rmsea_interval[2] %||% NA_real_,
                     format(cmp$cfi %||% NA_real_, digits = 4), format(cmp$tli %||% NA_real_, digits = 4),
                     format(cmp$srmr %||% NA_real_, digits = 4))
  heading <- paste0("LOOM-3B path model against the saturated LOOM-3A analysis (",
                    cmp$families, " families)\n", indices, "\n",
                    if (!is.null(cmp$boundary_rule)) paste0("Boundary rule: ", cmp$boundary_rule, "\n"))
  structure(table, heading = heading, comparison = cmp, class = c("anova", "data.frame"))
}

#' Does the model fit?
#'
#' `anova(fit3a, fit3b)` tests a LOOM-3B fit (the path model) against the
#' saturated LOOM-3A fit of the same families (every mean, variance and
#' correlation free): chi-square = -2 ln L(3B) - (-2 ln L(3A)) on free(3A) -
#' free(3B) degrees of freedom, and where LOOM-3B parameters are at a bound
#' or LOOM-3B inequality constraints active at the estimates the p-value of
#' the chi-bar-square mixture that boundary implies, with the
#' rule in the heading; the heading gives RMSEA with its 90% interval, CFI and
#' TLI (against the independence model of the data) and SRMR (the formulas
#' are in the user guide). The comparison is refused with the reason when the
#' fits are of different data, when one has not converged, or when the
#' LOOM-3A analysis is not the saturated one. `residuals(fit3b, fit3a)` gives
#' for each correlation the LOOM-3A estimate, the LOOM-3B expected value,
#' their difference and a standardised residual: the difference over
#' sqrt(Var r(3A) - J Var(3B) J'), J the derivatives of the expected
#' correlation by the path model's estimates, or where that variance is not
#' positive over SE(3A) (`standardized_by` says which).
#'
#' `family_diagnostics(fit)` (and `influence(fit)`) fits the fit's job again
#' with the diagnostics of single families on and gives one row per family:
#' `id` (as the data have it), `values`, `minus_2_ln_l` (its term of -2 ln
#' L), `d2` (its squared Mahalanobis distance) with `p_value` = P(chi-square
#' (values) > d2), `cook` (a Cook-type distance of its one-step influence)
#' and `delta_<name>`, the one-step change of each estimate when the family
#' is left out. The job and data files of the fit must still exist.
#'
#' `plot(fit)` draws a QQ plot of the families' d2 against chi-square
#' quantiles and an index plot of their influence (`which = c("qq",
#' "influence")`); for a LOOM-3B fit `which = "paths"` draws the path diagram
#' with the estimates on the arrows, as `path_diagram()` does.
#'
#' @param x,model A fit (`loomkin_fit`).
#' @param fit A fit.
#' @param which The plots to draw.
#' @param estimates Named LOOM-3B estimates to print on the arrows (`NULL`:
#'   the names of the paths only).
#' @param ... Not used.
#' @return `family_diagnostics()` and `influence()` a data frame with a row per
#'   family; `plot()` and `path_diagram()` their argument invisibly.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' # The example's saturated LOOM-3A analysis and a LOOM-3B one.
#' job <- file.path(tempdir(), "paths.job")
#' writeLines(c(readLines(file.path(example, "nuclear.job"))[1:9], "<EOF>",
#'              "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=0,",
#'              "    W=1)",
#'              "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)",
#'              "<EOF>"), job)
#' data <- file.path(example, "nuclear.dat")
#' fit3a <- suppressWarnings(loom3a(job, data))$analyses[[1]]
#' fit3b <- suppressWarnings(loom3b(job, data))$analyses[[1]]
#' anova(fit3a, fit3b)
#' residuals(fit3b, fit3a)
#' families <- family_diagnostics(fit3b)
#' head(families[order(-families$cook), c("id", "values", "d2", "p_value", "cook")])
#' path_diagram(coef(fit3b))
#' @name model_fit
NULL

# residuals(fit3b, fit3a): the comparison's residual correlations.
.residual_correlations <- function(object, saturated) {
  if (!inherits(saturated, "loomkin_fit"))
    stop("residuals() of a LOOM-3B fit against another need the saturated LOOM-3A fit: residuals(fit3b, fit3a)",
         call. = FALSE)
  r <- .compare_fits(saturated, object)$residuals
  rownames(r) <- r$correlation
  r
}

#' @rdname model_fit
#' @export
family_diagnostics <- function(fit) {
  .check_fitted(fit)
  files <- fit$run_files
  if (is.null(files) || !all(file.exists(c(files$job, files$data))))
    stop(sprintf("the job and data files of analysis '%s' are no longer there: fit it again",
                 fit$name), call. = FALSE)
  settings <- .programs[[if (identical(fit$program, "LOOM-3A")) "3a" else "3b"]]
  scratch <- tempfile(c("terse-", "prolix-", "record-", "families-"))
  on.exit(unlink(scratch), add = TRUE)
  .Fortran("famdgn", .terminated_name(scratch[4]), PACKAGE = "loomkin")
  on.exit(.Fortran("famdgn", .terminated_name(""), PACKAGE = "loomkin"), add = TRUE)
  utils::capture.output(
    .Fortran(settings$routine, .terminated_name(files$job), .terminated_name(files$data),
             .terminated_name(scratch[1]), .terminated_name(scratch[2]),
             .terminated_name(scratch[3]), as.integer(fit$job_options$polish),
             as.integer(fit$job_options$starts), PACKAGE = "loomkin"))
  record <- jsonlite::fromJSON(scratch[3], simplifyVector = FALSE)
  again <- record$analyses[[fit$number]]$fit$minus_2_ln_l
  if (!isTRUE(all.equal(again, fit$fit$minus_2_ln_l, tolerance = 1e-10)))
    warning(sprintf("analysis '%s' fitted again ends at -2 ln L %.10g, not %.10g: the files have changed",
                    fit$name, again, fit$fit$minus_2_ln_l), call. = FALSE)
  table <- utils::read.csv(scratch[4], colClasses = c(id = "character"))
  table <- table[table$analysis == fit$number, , drop = FALSE]
  rownames(table) <- NULL
  table
}

#' @rdname model_fit
#' @export
influence.loomkin_fit <- function(model, ...) family_diagnostics(model)

#' @rdname model_fit
#' @export
plot.loomkin_fit <- function(x, which = c("qq", "influence"), ...) {
  which <- match.arg(which, c("qq", "influence", "paths"), several.ok = TRUE)
  if ("paths" %in% which) {
    if (!identical(x$program, "LOOM-3B")) stop("the path diagram is that of a LOOM-3B fit", call. = FALSE)
    path_diagram(stats::setNames(x$parameters$estimate, x$parameters$name))
  }
  if (!any(c("qq", "influence") %in% which)) return(invisible(x))
  f <- family_diagnostics(x)
  if ("qq" %in% which) {
    # Families of different sizes on one scale: each d2 taken to the
    # chi-square quantile of the median size at its own tail probability.
    df <- stats::median(f$values)
    on_scale <- sort(stats::qchisq(f$p_value, df, lower.tail = FALSE))
    expected <- stats::qchisq(stats::ppoints(length(on_scale)), df)
    graphics::plot(expected, on_scale, xlab = sprintf("chi-square(%g) quantiles", df),
                   ylab = sprintf("family d2 on the chi-square(%g) scale", df),
                   main = paste("Families' Mahalanobis distances:", x$name))
    graphics::abline(0, 1, lty = 2)
  }
  if ("influence" %in% which && any(!is.na(f$cook))) {
    graphics::plot(seq_len(nrow(f)), f$cook, type = "h", xlab = "family (storage order)",
                   ylab = "Cook-type distance", main = paste("Influence of each family:", x$name))
    top <- utils::head(order(-f$cook), 5L)
    graphics::text(top, f$cook[top], f$id[top], pos = 3, cex = 0.7)
  }
  invisible(x)
}

#' @rdname model_fit
#' @export
path_diagram <- function(estimates = NULL) {
  value <- function(...) {
    names <- c(...)
    if (is.null(estimates) || !all(names %in% names(estimates))) return("")
    sprintf("=%.2f", prod(estimates[names]))
  }
  label <- function(text, ...) paste0(text, value(...))
  op <- graphics::par(mar = c(0.5, 0.5, 0.5, 0.5))
  on.exit(graphics::par(op))
  graphics::plot.new()
  graphics::plot.window(c(0, 10), c(0, 7.2))
  node <- function(x, y, label, latent = TRUE) {
    if (latent) graphics::symbols(x, y, circles = 0.42, inches = FALSE, add = TRUE, bg = "grey92")
    else graphics::rect(x - 0.45, y - 0.32, x + 0.45, y + 0.32, col = "white")
    graphics::text(x, y, label, font = 2)
  }
  path <- function(x0, y0, x1, y1, label, curve = 0, ...) {
    graphics::arrows(x0, y0, x1, y1, length = 0.08, ...)
    graphics::text((x0 + x1) / 2 + curve, (y0 + y1) / 2, label, cex = 0.85, col = "navy")
  }
  # Father (left), mother (right), child (bottom centre)
  for (side in list(list(x = 1.6, who = "father"), list(x = 8.4, who = "mother"))) {
    x <- side$x
    node(x - 0.9, 5.4, "G"); node(x + 0.9, 5.4, "C")
    node(x - 0.9, 3.6, "P", FALSE); node(x + 0.9, 3.6, "I", FALSE)
    path(x - 0.9, 5.0, x - 0.9, 3.95, label("ZH", "Z", "H"), -0.3)
    path(x + 0.9, 5.0, x + 0.9, 3.95, label("VI", "V", "I"), 0.3)
    path(x - 0.6, 5.1, x + 0.6, 3.9, "", 0)
    path(x + 0.6, 5.1, x - 0.6, 3.9, "", 0)
    graphics::text(x - 0.3, 5.0, label("WJ", "W", "J"), cex = 0.8, col = "navy")
    graphics::text(x + 0.3, 5.0, label("YC", "Y", "C"), cex = 0.8, col = "navy")
    graphics::text(x, 6.3, side$who, font = 3)
  }
  # Spouse correlations
  graphics::arrows(2.9, 5.6, 7.1, 5.6, code = 3, length = 0.06, lty = 2)
  graphics::text(5, 5.85, paste0(label("M", "M"), ", ", label("U", "U"),
                                 " (genotypes, environments)"), cex = 0.8)
  graphics::arrows(2.1, 3.3, 7.9, 3.3, code = 3, length = 0.06, lty = 2)
  graphics::text(5, 3.5, paste0(label("P", "P"), " (phenotypes)"), cex = 0.8)
  # Child
  node(4.1, 2.0, "G"); node(5.9, 2.0, "C")
  node(4.1, 0.45, "P", FALSE); node(5.9, 0.45, "I", FALSE)
  path(4.1, 1.6, 4.1, 0.8, label("H", "H"), -0.25)
  path(5.9, 1.6, 5.9, 0.8, label("I", "I"), 0.25)
  path(4.4, 1.7, 5.6, 0.75, "", 0)
  path(5.6, 1.7, 4.4, 0.75, "", 0)
  graphics::text(4.62, 1.22, label("J", "J"), cex = 0.8, col = "navy")
  graphics::text(5.38, 1.22, label("C", "C"), cex = 0.8, col = "navy")
  graphics::segments(0.7, 5.0, 3.9, 2.35, col = "darkgreen")
  graphics::arrows(3.9, 2.35, 3.95, 2.3, length = 0.08, col = "darkgreen")
  graphics::segments(7.5, 5.0, 4.3, 2.35, col = "darkgreen")
  graphics::arrows(4.3, 2.35, 4.25, 2.3, length = 0.08, col = "darkgreen")
  path(2.5, 5.0, 5.6, 2.3, label("FF", "FF"), -0.5, col = "firebrick")
  path(9.3, 5.0, 6.2, 2.3, label("FM", "FM"), 0.5, col = "firebrick")
  graphics::text(6.7, 2.0, label("B", "B"), col = "firebrick")
  graphics::arrows(7.0, 2.0, 6.35, 2.0, length = 0.08, col = "firebrick")
  graphics::legend("bottomleft", bty = "n", cex = 0.75, lty = c(1, 1, 2),
                   col = c("darkgreen", "firebrick", "black"),
                   legend = c("genes: half from each parent", "culture: FF, FM, residual B",
                              "spouse correlations"))
  invisible(estimates)
}
