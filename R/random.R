#' Seed the uniform random numbers
#'
#' Seeds the generator that the RND operator of the transformation language
#' draws from. The generator's state lives for the whole R session and runs
#' on across jobs unless it is seeded again.
#'
#' @param seed A single finite number. A non-zero seed starts the sequence
#'   there; `0` leaves the sequence alone and returns a seed taken from the
#'   process CPU time, which a later call can pass to start a time-based
#'   sequence.
#' @return The seed, invisibly: `seed` itself, or for `0` the time-based
#'   seed.
#' @examples
#' rndmiz(12345)
#' rndmiz(rndmiz(0))
#' @export
rndmiz <- function(seed) {
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed))
    stop("seed must be a single finite number", call. = FALSE)
  invisible(.Fortran("rndmiz", seed = as.double(seed), PACKAGE = "loomkin")$seed)
}
