# Accessors of the library's shared data areas. Each copies an area through
# its *_copy routine (a .Fortran call cannot read a C global) and returns it
# as R vectors and matrices, trimmed to the part in use.

.family_variables <- c("PF", "IF", "PM", "IM", "PC", "IC")
.max_families <- 5000L
.max_values <- 20000L
.slots <- 20L

# Splits a raw vector of fixed-width, blank-padded texts into strings without
# their trailing blanks.
.fixed_texts <- function(bytes, width) {
  starts <- seq(1L, length(bytes), by = width)
  vapply(starts, function(s) {
    text <- bytes[s:(s + width - 1L)]
    text[text == as.raw(0L)] <- charToRaw(" ")
    sub(" +$", "", rawToChar(text))
  }, character(1))
}

#' Shared data areas of the library
#'
#' Copies of the data areas that the analysis programs and the other entry
#' points leave behind, for inspection after a run. Every call returns the
#' current contents; nothing is cached.
#'
#' @return
#' \describe{
#'   \item{famdat()}{A list: `nfam`, the number of families in the area; `nfv`,
#'     an integer matrix with rows PF IF PM IM PC IC and one column per
#'     family, the number of values of each variable; `x`, the stored values,
#'     family after family and variable after variable (single-precision
#'     values, widened); `held`, whether these are the families of the latest
#'     job; `job_nfam`, the number of families that job stored. [loom3a()]
#'     and [loom3b()] read any number of families, but the area holds at most
#'     5000 families and 20000 values: after a larger job it holds none
#'     (`nfam` 0, `held` `FALSE`), and `famdat()` warns.}
#'   \item{cordat()}{The 6 x 6 correlation area of the family variables PF IF
#'     PM IM PC IC: the approximate correlations of the family summary, then
#'     the model's correlations after each likelihood evaluation (after a
#'     fit, those at its reported estimates), in the area's own layout,
#'     which is not a symmetric matrix: the upper triangle (`[i, j]`, i < j)
#'     holds the correlations between two variables, with
#'     `[PC, IC]` a child's phenotype with a sibling's index (R56 in model
#'     3A); the diagonal holds 1 for the parents' variables (0 for them in
#'     model 3B until its report) and the siblings' correlations for PC and IC
#'     (R55, R66); `[IC, PC]` holds a child's phenotype with the same child's
#'     index (R65); the rest of the lower triangle is what was there before (0
#'     or the family summary's values). [fitted()][loomkin_generics] gives the
#'     symmetric implied matrices.}
#'   \item{posdef()}{The number of families whose covariance matrix was not
#'     positive definite in the latest likelihood evaluation (after a fit, at
#'     its reported estimates).}
#'   \item{parms()}{The model 3B area left by the latest evaluation: a named
#'     vector of the fourteen path parameters H C Y Z M U P FF FM B I V J W
#'     with the constant ONE between B and I, the fixed scale factors
#'     SCALE1 to SCALE4, and the derived quantities HA CA IA JA S R KC KG.}
#'   \item{tst()}{The number of the current optimizer test problem: 0 when
#'     the library is loaded, 5 after [almtest()], 11 after [gemtest()].}
#'   \item{gof()}{A list: `on` (1 while the goodness-of-fit tables are written)
#'     and `unit`, the prolix unit.}
#'   \item{cordat1()}{The estimates table of the heterogeneity test: a data
#'     frame with columns `group`, `r`, `n` and `speff` for the estimates in
#'     the table (after [rdcorr()], one pooled estimate per group).}
#'   \item{corda2()}{The descriptions of the estimates of `cordat1()`, without
#'     trailing blanks.}
#'   \item{tx()}{The expression store of the compiled TX statements: a list
#'     with the `tokens` in use, the `constants` in use and the `operators` in
#'     use (a matrix with columns code, priority and operands).}
#'   \item{field()}{The variable table (the areas `field` and `fieldc`): a list
#'     with `nvar`, the number of data-record fields; `infmt`, the blank-check
#'     format; and `slots`, a data frame of the 20 slots with columns `vname`,
#'     `namlen`, `ftype` (0 free, 1 character, 2 real, 3 integer), `missv`,
#'     `value` (the current record's value), `ffmt` and `ftext` (the
#'     conversion format and raw text of slots that are data fields).}
#' }
#' @seealso [initfm()] and [inittx()] reset the variable table and the
#'   expression store.
#' @examples
#' old <- setwd(tempdir())
#' writeLines(c("FM (F4.0,1X,I1,1X,F6.2) ID PO PH", "<EOF>", "<EOF>", "<EOF>"), "areas.job")
#' writeLines(c("   1 1  10.20", "   1 2  11.40", "   1 3  10.90"), "areas.dat")
#' loom3a("areas.job", "areas.dat", "areas.terse", "areas.prolix")
#' str(famdat())
#' field()$slots[1:3, ]
#' setwd(old)
#' @name areas
NULL

#' @rdname areas
#' @export
famdat <- function() {
  got <- .Fortran("famdat_copy", nfam = integer(1),
                  nfv = integer(length(.family_variables) * .max_families),
                  x = as.single(numeric(.max_values)), PACKAGE = "loomkin")
  holding <- .Fortran("famdat_held", held = integer(1), nfam = integer(1), nx = double(1),
                      PACKAGE = "loomkin")
  if (holding$held == 0L) {
    warning(sprintf(paste("the latest job's %d families (%.0f values) were more than the family",
                          "data area holds (%d families, %d values): the area holds none of them"),
                    holding$nfam, holding$nx, .max_families, .max_values), call. = FALSE)
  }
  families <- seq_len(got$nfam)
  nfv <- matrix(got$nfv, nrow = length(.family_variables))[, families, drop = FALSE]
  dimnames(nfv) <- list(.family_variables, NULL)
  list(nfam = got$nfam, nfv = nfv, x = as.double(got$x[seq_len(sum(nfv))]),
       held = holding$held == 1L, job_nfam = holding$nfam)
}

#' @rdname areas
#' @export
cordat <- function() {
  got <- .Fortran("cordat_copy", r = double(36), PACKAGE = "loomkin")
  matrix(got$r, 6L, dimnames = list(.family_variables, .family_variables))
}

#' @rdname areas
#' @export
posdef <- function() {
  .Fortran("posdef_copy", count = integer(1), PACKAGE = "loomkin")$count
}

#' @rdname areas
#' @export
gof <- function() {
  .Fortran("gof_copy", on = integer(1), unit = integer(1), PACKAGE = "loomkin")[c("on", "unit")]
}

#' @rdname areas
#' @export
cordat1 <- function() {
  got <- .Fortran("cordat1_copy", r = double(120), n = double(120), speff = double(60),
                  group = integer(60), count = integer(1), PACKAGE = "loomkin")
  used <- seq_len(got$count)
  data.frame(group = got$group[used], r = got$r[used], n = got$n[used],
             speff = got$speff[used])
}

#' @rdname areas
#' @export
corda2 <- function() {
  got <- .Fortran("corda2_copy", description = raw(60 * 45), PACKAGE = "loomkin")
  .fixed_texts(got$description, 45L)[seq_len(nrow(cordat1()))]
}

#' @rdname areas
#' @export
tx <- function() {
  got <- .Fortran("tx_copy", tokens = integer(200), constants = double(100),
                  operators = integer(3 * 100), ntokens = integer(1), nconstants = integer(1),
                  noperators = integer(1), PACKAGE = "loomkin")
  operators <- matrix(got$operators, ncol = 3L, byrow = TRUE,
                      dimnames = list(NULL, c("code", "priority", "operands")))
  list(tokens = got$tokens[seq_len(got$ntokens)],
       constants = got$constants[seq_len(got$nconstants)],
       operators = operators[seq_len(got$noperators), , drop = FALSE])
}

#' @rdname areas
#' @export
field <- function() {
  numeric_part <- .Fortran("field_copy", ftype = integer(.slots), namlen = integer(.slots),
                           missv = double(.slots), value = double(.slots), nvar = integer(1),
                           PACKAGE = "loomkin")
  character_part <- .Fortran("fieldc_copy", vname = raw(.slots * 12), ftext = raw(.slots * 20),
                             infmt = raw(160), ffmt = raw(.slots * 12), PACKAGE = "loomkin")
  is_field <- seq_len(.slots) <= numeric_part$nvar
  slots <- data.frame(
    vname = .fixed_texts(character_part$vname, 12L),
    namlen = numeric_part$namlen,
    ftype = numeric_part$ftype,
    missv = numeric_part$missv,
    value = numeric_part$value,
    ffmt = ifelse(is_field, .fixed_texts(character_part$ffmt, 12L), NA_character_),
    ftext = ifelse(is_field, .fixed_texts(character_part$ftext, 20L), NA_character_)
  )
  list(nvar = numeric_part$nvar, infmt = .fixed_texts(character_part$infmt, 160L), slots = slots)
}

#' Initialise the variable table or the expression store
#'
#' `initfm()` puts the variable table in the state it has when the library is
#' loaded. `inittx()` is the initialisation routine of the expression store,
#' which is set up when the library is loaded, so it changes nothing. Every
#' job empties both itself; these are needed only to inspect a clean state
#' with [field()] or [tx()].
#'
#' @return `NULL`, invisibly.
#' @examples
#' initfm()
#' field()$nvar
#' @export
initfm <- function() {
  .Fortran("initfm", PACKAGE = "loomkin")
  invisible(NULL)
}

#' @rdname initfm
#' @export
inittx <- function() {
  .Fortran("inittx", PACKAGE = "loomkin")
  invisible(NULL)
}

.parms_names <- c("H", "C", "Y", "Z", "M", "U", "P", "FF", "FM", "B", "ONE", "I", "V", "J", "W",
                  paste0("SCALE", 1:4), "HA", "CA", "IA", "JA", "S", "R", "KC", "KG")

#' @rdname areas
#' @export
parms <- function() {
  values <- .Fortran("parms_copy", values = double(length(.parms_names)),
                     PACKAGE = "loomkin")$values
  names(values) <- .parms_names
  values
}

#' @rdname areas
#' @export
tst <- function() {
  .Fortran("tst_copy", itst = integer(1), PACKAGE = "loomkin")$itst
}
