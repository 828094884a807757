# The job and the data as loom3a()/loom3b() take them: file names, the job's
# lines, or a data frame, which is written as a CSV file with a header of the
# FM card's names (IDs as text, numbers with every digit), read under an FM
# (CSV) card that replaces the job's.

# The lines of the job: a file name (one string without a line break) is
# read, anything else is taken as the lines themselves.
.job_lines <- function(job) {
  if (!is.character(job) || length(job) == 0L || anyNA(job))
    .loomkin_error("job must be a file name or a character vector of the job's lines", "job")
  if (length(job) == 1L && !grepl("\n", job, fixed = TRUE)) {
    if (!file.exists(job)) .loomkin_error(sprintf("job file '%s' does not exist", job), "file")
    if (dir.exists(job)) .loomkin_error(sprintf("job file '%s' is a directory", job), "file")
    return(readLines(job, warn = FALSE))
  }
  unlist(strsplit(job, "\n", fixed = TRUE), use.names = FALSE)
}

.is_job_file <- function(job) length(job) == 1L && !grepl("\n", job, fixed = TRUE)

# The FM card of the data description (section 1): the indices of its lines
# (two when it is continued with "* " in columns 79 and 80) and its text after
# the keyword.
.fm_card <- function(lines) {
  ends <- which(startsWith(trimws(lines, "left"), "<EOF>"))
  section <- seq_len(if (length(ends)) ends[1] - 1L else length(lines))
  at <- section[startsWith(trimws(lines[section], "left"), "FM")]
  if (length(at) != 1L)
    .loomkin_error(sprintf("a data frame needs a job with exactly one FM card; this one has %d",
                           length(at)), "job")
  first <- substr(lines[at], 1L, 80L)
  continued <- substr(first, 79L, 80L) == "* " && at < length(lines)
  text <- if (continued) paste(substr(first, 1L, 78L), lines[at + 1L]) else first
  text <- sub("^ *FM", "", text)
  list(lines = if (continued) c(at, at + 1L) else at, text = text)
}

# The variables the FM card names, in card order, with the column each is
# read from: `NAME=column` on a CSV card (the column quoted when it holds
# blanks), else the name itself. The FORMAT is not used: a data frame's
# column types say how its values are read.
.fm_variables <- function(card) {
  parts <- regmatches(card, regexec("^ *\\([^()]*\\)(.*)$", card))[[1]]
  if (length(parts) != 2L)
    .loomkin_error(sprintf("the FM card (FM%s) has no FORMAT in parentheses",
                           trimws(card, "right")), "job")
  words <- regmatches(parts[2], gregexpr('[^ "=]+(=("([^"]|"")*"|[^ ]*))?', parts[2]))[[1]]
  name <- sub("=.*", "", words)
  column <- ifelse(grepl("=", words, fixed = TRUE), sub("^[^=]*=", "", words), name)
  quoted <- grepl('^".*"$', column)
  column[quoted] <- gsub('""', '"', substr(column[quoted], 2L, nchar(column[quoted]) - 1L))
  if (!length(name))
    .loomkin_error(sprintf("the FM card (FM%s) names no variables", trimws(card, "right")), "job")
  data.frame(name = name, column = column, stringsAsFactors = FALSE)
}

# The column of `data` each variable is read from: the one `columns` names
# for it, else the one its card names; matched in any case, and a variable
# that R's make.names() renamed (read.csv() reads a column "in" as "in.") is
# found under that name too.
.data_columns <- function(data, variables, columns) {
  if (!is.null(columns)) {
    if (!is.character(columns) || is.null(names(columns)) || anyNA(columns) ||
        any(!nzchar(names(columns))))
      .loomkin_error("columns must be a named character vector, e.g. c(ID = \"famid\")",
                     "argument")
    unknown <- setdiff(names(columns), variables$name)
    if (length(unknown))
      .loomkin_error(sprintf("columns names %s, which the FM card does not (it names %s)",
                             paste(unknown, collapse = ", "),
                             paste(variables$name, collapse = " ")), "argument")
    variables$column[match(names(columns), variables$name)] <- columns
  }
  have <- names(data)
  found <- integer(nrow(variables))
  for (k in seq_len(nrow(variables))) {
    wanted <- variables$column[k]
    at <- which(tolower(have) == tolower(wanted))
    if (!length(at)) at <- which(tolower(have) == tolower(make.names(tolower(wanted))))
    if (length(at) != 1L)
      .loomkin_error(sprintf("data has %s column %s for the FM card's %s (its columns: %s)%s",
                             if (length(at)) "more than one" else "no", wanted,
                             variables$name[k], paste(have, collapse = ", "),
                             if (length(at)) "" else
                               sprintf("; columns = c(%s = \"...\") names another",
                                       variables$name[k])), "data")
    found[k] <- at
  }
  found
}

# Numbers as the text of a numeric field: the fewest of 15 to 17 significant
# digits that give the value back, in at most 19 characters.
.number_texts <- function(x) {
  text <- rep("", length(x))
  given <- !is.na(x)
  v <- x[given]
  t <- sprintf("%.15G", v)
  for (digits in 16:17) {
    redo <- as.numeric(t) != v
    candidate <- sprintf(paste0("%.", digits, "G"), v[redo])
    t[redo] <- ifelse(nchar(candidate) <= 19L, candidate, t[redo])
  }
  for (digits in 14:8) {
    long <- nchar(t) > 19L
    if (!any(long)) break
    t[long] <- sprintf(paste0("%.", digits, "G"), v[long])
  }
  text[given] <- t
  text
}

# The values of one column for a numeric variable, with the row of any value
# that cannot be one named.
.numeric_column <- function(values, name) {
  if (is.factor(values)) values <- as.character(values)
  if (is.character(values)) {
    numbers <- suppressWarnings(as.numeric(values))
    bad <- which(is.na(numbers) & !is.na(values))
    if (length(bad))
      .loomkin_error(sprintf("column %s holds text, not a number, in row %d ('%s'); only the ID may be text",
                             name, bad[1], values[bad[1]]), "data")
    values <- numbers
  } else if (is.numeric(values) || is.logical(values)) {
    values <- as.numeric(values)
  } else {
    .loomkin_error(sprintf("column %s is neither numeric nor character", name), "data")
  }
  bad <- which(is.infinite(values) | is.nan(values))
  if (length(bad))
    .loomkin_error(sprintf("column %s holds an infinite or NaN value in row %d; use NA for a missing value",
                           name, bad[1]), "data")
  values
}

# The IDs as the CSV file holds them: text kept as it is (quoted), numbers
# with every digit; "" for NA (a missing ID).
.id_texts <- function(values) {
  if (is.factor(values)) values <- as.character(values)
  if (is.numeric(values) || is.logical(values)) {
    values <- .numeric_column(values, "ID")
    values[!is.na(values) & values == 0] <- 0  # -0 is the ID 0
    return(.number_texts(values))
  }
  if (!is.character(values)) .loomkin_error("column ID is neither numeric nor character", "data")
  broken <- which(grepl("[\r\n]", values))
  if (length(broken))
    .loomkin_error(sprintf("the ID of row %d holds a line break", broken[1]), "data")
  ifelse(is.na(values), "", paste0('"', gsub('"', '""', values, fixed = TRUE), '"'))
}

# Rows as a message lists them: "3, 7 and 12", the first 10 and a count.
.rows_text <- function(rows) {
  shown <- utils::head(rows, 10L)
  text <- paste(shown, collapse = ", ")
  if (length(rows) > 10L) text <- paste0(text, " and ", length(rows) - 10L, " more")
  text
}

# Writes the data frame's columns for the FM card's variables as a CSV file
# to `file`; returns the FM card that reads it and what the R warnings of
# the run need to know about the rows.
.write_data_frame <- function(data, variables, columns, file) {
  at <- .data_columns(data, variables, columns)
  texts <- vector("list", nrow(variables))
  notes <- list(missing_key = integer(), missing_code = character())
  for (k in seq_len(nrow(variables))) {
    name <- variables$name[k]
    values <- data[[at[k]]]
    if (name == "ID") {
      texts[[k]] <- .id_texts(values)
      ids <- texts[[k]]
    } else {
      numbers <- .numeric_column(values, name)
      # 999 is the missing-value code: such a value is read as missing.
      coded <- which(!is.na(numbers) & numbers == 999)
      if (length(coded))
        notes$missing_code <- c(notes$missing_code, sprintf(
          "column %s: %d value%s equal to 999, the missing-value code, read as missing (row%s %s)",
          name, length(coded), if (length(coded) > 1L) "s" else "",
          if (length(coded) > 1L) "s" else "", .rows_text(coded)))
      texts[[k]] <- .number_texts(numbers)
    }
    missing <- if (name == "ID") which(texts[[k]] %in% .missing_id_texts) else which(is.na(values))
    if (name %in% c("ID", "PO", "PH")) notes$missing_key <- sort(union(notes$missing_key, missing))
  }
  if ("ID" %in% variables$name) notes$first_not_grouped <- .first_not_grouped(ids)
  lines <- if (nrow(data)) do.call(paste, c(texts, sep = ",")) else character()
  writeLines(c(paste(variables$name, collapse = ","), lines), file)
  list(card = .fm_card_lines("(CSV)", variables$name), notes = notes)
}

# The ID texts the CSV reader takes as missing.
.missing_id_texts <- c("", '""', '"NA"', '"."')

# The first row whose ID is that of an earlier run of rows (0 when none).
.first_not_grouped <- function(ids) {
  rows <- which(!ids %in% .missing_id_texts)
  ids <- ids[rows]
  starts <- which(c(TRUE, ids[-1L] != ids[-length(ids)]))
  again <- starts[duplicated(ids[starts])]
  if (length(again)) rows[again[1]] else 0L
}

# The FM card for the FORMAT and the names: one line, or the names on a
# continuation line when the card would pass 80 columns.
.fm_card_lines <- function(format, names) {
  card <- paste("FM", format, paste(names, collapse = " "))
  if (nchar(card) <= 80L) return(card)
  c(paste0(formatC(paste("FM", format), width = -78L), "* "), paste(names, collapse = " "))
}

# The job's lines with the FM card replaced by `card`.
.replace_fm_card <- function(lines, at, card) {
  c(lines[seq_len(at[1] - 1L)], card, lines[-seq_len(max(at))])
}
