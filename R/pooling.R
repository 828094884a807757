#' Heterogeneity among multiple estimates of the same correlations
#'
#' Reads a file of estimates, each tagged with a group number (the estimates
#' of one group estimate the same correlation), pools the estimates of each
#' group by Fisher's z transformation weighted by sample size, and writes a
#' report with, per group, the pooled correlation, the total sample size and
#' the heterogeneity chi-squares on the correlation scale ("USING R") and the
#' z scale ("USING Z") with their degrees of freedom, and the totals over all
#' groups.
#'
#' @param estimates Name of the estimates file (must exist): one list-directed
#'   record per estimate holding the group number, the correlation, the
#'   sample size and an extra value (printed under "SP. EFF."), at most 60
#'   estimates. Groups 0 or below take part in nothing.
#' @param descriptions Name of the descriptions file (must exist): three
#'   heading records, then records with a group number in columns 1-4 and its
#'   description in columns 10-54.
#' @param report Name of the report file (created or overwritten).
#' @param pooled Name of the file that receives one line per group with the
#'   pooled estimate (created or overwritten).
#' @return The pooled estimates, invisibly: a data frame with one row per
#'   group and columns `group`, `description`, `r`, `n` and `speff` (the extra
#'   value of the group's first estimate); the same table stays in
#'   [cordat1()] and [corda2()]. A file without any estimate writes both
#'   files and raises the R error "NO DATA". An output file that names an
#'   input or the other output is refused before anything is written.
#' @examples
#' old <- setwd(tempdir())
#' writeLines(c("1 0.5 100 0", "1 0.3 100 0", "2 0.2 50 0"), "est.txt")
#' writeLines(c("heading", "", "", "   1     father-son", "   2     mother-son"), "desc.txt")
#' rdcorr("est.txt", "desc.txt", "report.txt", "pooled.txt")
#' cat(readLines("report.txt"), sep = "\n")
#' setwd(old)
#' @export
rdcorr <- function(estimates, descriptions, report, pooled) {
  .check_name(estimates, "estimates file", must_exist = TRUE)
  .check_name(descriptions, "descriptions file", must_exist = TRUE)
  .check_name(report, "report file")
  .check_name(pooled, "pooled-estimates file")
  .Fortran("rdcorr_files", .terminated_name(estimates), .terminated_name(descriptions),
           .terminated_name(report), .terminated_name(pooled), PACKAGE = "loomkin")
  table <- cordat1()
  invisible(data.frame(group = table$group, description = corda2(), r = table$r, n = table$n,
                       speff = table$speff))
}

#' Pool or unpool the two children classes of family data
#'
#' Family data can carry two classes of children, each with its phenotypes
#' and indices. `poolfd()` merges, family by family, the two children classes
#' into one, giving the six-class layout of the family data area; `unplfd()`
#' undoes the merge exactly.
#'
#' The count matrix has one column per family and at least 8 rows: the counts
#' of father phenotype and index, mother phenotype and index, children class
#' A phenotypes and indices, children class B phenotypes and indices. After
#' pooling, rows 5 and 6 count all children and rows 7 and 8 still hold the
#' class B counts, which unpooling needs. Within a children class the
#' children with an index come first, their indices aligned with those first
#' phenotypes. The values are held in single precision, as in the family data
#' area. The counts are checked before any value moves.
#'
#' @param nfv Integer matrix of counts, one column per family, at least 8
#'   rows.
#' @param x Numeric vector of the values, family after family and within a
#'   family class after class: exactly the values the counts describe (rows 1
#'   to 8 before pooling, rows 1 to 6 after).
#' @param ngroup The class count recording the layout of the data: 8 before
#'   pooling, 6 after. Another value stops the run.
#' @return A list with `ngroup` (6 after pooling, 8 after unpooling), `nfv`
#'   and `x`, so that `do.call(unplfd, poolfd(nfv, x))` gives the data back.
#'   Inconsistent data raise an R error ("POOLFD: DATA INCONSISTENT" for
#'   `poolfd()` on pooled data).
#' @examples
#' nfv <- matrix(c(1, 1, 1, 1, 2, 1, 1, 1), ncol = 1)
#' x <- c(10, 20, 11, 21, 5.5, 5.25, 7.5, 6.5, 8.5)
#' pooled <- poolfd(nfv, x)
#' pooled$x
#' identical(do.call(unplfd, pooled)$x, x)
#' @export
poolfd <- function(nfv, x, ngroup = 8L) {
  .rearrange_classes("poolfd", nfv, x, ngroup)
}

#' @rdname poolfd
#' @export
unplfd <- function(nfv, x, ngroup = 6L) {
  .rearrange_classes("unplfd", nfv, x, ngroup)
}

.rearrange_classes <- function(routine, nfv, x, ngroup) {
  ngroup <- .check_count(ngroup, "ngroup", lowest = 0L)
  if (!is.matrix(nfv) || !is.numeric(nfv) || anyNA(nfv) || any(nfv != round(nfv)))
    stop("nfv must be a matrix of whole numbers, one column per family", call. = FALSE)
  if (nrow(nfv) < 8L)
    stop(sprintf("nfv has %d rows; it needs at least 8 (the counts of 8 classes)", nrow(nfv)),
         call. = FALSE)
  if (!is.numeric(x) || !all(is.finite(x)))
    stop("x must be a numeric vector of finite values", call. = FALSE)
  rows <- if (ngroup == 6L) 6L else 8L
  described <- sum(pmax(nfv[seq_len(rows), , drop = FALSE], 0))
  if (length(x) != described)
    stop(sprintf("x holds %d values, but the counts in rows 1 to %d describe %d",
                 length(x), rows, described), call. = FALSE)
  got <- .Fortran(routine, ngroup = ngroup, nfam = ncol(nfv), nfv = as.integer(nfv),
                  x = as.single(x), ldn = nrow(nfv), PACKAGE = "loomkin")
  list(nfv = `attributes<-`(got$nfv, attributes(nfv)), x = as.double(got$x),
       ngroup = got$ngroup)
}
