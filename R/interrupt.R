# Whether the last run ended by R's interrupt or time limit (read once: the
# library forgets it). Such a run raises R's own condition, which the
# wrapper passes on unchanged.
.interrupted <- function() {
  .Fortran("loomkin_interrupted", interrupted = integer(1), PACKAGE = "loomkin")$interrupted == 1L
}
