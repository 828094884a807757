# The job and the data as loom3a()/loom3b() take them: file names, the job's
# lines, or a data frame, which is written as fixed-width records under a
# FORMAT built from its columns and the types the FM card gives them.

# The lines of the job: a file name (one string without a line break) is
# read, anything else is taken as the lines themselves.
.job_lines <- function(job) {
  if (!is.character(job) || length(job) == 0L || anyNA(job))
    stop("job must be a file name or a character vector of the job's lines", call. = FALSE)
  if (length(job) == 1L && !grepl("\n", job, fixed = TRUE)) {
    if (!file.exists(job))
      stop(sprintf("job file '%s' does not exist", job), call. = FALSE)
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
    stop(sprintf("a data frame needs a job with exactly one FM card; this one has %d",
                 length(at)), call. = FALSE)
  first <- substr(lines[at], 1L, 80L)
  continued <- substr(first, 79L, 80L) == "* " && at < length(lines)
  text <- if (continued) paste(substr(first, 1L, 78L), lines[at + 1L]) else first
  text <- sub("^ *FM", "", text)
  list(lines = if (continued) c(at, at + 1L) else at, text = text)
}

# The fields the FM card describes: its names with their types ("A", "F" or
# "I") and, for character fields, their widths.
.fm_fields <- function(card) {
  fail <- function(why) stop(sprintf("the FM card (FM%s) %s", trimws(card, "right"), why),
                             call. = FALSE)
  format <- regmatches(card, regexec("^ *\\(([^()]*)\\)(.*)$", card))[[1]]
  if (length(format) != 3L) fail("has no FORMAT in parentheses")
  types <- character()
  widths <- integer()
  for (item in trimws(strsplit(format[2], ",", fixed = TRUE)[[1]])) {
    parts <- regmatches(item, regexec("^([0-9]*) *([A-Za-z/]) *([0-9]*)(\\.[0-9]+)?$", item))[[1]]
    if (length(parts) != 5L) fail(sprintf("has a FORMAT item '%s' that cannot be read", item))
    letter <- toupper(parts[3])
    if (!letter %in% c("A", "F", "I")) next  # X, T and / describe no field
    if (!nzchar(parts[4])) fail(sprintf("has a FORMAT item '%s' without a width", item))
    repeats <- if (nzchar(parts[2]) && as.integer(parts[2]) > 0L) as.integer(parts[2]) else 1L
    types <- c(types, rep(letter, repeats))
    widths <- c(widths, rep(as.integer(parts[4]), repeats))
  }
  names <- strsplit(trimws(format[3]), " +")[[1]]
  if (length(names) != length(types))
    fail(sprintf("names %d variables for %d fields", length(names), length(types)))
  data.frame(name = names, type = types, width = widths, stringsAsFactors = FALSE)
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

# The values of one column for a numeric field. A character or factor ID is
# numbered in order of appearance (records with equal IDs get equal numbers,
# so families are delimited as they would be by the IDs themselves).
.numeric_column <- function(values, name) {
  if (is.factor(values)) values <- as.character(values)
  if (is.numeric(values) || is.logical(values)) {
    values <- as.numeric(values)
  } else if (is.character(values)) {
    numbers <- suppressWarnings(as.numeric(values))
    if (all(is.na(numbers) == is.na(values))) {
      values <- numbers
    } else if (name == "ID") {
      values <- as.numeric(match(values, unique(values[!is.na(values)])))
    } else {
      stop(sprintf("column %s holds text, but the FM card reads it as a number", name),
           call. = FALSE)
    }
  } else {
    stop(sprintf("column %s is neither numeric nor character", name), call. = FALSE)
  }
  if (any(is.infinite(values) | is.nan(values)))
    stop(sprintf("column %s holds infinite or NaN values; use NA for a missing value", name),
         call. = FALSE)
  values
}

# Writes the data frame's columns named on the FM card as fixed-width records
# to `file`; returns the FM card that reads them.
.write_data_frame <- function(data, fields, file) {
  missing <- setdiff(fields$name, names(data))
  if (length(missing))
    stop(sprintf("data has no column %s (the FM card names %s)",
                 paste(missing, collapse = ", "), paste(fields$name, collapse = " ")),
         call. = FALSE)
  texts <- vector("list", nrow(fields))
  items <- character(nrow(fields))
  for (k in seq_len(nrow(fields))) {
    name <- fields$name[k]
    if (fields$type[k] == "A") {
      values <- as.character(data[[name]])
      values[is.na(values)] <- ""
      width <- fields$width[k]
      if (any(nchar(values, type = "bytes") > width))
        stop(sprintf("column %s holds texts longer than the %d characters of its FM field",
                     name, width), call. = FALSE)
      texts[[k]] <- formatC(values, width = -width)
      items[k] <- paste0("A", width)
    } else {
      values <- .number_texts(.numeric_column(data[[name]], name))
      width <- max(2L, nchar(values) + 1L)
      texts[[k]] <- formatC(values, width = width)
      items[k] <- paste0(fields$type[k], width, if (fields$type[k] == "F") ".0")
    }
  }
  writeLines(if (nrow(data)) do.call(paste0, texts) else character(), file)
  .fm_card_lines(items, fields$name)
}

# The FM card for the descriptors `items` and the names: one line, or the
# names on a continuation line when the card would pass 80 columns.
.fm_card_lines <- function(items, names) {
  runs <- rle(items)
  format <- paste0("(", paste0(ifelse(runs$lengths > 1L, runs$lengths, ""), runs$values,
                               collapse = ","), ")")
  card <- paste("FM", format, paste(names, collapse = " "))
  if (nchar(card) <= 80L) return(card)
  first <- paste("FM", format)
  if (nchar(first) > 78L)
    stop("the data frame's columns need a FORMAT too long for one FM card", call. = FALSE)
  c(paste0(formatC(first, width = -78L), "* "), paste(names, collapse = " "))
}

# The job's lines with the FM card replaced by `card`.
.replace_fm_card <- function(lines, at, card) {
  c(lines[seq_len(at[1] - 1L)], card, lines[-seq_len(max(at))])
}
