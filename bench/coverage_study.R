# Coverage of 95% intervals over simulated truths: profile-likelihood, Wald
# and parametric-bootstrap percentile, bias-corrected and BCa intervals of
# LOOM-3A (all 30 parameters of 300 families) and LOOM-3B (the estimated
# paths, means and variances of 300 families), each replicate a fresh data
# set of `loomkin simulate`. Not part of the test command: it takes a while.
#
#   Rscript bench/coverage_study.R CLI [REPLICATES] [BOOTSTRAP_B] [JOBS] [CSV]
#
# CLI is the loomkin program (build/loomkin); REPLICATES data sets per model
# (default 500); BOOTSTRAP_B replicates of the bootstrap of each (default 200;
# 0: no bootstrap intervals); the data sets are shared among JOBS processes
# (default 4), each running its bootstraps as one job (`--jobs 1`). CSV, when
# given, receives one row per data set and parameter.
#
# The two models' data sets draw from different seeds (3A 1, 2, ...; 3B
# 100001, 100002, ...): with the same seed the fathers' values would be the
# same in both, and the two studies not independent. The Monte-Carlo standard
# error of a coverage over all parameters is that of the mean of the data
# sets' own coverages (the parameters of one data set are not independent);
# per parameter it is the binomial sqrt(p (1 - p) / n).

args <- commandArgs(trailingOnly = TRUE)
cli <- normalizePath(args[1])
replicates <- if (length(args) >= 2) as.integer(args[2]) else 500L
boot_b <- if (length(args) >= 3) as.integer(args[3]) else 200L
jobs <- if (length(args) >= 4) as.integer(args[4]) else 4L
csv <- if (length(args) >= 5) args[5] else NA_character_
dir <- tempfile("loomkin-coverage-")
dir.create(dir)
setwd(dir)
seed_base <- c("3a" = 0L, "3b" = 100000L)
methods <- c("profile", "wald", "percentile", "bias_corrected", "bca")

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

value <- function(x) if (is.null(x)) NA_real_ else x
covers <- function(lower, upper, t) lower <= t & t <= upper

# One data set: a row per parameter with TRUE/FALSE per method (NA where the
# interval has no bound), or NULL when the fit did not converge.
one <- function(model, seed) {
  prefix <- sprintf("%s-%d", model, seed)
  on.exit(unlink(list.files(pattern = paste0("^", prefix, "[.-]"))), add = TRUE)
  run("simulate", "--out", prefix, "--model", model, "--families", "300", "--seed", seed)
  run(model, paste0(prefix, ".job"), paste0(prefix, ".dat"), paste0(prefix, ".txt"),
      "/dev/null", "--json", paste0(prefix, ".json"), "--profile", "ALL")
  record <- jsonlite::fromJSON(paste0(prefix, ".json"), simplifyVector = FALSE)
  a <- record$analyses[[1]]
  if (!isTRUE(a$fit$converged)) return(data.frame(model = model, seed = seed, converged = FALSE))
  truth <- truth_of(prefix)
  z <- stats::qnorm(0.975)
  out <- do.call(rbind, lapply(a$profile, function(p) {
    t <- truth[[p$parameter]]
    se <- value(p$standard_error)
    data.frame(model = model, seed = seed, converged = TRUE, parameter = p$parameter,
               profile = covers(value(p$lower), value(p$upper), t),
               wald = covers(p$estimate - z * se, p$estimate + z * se, t))
  }))
  out$percentile <- out$bias_corrected <- out$bca <- NA
  out$boot_left_out <- NA_integer_
  if (boot_b > 0) {
    run("bootstrap", paste0(prefix, ".json"), "--replicates", boot_b, "--seed", seed,
        "--jobs", 1, "--json", paste0(prefix, "-boot.json"))
    b <- jsonlite::fromJSON(paste0(prefix, "-boot.json"), simplifyVector = FALSE)
    names <- vapply(b$parameters, `[[`, "", "name")
    for (p in b$parameters) {
      row <- out$parameter == p$name
      t <- truth[[p$name]]
      for (m in c("percentile", "bias_corrected", "bca"))
        out[row, m] <- covers(value(p[[m]][[1]]), value(p[[m]][[2]]), t)
    }
    out$boot_left_out <- b$replicates - b$converged
  }
  out
}

tasks <- c(lapply(seq_len(replicates), function(s) list("3a", seed_base[["3a"]] + s)),
           lapply(seq_len(replicates), function(s) list("3b", seed_base[["3b"]] + s)))
started <- Sys.time()
parts <- parallel::mclapply(tasks, function(t) one(t[[1]], t[[2]]), mc.cores = jobs,
                            mc.preschedule = FALSE)
failed <- vapply(parts, inherits, TRUE, "try-error")
if (any(failed)) stop(parts[[which(failed)[1]]])
fill <- function(d) {
  for (m in setdiff(c("parameter", methods, "boot_left_out"), names(d))) d[[m]] <- NA
  d
}
results <- do.call(rbind, lapply(parts, fill))
if (!is.na(csv)) utils::write.csv(results, csv, row.names = FALSE)

cat(sprintf("Coverage of 95%% intervals, %d data sets per model of 300 families (bootstrap B = %d)\n",
            replicates, boot_b))
cat(sprintf("%.1f minutes in %d processes\n\n",
            as.numeric(difftime(Sys.time(), started, units = "mins")), jobs))
fits <- unique(results[c("model", "seed", "converged")])
for (m in names(seed_base)) {
  d <- results[results$model == m & results$converged, ]
  cat(sprintf("%s: %d of %d fits converged; %d parameters per fit; bootstrap replicates left out: %d of %d\n",
              toupper(m), sum(fits$converged[fits$model == m]), sum(fits$model == m),
              length(unique(d$parameter)), sum(unique(d[c("seed", "boot_left_out")])$boot_left_out,
                                               na.rm = TRUE),
              boot_b * sum(fits$converged[fits$model == m])))
  cat(sprintf("  %-15s %9s %9s %13s\n", "method", "coverage", "MC s.e.", "no interval"))
  for (k in methods) {
    x <- d[[k]]
    per_set <- tapply(x, d$seed, mean, na.rm = TRUE)
    per_set <- per_set[is.finite(per_set)]
    if (!length(per_set)) next
    cat(sprintf("  %-15s %9.4f %9.4f %7d of %d\n", k, mean(x, na.rm = TRUE),
                stats::sd(per_set) / sqrt(length(per_set)), sum(is.na(x)), length(x)))
  }
}
cat("\nPer parameter (coverage; binomial MC s.e. about 0.0097 at 0.95 and 500 sets):\n")
per <- t(sapply(split(results[results$converged, ],
                      paste(results$model, results$parameter)[results$converged]),
                function(d) colMeans(d[methods], na.rm = TRUE)))
print(per, digits = 3)
