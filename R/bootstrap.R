# The parametric bootstrap of a fit from R: replicate data sets drawn from
# the fitted model with the data's own family structure, fitted by the
# fit's job, in chunks over the processes of a cluster of the parallel
# package (or forked cores), reproducible for a seed however they are shared.

#' Parametric bootstrap of a fitted analysis
#'
#' Draws `B` replicate data sets from the fitted model of `fit`, each with the
#' data's own family structure (every family keeps its members and its
#' numbers of children's phenotypes and indices), fits each with the fit's
#' job (the same analyses, cards and options) and summarizes the estimates of
#' the replicates whose fit converged; those that did not converge or were
#' not fitted are counted and left out. Replicate `r` draws from a generator
#' seeded by `seed` and `r` alone, so the result is the same for any number
#' of processes and any cluster.
#'
#' The BCa interval (bias-corrected and accelerated) takes the quantiles of
#' the replicates at the levels \eqn{\Phi(z_0 + (z_0 + z)/(1 - a(z_0 + z)))}
#' for \eqn{z} the normal quantiles of the two tails: the bias correction
#' \eqn{z_0} is the normal quantile of the share of replicates below the
#' estimate, the acceleration \eqn{a = \sum_f u_f^3 / (6 (\sum_f u_f^2)^{3/2})}
#' measures the skew of the families' influence on the estimate, \eqn{u_f} being
#' minus the one-step change of the estimate when family \eqn{f} is left out
#' (the `delta_` columns of [family_diagnostics()]: an infinitesimal jackknife
#' over families, which a leave-one-out refit of each family approximates to
#' within its one Newton step). Without the fit's covariance matrix, or for a
#' parameter held at a bound, there is no acceleration and the BCa interval
#' is NA; so it is where the acceleration is so large that a level is not
#' defined (\eqn{1 - a(z_0 + z) \le 0}).
#'
#' The replicates run in chunks: on `cl`, a cluster of the parallel package
#' ([parallel::makePSOCKcluster()], [parallel::makeForkCluster()], or one
#' over several machines, each with loomkin installed), else on `cores`
#' forked processes ([parallel::mclapply()]; not on Windows), else in this
#' process. The library runs one job at a time per process, so the work is
#' shared by processes, never by threads.
#'
#' @param fit A converged fit (`loomkin_fit`) of [loom3a()] or [loom3b()].
#' @param B Number of replicates, at least 2.
#' @param seed Seed: a whole number from 0 to 2^53.
#' @param cores Number of forked processes when `cl` is `NULL`.
#' @param cl `NULL`, or a cluster of the parallel package.
#' @param level Confidence level of the intervals.
#' @return An object of class `loomkin_bootstrap`: a list with `table` (a
#'   data frame with a row per free parameter: `estimate`, `std_error` from
#'   the information matrix, `boot_se`, `boot_mean`, the percentile interval
#'   `lower`, `upper`, the bias-corrected percentile interval `bc_lower`,
#'   `bc_upper`, the bias correction `z0`, the `acceleration` and the BCa
#'   interval `bca_lower`, `bca_upper`), `estimates` (a `B` x parameters matrix, NA
#'   where a replicate was not fitted), `converged` and `fitted` (logical per
#'   replicate), `B`, `seed` and `level`.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' run <- loom3a(file.path(example, "nuclear.job"), file.path(example, "nuclear.dat"))
#' boot <- bootstrap(run$analyses[[3]], B = 20, seed = 1)
#' head(boot$table)
#' @export
bootstrap <- function(fit, B, seed, cores = 1L, cl = NULL, level = 0.95) {
  if (!inherits(fit, "loomkin_fit") || !isTRUE(fit$fitted) || !isTRUE(fit$converged))
    stop("fit must be a converged fit of loom3a() or loom3b()", call. = FALSE)
  B <- .check_count(B, "B", lowest = 2L)
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed) || seed != round(seed) ||
      seed < 0 || seed > 2^53)
    stop("seed must be a whole number from 0 to 2^53", call. = FALSE)
  cores <- .check_count(cores, "cores")
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("level must be a number between 0 and 1", call. = FALSE)
  s <- fit$refit_settings
  if (is.null(s)) stop("the fit cannot be run again: it has no job", call. = FALSE)
  free <- fit$parameters$status %in% c("estimated", "at_bound")
  names <- fit$parameters$name[free]
  workers <- if (!is.null(cl)) length(cl) else cores
  size <- max(1L, ceiling(B / (4L * workers)))
  chunks <- split(seq_len(B) - 1L, ceiling(seq_len(B) / size))
  task <- list(program = s$program, job = normalizePath(s$job), data = normalizePath(s$data),
               polish = s$polish, starts = .check_starts(s$starts), analysis = fit$number,
               seed = seed, parameters = length(names))
  run_chunk <- .chunk_runner(task)
  parts <- if (!is.null(cl)) {
    parallel::parLapply(cl, chunks, run_chunk)
  } else if (cores > 1L && .Platform$OS.type != "windows") {
    parallel::mclapply(chunks, run_chunk, mc.cores = cores)
  } else {
    lapply(chunks, run_chunk)
  }
  for (p in parts) if (inherits(p, "try-error") || is.character(p)) stop(p, call. = FALSE)
  status <- unlist(lapply(parts, `[[`, "status"))
  estimates <- do.call(rbind, lapply(parts, `[[`, "estimates"))
  dimnames(estimates) <- list(NULL, names)
  fitted <- status >= 1L
  converged <- status == 2L
  estimates[!fitted, ] <- NA_real_
  # Every chunk ran the same fit of the data: the first one's acceleration.
  .bootstrap_object(fit, names, estimates, parts[[1L]]$acceleration, fitted, converged, B, seed,
                    level)
}

# The function a worker runs on a chunk: its environment holds the task
# alone (a cluster sends it whole).
.chunk_runner <- function(task) function(chunk) .bootstrap_chunk(task, chunk[1L], length(chunk))

# One chunk of replicates (first, first + 1, ...) in this process: the
# estimates (count x parameters) and the status of each (0 not fitted, 1
# fitted, 2 converged). A cluster's worker finds it through the closure
# bootstrap() sends, whose environment is the package's namespace.
.bootstrap_chunk <- function(task, first, count) {
  scratch <- tempfile("loomkin-bootstrap-")
  dir.create(scratch)
  on.exit(unlink(scratch, recursive = TRUE), add = TRUE)
  .Fortran("famsum", 0L, PACKAGE = "loomkin")
  out <- NULL
  utils::capture.output(out <- .Fortran(
    "lboot", .terminated_name(task$job), .terminated_name(task$data),
    .terminated_name(scratch), as.integer(if (task$program == "3a") 1L else 2L),
    as.integer(task$analysis), as.integer(task$polish), as.integer(task$starts),
    as.double(task$seed), as.integer(first), as.integer(count), as.integer(task$parameters),
    status = integer(count), estimates = double(count * task$parameters),
    acceleration = double(task$parameters), PACKAGE = "loomkin"))
  list(status = out$status,
       estimates = matrix(out$estimates, nrow = count, ncol = task$parameters, byrow = TRUE),
       acceleration = out$acceleration)
}

# The summary of the converged replicates: bootstrap SE and mean, the
# percentile, bias-corrected percentile and BCa intervals (BCa with the
# acceleration from the data's families' influence on each estimate; NA where
# there is none, or where the adjusted level 1 - a (z0 + z) is not positive).
.bootstrap_object <- function(fit, names, estimates, acceleration, fitted, converged, B, seed,
                              level) {
  tail <- (1 - level) / 2
  se_info <- fit$parameters$standard_error[match(names, fit$parameters$name)]
  t0 <- fit$parameters$estimate[match(names, fit$parameters$name)]
  acceleration[!is.finite(acceleration)] <- NA_real_
  z <- stats::qnorm(1 - tail)
  bca_level <- function(z0, a, zq) {
    d <- 1 - a * (z0 + zq)
    if (is.na(d) || d <= 0) NA_real_ else stats::pnorm(z0 + (z0 + zq) / d)
  }
  rows <- lapply(seq_along(names), function(k) {
    x <- sort(estimates[converged, k])
    x <- x[is.finite(x)]
    if (length(x) < 2L) return(rep(NA_real_, 9))
    share <- min(max(mean(x < t0[k]), 0.5 / length(x)), 1 - 0.5 / length(x))
    z0 <- stats::qnorm(share)
    q <- function(p) if (is.na(p)) NA_real_ else unname(stats::quantile(x, p, type = 7))
    c(stats::sd(x), mean(x), q(tail), q(1 - tail), q(stats::pnorm(2 * z0 - z)),
      q(stats::pnorm(2 * z0 + z)), z0, q(bca_level(z0, acceleration[k], -z)),
      q(bca_level(z0, acceleration[k], z)))
  })
  m <- do.call(rbind, rows)
  table <- data.frame(estimate = t0, std_error = se_info, boot_se = m[, 1], boot_mean = m[, 2],
                      lower = m[, 3], upper = m[, 4], bc_lower = m[, 5], bc_upper = m[, 6],
                      z0 = m[, 7], acceleration = acceleration, bca_lower = m[, 8],
                      bca_upper = m[, 9], row.names = names)
  if (any(!converged))
    warning(sprintf("analysis '%s': %d of %d replicates left out (%d not converged, %d not fitted)",
                    fit$name, sum(!converged), B, sum(fitted & !converged), sum(!fitted)),
            call. = FALSE)
  structure(list(table = table, estimates = estimates, converged = converged, fitted = fitted,
                 B = B, seed = seed, level = level), class = "loomkin_bootstrap")
}
