# Pedigrees from R: the nuclear families the library derives from a pedigree
# data frame (one row per person with FID, IID, PAT, MAT, SEX), wide data (one
# row per family) as role-coded rows, and a pedigree data frame as loom3a()'s
# and loom3b()'s data.

.pedigree_columns <- c("FID", "IID", "PAT", "MAT", "SEX")

# The data frame's columns for FID, IID, PAT, MAT, SEX and SPOUSE (NA when
# absent), matched case-insensitively unless `columns` names them.
.pedigree_column_names <- function(data, columns = NULL) {
  wanted <- c(.pedigree_columns, "SPOUSE")
  found <- stats::setNames(rep(NA_character_, length(wanted)), wanted)
  upper <- toupper(names(data))
  for (w in wanted) {
    at <- which(upper == w)
    if (length(at) == 1L) found[[w]] <- names(data)[at]
  }
  if (!is.null(columns)) {
    if (!is.character(columns) || is.null(names(columns)) || !all(names(columns) %in% wanted))
      .loomkin_error(sprintf("columns must be a named character vector with names among %s",
                             paste(wanted, collapse = ", ")), "argument")
    missing <- setdiff(columns, names(data))
    if (length(missing))
      .loomkin_error(sprintf("the pedigree has no column %s",
                             paste(sQuote(missing, FALSE), collapse = ", ")), "argument")
    found[names(columns)] <- columns
  }
  found
}

# The part of loom3a()'s `columns` that names a pedigree's own columns.
.structure_columns <- function(columns) {
  mapped <- columns[names(columns) %in% c(.pedigree_columns, "SPOUSE")]
  if (length(mapped)) mapped else NULL
}

# Whether a data frame is a pedigree: it has FID, IID, PAT, MAT and SEX, by
# those names or as `columns` names them.
.is_pedigree <- function(data, columns = NULL) {
  is.data.frame(data) &&
    !anyNA(.pedigree_column_names(data, .structure_columns(columns))[.pedigree_columns])
}

# The IDs of a column as the pedigree file holds them, unquoted: "" for NA.
.plain_ids <- function(values) {
  if (is.factor(values)) values <- as.character(values)
  if (is.character(values)) return(ifelse(is.na(values), "", values))
  .id_texts(values)
}

# Writes the pedigree's columns (`columns`: FID ... SPOUSE, NA when absent)
# and its traits (`traits`: column by FM name) as the CSV file of an
# FM (PEDIGREE) card.
.write_pedigree_csv <- function(data, columns, traits, file) {
  columns <- columns[!is.na(columns)]
  texts <- c(lapply(columns, function(column) .id_texts(data[[column]])),
             lapply(names(traits), function(name)
               .number_texts(.numeric_column(data[[traits[[name]]]], name))))
  lines <- if (nrow(data)) do.call(paste, c(texts, sep = ",")) else character()
  writeLines(c(paste(c(names(columns), names(traits)), collapse = ","), lines), file)
}

# The job's lines for a pedigree data frame, its file written to `file`: the
# FM card becomes FM (PEDIGREE) with the card's names; `columns` may name the
# pedigree's columns (FID = "famid") and the traits' (PH = "bmi").
.pedigree_job <- function(lines, data, columns, file) {
  fm <- .fm_card(lines)
  variables <- .fm_variables(fm$text)
  variables <- variables[!variables$name %in% c("ID", "PO"), , drop = FALSE]
  structure <- names(columns) %in% c(.pedigree_columns, "SPOUSE")
  at <- .data_columns(data, variables, if (any(!structure)) columns[!structure])
  traits <- stats::setNames(names(data)[at], variables$name)
  .write_pedigree_csv(data, .pedigree_column_names(data, .structure_columns(columns)), traits,
                      file)
  .replace_fm_card(lines, fm$lines, .fm_card_lines("(PEDIGREE)", c("ID", "PO", variables$name)))
}

#' Nuclear families of a pedigree
#'
#' `nuclear_families()` derives from a pedigree, one row per person with the
#' family (`FID`), the person (`IID`), the father's and mother's IIDs (`PAT`,
#' `MAT`; `0`, `""` or `NA` when unknown) and `SEX` (1 or `"M"` male, 2 or
#' `"F"` female, 0 or `NA` unknown), the nuclear families that loom3a() and
#' loom3b() fit: each mating pair with their common children is one family;
#' a person with children by two partners is a parent in two families
#' (half-sibships are separate); a child with one parent unknown is in the
#' family of its known parent alone; an optional `SPOUSE` column (the IID of
#' the mate) adds couples without children. A parent named by PAT or MAT
#' must be a person of the same FID; a father whose SEX is female, a person
#' who is their own ancestor, an IID listed twice in an FID and a family of
#' more than 15 children stop with an error naming the FID and the person.
#'
#' `wide_families()` turns wide data, one row per family with a column per
#' family member (as OpenMx users hold it), into the same rows.
#'
#' A person in more than one nuclear family makes those families dependent:
#' the fit treats them as independent (a composite likelihood), so its
#' standard errors are too small and its likelihood-ratio statistics are not
#' chi-square; the run then warns.
#'
#' @param pedigree A data frame with one row per person.
#' @param columns `NULL`, or a named character vector giving the columns for
#'   `FID`, `IID`, `PAT`, `MAT`, `SEX` and `SPOUSE`, e.g. `c(FID = "famid",
#'   IID = "id", PAT = "father", MAT = "mother")`; columns not named are
#'   matched by those names in any case.
#' @return A data frame with one row per person and nuclear family (persons in
#'   no nuclear family are not among them): `FID`, `IID`, `ID` (the nuclear
#'   family's number, as the reports and the run record give it), `PO` (1
#'   father, 2 mother, 3 child), then the pedigree's other columns. A data
#'   frame with `ID`, `PO` and the traits is what loom3a() and loom3b() take.
#' @examples
#' pedigree <- data.frame(
#'   famid = c("A", "A", "A", "A", "A", "A"),
#'   id = c("gf", "gm", "son", "wife", "grandchild", "daughter"),
#'   father = c(0, 0, "gf", 0, "son", "gf"), mother = c(0, 0, "gm", 0, "wife", "gm"),
#'   sex = c(1, 2, 1, 2, 2, 2), bmi = c(24.1, 22.3, 25.0, 21.9, 19.5, 23.3))
#' nuclear_families(pedigree, columns = c(FID = "famid", IID = "id", PAT = "father",
#'                                        MAT = "mother"))
#' @export
nuclear_families <- function(pedigree, columns = NULL) {
  if (!is.data.frame(pedigree)) .loomkin_error("pedigree must be a data frame", "argument")
  found <- .pedigree_column_names(pedigree, columns)
  if (anyNA(found[.pedigree_columns]))
    .loomkin_error(sprintf("the pedigree has no column for %s (name it in columns)",
                           paste(.pedigree_columns[is.na(found[.pedigree_columns])],
                                 collapse = ", ")), "argument")
  scratch <- tempfile("loomkin-pedigree-")
  dir.create(scratch)
  on.exit(unlink(scratch, recursive = TRUE), add = TRUE)
  file <- file.path(scratch, "pedigree.csv")
  structure <- pedigree
  structure$.loomkin_ph <- 0
  .write_pedigree_csv(structure, found, c(PH = ".loomkin_ph"), file)
  # Only the data step runs: its warnings about fits do not concern the families.
  run <- suppressWarnings(loom3a(c("FM (PEDIGREE) ID PO PH", "<EOF>", "<EOF>", "<EOF>"), file,
                                 terse = file.path(scratch, "terse.txt"),
                                 prolix = file.path(scratch, "prolix.txt")))
  families <- run$record$data$pedigree$families
  key <- paste(.plain_ids(pedigree[[found[["FID"]]]]), .plain_ids(pedigree[[found[["IID"]]]]),
               sep = "\r")
  rows <- integer()
  id <- integer()
  po <- integer()
  for (f in families) {
    members <- c(if (!is.null(f$father)) f$father, if (!is.null(f$mother)) f$mother,
                 unlist(f$children))
    roles <- c(if (!is.null(f$father)) 1L, if (!is.null(f$mother)) 2L,
               rep(3L, length(f$children)))
    rows <- c(rows, match(paste(f$fid, members, sep = "\r"), key))
    id <- c(id, rep(as.integer(f$id), length(members)))
    po <- c(po, roles)
  }
  others <- setdiff(names(pedigree), found)
  out <- data.frame(FID = pedigree[[found[["FID"]]]][rows], IID = pedigree[[found[["IID"]]]][rows],
                    ID = id, PO = po, stringsAsFactors = FALSE)
  for (name in others) out[[name]] <- pedigree[[name]][rows]
  rownames(out) <- NULL
  out
}

#' @rdname nuclear_families
#' @param data A data frame with one row per family.
#' @param father,mother The father's and the mother's columns: a named
#'   character vector, trait = column (`c(PH = "bmi_f", IN = "edu_f")`), or a
#'   single column name, read as PH.
#' @param children The children's columns: a list with one such vector per
#'   child, or for a single trait a character vector of columns, one per
#'   child. A child whose values are all `NA` is not in the family.
#' @param id `NULL` (families numbered by row), or the column of the
#'   family's FID.
#' @examples
#' wide <- data.frame(fam = c("a", "b"), ph_f = c(10.2, 9.1), ph_m = c(9.8, NA),
#'                    ph_c1 = c(10.5, 8.7), ph_c2 = c(NA, 9.9))
#' wide_families(wide, father = "ph_f", mother = "ph_m", children = c("ph_c1", "ph_c2"),
#'               id = "fam")
#' @export
wide_families <- function(data, father, mother, children, id = NULL) {
  if (!is.data.frame(data)) .loomkin_error("data must be a data frame", "argument")
  as_traits <- function(columns, what) {
    if (!is.character(columns) || !length(columns))
      .loomkin_error(sprintf("%s must name columns of the data", what), "argument")
    if (is.null(names(columns))) {
      if (length(columns) != 1L)
        .loomkin_error(sprintf("%s must be one column or a named vector of columns", what),
                       "argument")
      names(columns) <- "PH"
    }
    absent <- setdiff(columns, names(data))
    if (length(absent))
      .loomkin_error(sprintf("%s names %s, not a column of the data", what,
                             paste(sQuote(absent, FALSE), collapse = ", ")), "argument")
    columns
  }
  father <- as_traits(father, "father")
  mother <- as_traits(mother, "mother")
  if (!is.list(children)) children <- as.list(children)
  children <- lapply(seq_along(children),
                     function(k) as_traits(children[[k]], sprintf("child %d", k)))
  traits <- unique(c(names(father), names(mother), unlist(lapply(children, names))))
  fid <- if (is.null(id)) seq_len(nrow(data)) else data[[as_traits(id, "id")]]
  members <- c(list(father, mother), children)
  member_names <- c("father", "mother", sprintf("child%d", seq_along(children)))
  pieces <- lapply(seq_along(members), function(m) {
    columns <- members[[m]]
    values <- lapply(traits, function(t)
      if (t %in% names(columns)) as.numeric(data[[columns[[t]]]]) else rep(NA_real_, nrow(data)))
    names(values) <- traits
    keep <- if (m <= 2L) rep(TRUE, nrow(data)) else !Reduce(`&`, lapply(values, is.na))
    frame <- data.frame(FID = fid, IID = member_names[m], ID = seq_len(nrow(data)),
                        PO = min(m, 3L), stringsAsFactors = FALSE)
    for (t in traits) frame[[t]] <- values[[t]]
    frame$member <- m
    frame[keep, , drop = FALSE]
  })
  out <- do.call(rbind, pieces)
  out <- out[order(out$ID, out$member), setdiff(names(out), "member")]
  rownames(out) <- NULL
  out
}

# The run's data counts as integers; for a pedigree its counts and its
# nuclear families as a data frame (id, fid, father, mother, NA unknown).
.data_results <- function(data) {
  # The fingerprint and the independence model stay in the record.
  counts <- lapply(data[!names(data) %in% c("pedigree", "fingerprint", "independence")], .int)
  p <- data$pedigree
  if (is.null(p)) return(counts)
  families <- p$families
  counts$pedigree <- c(
    lapply(p[names(p) != "families"], .int),
    list(families = data.frame(
      id = vapply(families, function(f) .int(f$id), integer(1)),
      fid = vapply(families, function(f) .chr(f$fid), character(1)),
      father = vapply(families, function(f) .chr(f$father), character(1)),
      mother = vapply(families, function(f) .chr(f$mother), character(1)),
      stringsAsFactors = FALSE)))
  counts
}

# The warning of a run on a pedigree whose persons are in several families.
.warn_about_pedigree <- function(run) {
  several <- run$data$pedigree$persons_in_several_families
  if (is.null(several) || is.na(several) || several == 0L) return(invisible())
  warning(sprintf(paste("%d persons are in more than one nuclear family: the likelihood treats",
                        "the families as independent, so its standard errors are too small and",
                        "its likelihood-ratio statistics are not chi-square"), several),
          call. = FALSE)
}
