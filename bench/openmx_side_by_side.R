# Side by side with OpenMx on the same data: the whole `loomkin 3a` run (the
# process started and ended) against OpenMx's mxRun alone on the same
# families (FIML, SLSQP), on one thread (OpenMx's default) and on several,
# with -2 ln L of both at their optimum and the ratio of the times per data
# set: four simulated shapes, where the LOOM-3A analysis estimates all 30
# parameters, and a real data set, where it estimates the 10 parameters of
# its one measurement.
#
# Not part of the test command: it needs R with OpenMx (Debian's
# r-cran-openmx) and jsonlite and a built command-line tool. Run it from
# anywhere as
#
#   Rscript bench/openmx_side_by_side.R [LOOMKIN] [RUNS] [THREADS]
#
# LOOMKIN is the command-line tool (default build/loomkin under the
# repository root, or $LOOMKIN_CLI); RUNS the timed runs of each program per
# data set (default 5; the medians are printed); THREADS OpenMx's threads in
# its second timing (default 6). The simulated data are drawn by `loomkin
# simulate` in a temporary directory, with 8% of the values missing: without
# missing values OpenMx sees a handful of missingness patterns and runs
# several times faster than on data as they come.
#
# The real data set is OpenMx's extended twin-kinship data (mzmData,
# dzmData, mzfData, dzfData, dzoData: the ETC88 example, one measurement e1
# .. e18 of 18 relatives per twin pair), made into nuclear families as
# twin_kinship_records() below says: per twin pair the twins' parents with
# the twins and their brothers and sisters as children, and each twin with
# his or her spouse and their children (the twin's sex says whether the twin
# is father or mother). A twin is thus a child in one family and a parent in
# another, which a likelihood over independent families does not know: the
# families are a real data set's shapes and values for timing, not an
# analysis of it. There is no index measurement (IF, IM, IC are missing
# throughout), so the analysis estimates UPF UPM UPC VPF VPM VPC R13 R15 R35
# R55 and OpenMx the same ten.
#
# OpenMx is given the values loomkin computes with: the data file's values
# as loomkin stores them, in single precision (more digits would move
# OpenMx's optimum by more than the two programs' tolerances).
#
# The model given to OpenMx is model 3A written out for a family laid out
# wide: father PF IF, mother PM IM, then each child's PC and IC, absent
# values NA (a variable without any value is left out with its parameters).
# Means and variances depend only on the family variable; the correlation of
# two columns is that of their two variables (R12 ... R46), R55 and R66
# between two children, R56 between one child's PC and another's IC, R65
# between one child's PC and IC. loomkin's -2 ln L leaves out the constant,
# OpenMx's holds log(2 pi) for every observed value: it is taken off before
# the two are compared.

suppressPackageStartupMessages({
  library(OpenMx)
  library(jsonlite)
})

args <- commandArgs(trailingOnly = TRUE)
script_dir <- local({
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else getwd()
})
cli <- if (length(args) >= 1) args[1] else Sys.getenv("LOOMKIN_CLI",
  file.path(dirname(script_dir), "build", "loomkin"))
runs <- if (length(args) >= 2) as.integer(args[2]) else 5L
threads <- if (length(args) >= 3) as.integer(args[3]) else 6L
stopifnot(file.exists(cli), runs >= 1, threads >= 1)
cli <- normalizePath(cli)

# The simulated shapes: families, children per family, missing-value rate.
shapes <- data.frame(
  families = c(300L, 1500L, 3200L, 20000L),
  children = c("0:5", "0:5", "0:3", "1:4"),
  missing = 0.08,
  stringsAsFactors = FALSE
)

mxOption(NULL, "Default optimizer", "SLSQP")

family_variables <- c("PF", "IF", "PM", "IM", "PC", "IC")
parameter_labels <- c(paste0("U", family_variables), paste0("V", family_variables))

# Values as loomkin's family store holds them: rounded to single precision.
as_stored <- function(x) {
  present <- !is.na(x)
  x[present] <- readBin(writeBin(x[present], raw(), size = 4), "double", size = 4,
                        n = sum(present))
  x
}

# The families of a data file written by `loomkin simulate` (FORMAT
# (F6.0,1X,F1.0,1X,F12.5,1X,F12.5): ID PO PH IN, a blank field missing),
# wide: one row per family. A record without ID, PO or PH is not taken, as
# loomkin's assembler rejects it; consecutive records of one ID make a family.
wide_families <- function(file) {
  r <- read.fwf(file, widths = c(6, -1, 1, -1, 12, -1, 12),
                col.names = c("id", "po", "ph", "in_"), colClasses = "numeric")
  missing_code <- 999
  for (v in names(r)) r[[v]][!is.na(r[[v]]) & r[[v]] == missing_code] <- NA
  for (v in c("ph", "in_")) r[[v]] <- as_stored(r[[v]])
  r <- r[!is.na(r$id) & !is.na(r$po) & !is.na(r$ph), ]
  run <- cumsum(c(TRUE, r$id[-1] != r$id[-nrow(r)]))
  families <- split(r, run)
  k <- max(vapply(families, function(f) sum(f$po == 3), integer(1)))
  columns <- c("PF", "IF", "PM", "IM", paste0("PC", seq_len(k)), paste0("IC", seq_len(k)))
  wide <- matrix(NA_real_, length(families), length(columns), dimnames = list(NULL, columns))
  for (f in seq_along(families)) {
    fam <- families[[f]]
    for (parent in 1:2) {
      row <- fam[fam$po == parent, ]
      if (nrow(row) == 1) wide[f, 2 * parent - 1:0] <- c(row$ph, row$in_)
    }
    kids <- fam[fam$po == 3, ]
    for (c in seq_len(nrow(kids))) {
      wide[f, paste0("PC", c)] <- kids$ph[c]
      wide[f, paste0("IC", c)] <- kids$in_[c]
    }
  }
  as.data.frame(wide)
}

# Model 3A for the columns of `wide` that hold a value.
model_3a <- function(wide) {
  wide <- wide[colSums(!is.na(wide)) > 0]
  vars <- names(wide)
  p <- length(vars)
  kind <- match(sub("[0-9]+$", "", vars), family_variables)  # family variable of each column
  child <- suppressWarnings(as.integer(sub("^[A-Z]+", "", vars)))  # which child, for PC and IC
  child[is.na(child)] <- 0L
  present <- sort(unique(kind))
  labels <- matrix(NA_character_, p, p)
  for (a in seq_len(p)) for (b in seq_len(p)) {
    if (a == b) next
    i <- min(kind[a], kind[b])
    j <- max(kind[a], kind[b])
    labels[a, b] <- if (i == j) {
      paste0("R", i, i)
    } else if (i == 5 && j == 6 && child[a] == child[b]) {
      "R65"
    } else {
      paste0("R", i, j)
    }
  }
  q <- length(present)
  design <- outer(kind, present, "==") * 1
  means <- vapply(present, function(v) mean(unlist(wide[kind == v]), na.rm = TRUE), 0)
  variances <- vapply(present, function(v) var(unlist(wide[kind == v]), na.rm = TRUE), 0)
  mxModel("loom3a",
    mxMatrix("Full", 1, q, free = TRUE, values = means, labels = parameter_labels[present],
             name = "M"),
    mxMatrix("Full", 1, q, free = TRUE, values = variances, labels = parameter_labels[6 + present],
             lbound = 1e-6, name = "V"),
    mxMatrix("Full", p, q, free = FALSE, values = design, name = "E"),
    mxMatrix("Symm", p, p, free = !is.na(labels), values = ifelse(is.na(labels), 1, 0.1),
             labels = labels, lbound = ifelse(is.na(labels), NA, -0.99),
             ubound = ifelse(is.na(labels), NA, 0.99), name = "R"),
    mxAlgebra(vec2diag(E %*% t(sqrt(V))), name = "D"),
    mxAlgebra(D %*% R %*% D, name = "expCov"),
    mxAlgebra(t(E %*% t(M)), name = "expMean"),
    mxExpectationNormal(covariance = "expCov", means = "expMean", dimnames = vars),
    mxFitFunctionML(),
    mxData(wide, type = "raw"))
}

# The families of OpenMx's extended twin-kinship data as the records of a
# data file in the layout of `loomkin simulate` (ID PO PH, IN blank): per
# twin pair, positions 3 and 4 (father, mother) as parents of 1 and 2 (the
# twins) and 5 to 8 (their brothers and sisters); each twin t (1 or 2) with
# his or her spouse 8 + t as parents of the twin's children, 11 to 14 for
# twin 1 and 15 to 18 for twin 2 (twin 1 of an opposite-sex pair is the
# male). A relative without a value has no record, a family without any
# value none at all, and a twin's own family needs a value of the spouse or
# of a child besides the twin's. The families are numbered from 1000, in the
# order mzm, dzm, mzf, dzf, dzo and of the pairs (999 would be taken for the
# missing-value code).
twin_kinship_records <- function() {
  twin_sexes <- list(mzm = c("M", "M"), dzm = c("M", "M"), mzf = c("F", "F"),
                     dzf = c("F", "F"), dzo = c("M", "F"))
  families <- list()
  add <- function(father, mother, children) {
    values <- c(father, mother, children)
    keep <- !is.na(values)
    if (!any(keep)) return()
    po <- c(1L, 2L, rep(3L, length(children)))
    families[[length(families) + 1L]] <<- data.frame(
      id = 999L + length(families) + 1L, po = po[keep], ph = unname(values[keep]))
  }
  for (set in names(twin_sexes)) {
    pairs <- get(data(list = paste0(set, "Data"), package = "OpenMx", envir = environment()))
    e <- as.matrix(pairs[paste0("e", 1:18)])
    for (r in seq_len(nrow(e))) {
      x <- e[r, ]
      add(x[3], x[4], x[c(1:2, 5:8)])
      for (t in 1:2) {
        spouse <- x[8 + t]
        children <- x[10 + 4 * (t - 1) + 1:4]
        if (is.na(x[t]) || all(is.na(c(spouse, children)))) next
        if (twin_sexes[[set]][t] == "M") add(x[t], spouse, children) else add(spouse, x[t], children)
      }
    }
  }
  do.call(rbind, families)
}

write_twin_kinship_files <- function(stem) {
  r <- twin_kinship_records()
  writeLines(sprintf("%6d %1d %12.5f %12s", r$id, r$po, r$ph, ""), paste0(stem, ".dat"))
  writeLines(c("CC  OpenMx's extended twin-kinship data as nuclear families",
               "FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN", "<EOF>",
               "CC  The one measurement's means, variances and correlations", "PA ()",
               "IT (UPF,UPM,UPC,VPF,VPM,VPC,R13,R15,R35,R55)", "<EOF>", "<EOF>"),
             paste0(stem, ".job"))
}

# loomkin on STEM.job and STEM.dat and OpenMx on the same families, `runs`
# timed runs of each after one warm-up of loomkin: one row of the table
# (children: the fewest and most children with a value in a family, which
# for a simulated shape may be fewer than it was drawn with).
side_by_side <- function(stem, data_set, missing) {
  run_loomkin <- function() {
    status <- system2(cli, c("3a", paste0(stem, c(".job", ".dat", ".terse", ".prolix")),
                             "--json", paste0(stem, ".json")), stdout = FALSE, stderr = FALSE)
    if (status != 0) stop("loomkin 3a stopped with status ", status)
  }
  run_loomkin()  # warm-up
  loomkin_s <- vapply(seq_len(runs), function(i) system.time(run_loomkin())[["elapsed"]], 0)
  record <- fromJSON(paste0(stem, ".json"), simplifyVector = FALSE)
  loomkin_m2ll <- record$analyses[[1]]$fit$minus_2_ln_l

  wide <- wide_families(paste0(stem, ".dat"))
  model <- model_3a(wide)
  observed <- sum(!is.na(wide))
  k <- sum(startsWith(names(wide), "PC"))
  children <- rowSums(vapply(seq_len(k), function(c) {
    !is.na(wide[[paste0("PC", c)]]) | !is.na(wide[[paste0("IC", c)]])
  }, logical(nrow(wide))))
  # mxRun timed on `n` threads: the elapsed seconds (median) and the last fit.
  time_openmx <- function(n) {
    mxOption(NULL, "Number of Threads", n)
    fits <- vector("list", runs)
    seconds <- vapply(seq_len(runs), function(i) {
      system.time(fits[[i]] <<- mxRun(model, silent = TRUE, suppressWarnings = TRUE))[["elapsed"]]
    }, 0)
    list(seconds = median(seconds), fit = fits[[runs]])
  }
  one <- time_openmx(1L)
  several <- time_openmx(threads)
  openmx_m2ll <- one$fit$output$minimum - observed * log(2 * pi)

  data.frame(
    data = data_set, families = nrow(wide), children = paste0(min(children), ":", max(children)),
    missing = missing, parameters = length(omxGetParameters(model)),
    loomkin_run_s = median(loomkin_s),
    openmx_1_thread_s = one$seconds, ratio_1_thread = one$seconds / median(loomkin_s),
    openmx_n_threads_s = several$seconds, ratio_n_threads = several$seconds / median(loomkin_s),
    loomkin_m2ll = loomkin_m2ll, openmx_m2ll = openmx_m2ll,
    m2ll_difference = loomkin_m2ll - openmx_m2ll,
    openmx_status = one$fit$output$status$code)
}

results <- list()
old <- setwd(tempdir())
on.exit(setwd(old), add = TRUE)
for (s in seq_len(nrow(shapes))) {
  shape <- shapes[s, ]
  status <- system2(cli, c("simulate", "--out", "sim", "--families", shape$families,
                           "--children", shape$children, "--missing", shape$missing,
                           "--seed", "1989"), stdout = FALSE)
  if (status != 0) stop("loomkin simulate stopped with status ", status)
  results[[s]] <- side_by_side("sim", "simulated", shape$missing)
}
write_twin_kinship_files("twins")
results[[length(results) + 1L]] <- side_by_side("twins", "twin kinship", NA)

cat("OpenMx", as.character(packageVersion("OpenMx")), "| runs per data set:", runs,
    "| threads of the second timing:", threads, "| medians of the elapsed seconds\n")
options(width = 200)
print(do.call(rbind, results), digits = 7, row.names = FALSE)
