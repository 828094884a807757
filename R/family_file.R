#' Read a list-directed family file
#'
#' Reads family data already grouped by family: the file's first record holds
#' the number of variables per family; then each family has its counts (one
#' per variable) followed by its values, variable after variable, all
#' list-directed (separated by blanks, commas or line ends, spread over any
#' number of records). A summary line "FAMILIES READ ... OBSERVATIONS" is
#' written to standard output.
#'
#' @param file Name of the family file (must exist).
#' @param ldn Largest number of variables per family accepted.
#' @param maxfam Largest number of families accepted.
#' @param maxobs Largest number of values accepted.
#' @return A list: `nv`, the number of variables per family; `nfam`, the
#'   number of families; `nfv`, an integer matrix with `nv` rows and one column
#'   per family, the number of values of each variable; `x`, the values
#'   (single-precision values, widened). A file without families, or one
#'   beyond a limit, raises an R error with the reason ("NO DATA", "GETFAM:
#'   MAXIMUM NUMBER OF FAMILIES EXCEEDED", ...).
#' @examples
#' old <- setwd(tempdir())
#' writeLines(c("6", "1 1 1 1 2 2", "10 20 11 21 5.1 5.2 7.1 6.1"), "example.fam")
#' getfam("example.fam")
#' setwd(old)
#' @export
getfam <- function(file, ldn = 8L, maxfam = 5000L, maxobs = 20000L) {
  .check_name(file, "family file", must_exist = TRUE)
  ldn <- .check_count(ldn, "ldn")
  maxfam <- .check_count(maxfam, "maxfam")
  maxobs <- .check_count(maxobs, "maxobs")
  if (as.double(ldn) * maxfam > .Machine$integer.max)
    stop("ldn * maxfam is too large", call. = FALSE)
  got <- .Fortran("getfam_file", .terminated_name(file), nv = integer(1), nfam = integer(1),
                  nfv = integer(ldn * maxfam), x = as.single(numeric(maxobs)), ldn, maxfam,
                  maxobs, PACKAGE = "loomkin")
  nfv <- matrix(got$nfv, nrow = ldn)[seq_len(got$nv), seq_len(got$nfam), drop = FALSE]
  list(nv = got$nv, nfam = got$nfam, nfv = nfv, x = as.double(got$x[seq_len(sum(nfv))]))
}
