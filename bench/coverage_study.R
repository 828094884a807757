# Coverage of 95% intervals over simulated truths: profile-likelihood, Wald
# and parametric-bootstrap percentile intervals of LOOM-3A (all 30
# parameters of 300 families) and LOOM-3B (the estimated paths of 300
# families), each replicate a fresh data set of `loomkin simulate`.
# Not part of the test command: it takes a while.
#
#   Rscript bench/coverage_study.R CLI [REPLICATES] [BOOTSTRAP_B] [JOBS]
#
# CLI is the loomkin program (build/loomkin); REPLICATES data sets per model
# (default 500); BOOTSTRAP_B replicates of the bootstrap of each (default 0:
# no bootstrap intervals), in JOBS processes (default 4).

args <- commandArgs(trailingOnly = TRUE)
cli <- normalizePath(args[1])
replicates <- if (length(args) >= 2) as.integer(args[2]) else 500L
boot_b <- if (length(args) >= 3) as.integer(args[3]) else 0L
jobs <- if (length(args) >= 4) as.integer(args[4]) else 4L
dir <- tempfile("loomkin-coverage-")
dir.create(dir)
setwd(dir)

run <- function(...) {
  status <- system2(cli, c(...), stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("loomkin ", paste(c(...), collapse = " "), " failed")
}

# The true values of the analysis' free parameters: the .true file (3B:
# paths, means and variances).
truth_of <- function(prefix) {
  lines <- strsplit(trimws(readLines(paste0(prefix, ".true"))), "[[:space:]]+")
  stats::setNames(as.numeric(vapply(lines, `[`, "", 2)), vapply(lines, `[`, "", 1))
}

one <- function(model, seed) {
  prefix <- sprintf("%s-%d", model, seed)
  run("simulate", "--out", prefix, "--model", model, "--families", "300", "--seed", seed)
  program <- model
  run(program, paste0(prefix, ".job"), paste0(prefix, ".dat"), paste0(prefix, ".txt"),
      "/dev/null", "--json", paste0(prefix, ".json"), "--profile", "ALL")
  record <- jsonlite::fromJSON(paste0(prefix, ".json"), simplifyVector = FALSE)
  a <- record$analyses[[1]]
  if (!isTRUE(a$fit$converged)) return(NULL)
  truth <- truth_of(prefix)
  z <- stats::qnorm(0.975)
  rows <- lapply(a$profile, function(p) {
    t <- truth[[p$parameter]]
    lo <- if (is.null(p$lower)) NA else p$lower
    hi <- if (is.null(p$upper)) NA else p$upper
    se <- if (is.null(p$standard_error)) NA else p$standard_error
    data.frame(model = model, seed = seed, parameter = p$parameter,
               profile = lo <= t & t <= hi,
               wald = p$estimate - z * se <= t & t <= p$estimate + z * se)
  })
  out <- do.call(rbind, rows)
  if (boot_b > 0) {
    run("bootstrap", paste0(prefix, ".json"), "--replicates", boot_b, "--seed", seed,
        "--jobs", jobs, "--json", paste0(prefix, "-boot.json"))
    b <- jsonlite::fromJSON(paste0(prefix, "-boot.json"), simplifyVector = FALSE)
    covered <- vapply(b$parameters, function(p) {
      t <- truth[[p$name]]
      !is.null(p$percentile[[1]]) && p$percentile[[1]] <= t && t <= p$percentile[[2]]
    }, logical(1))
    out$bootstrap <- covered[match(out$parameter, vapply(b$parameters, `[[`, "", "name"))]
  } else {
    out$bootstrap <- NA
  }
  unlink(list.files(pattern = paste0("^", prefix)))
  out
}

results <- do.call(rbind, lapply(c("3a", "3b"), function(model)
  do.call(rbind, lapply(seq_len(replicates), function(s) one(model, s)))))
coverage <- function(d) colMeans(d[c("profile", "wald", "bootstrap")], na.rm = TRUE)
cat(sprintf("Coverage of 95%% intervals, %d replicates per model (bootstrap B = %d)\n",
            replicates, boot_b))
print(t(sapply(split(results, results$model), coverage)), digits = 3)
cat("\nPer parameter:\n")
print(t(sapply(split(results, paste(results$model, results$parameter)), coverage)), digits = 3)
