# The R error of a stopped run: the library's reason with the program's name,
# and the faulty cards with what is wrong with them as the terse report shows
# them (the stop text alone often says only "ERROR IN JOB FILE").

.card_error_line <- " ERROR IN CARD -- SYNTAX CHECKING CONTINUES..."

.is_caret_line <- function(lines) grepl("^ *\\^ *$", lines)

# The message lines of a report block without the caret lines, the echo
# windows above them and the FM card's syntax hint, each without its blanks
# and its "**" frame.
.message_texts <- function(lines) {
  caret <- which(.is_caret_line(lines))
  hint <- which(lines == " FORMAT IS:")
  drop <- c(caret, caret - 1L, hint, hint + 1L)
  kept <- if (length(drop)) lines[-drop] else lines
  kept <- sub("^ERROR *: *", "", trimws(gsub(" +", " ", gsub("\\*\\*", "", kept))))
  kept[nzchar(kept)]
}

# The error records ("** ... **") that end the report of a run stopped in its
# data, as list(list(card = "", messages)).
.trailing_report_errors <- function(terse) {
  terse <- terse[nzchar(trimws(terse))]
  last <- rev(cumprod(rev(startsWith(terse, " **"))) == 1)
  if (!any(last)) return(list())
  list(list(card = "", messages = .message_texts(terse[last])))
}

# The words of a text for comparing messages: without "**" and the
# punctuation that ends a word.
.words <- function(text) {
  words <- strsplit(gsub("\\*", " ", text), " +")[[1]]
  words <- sub("[.,:;]+$", "", words)
  words[nzchar(words)]
}

# Each card of the data description that the report marks as faulty, with
# its messages: a list of list(card, messages).
.faulty_description_cards <- function(terse, job_lines) {
  ends <- which(startsWith(trimws(job_lines, "left"), "<EOF>"))
  section <- job_lines[seq_len(if (length(ends)) ends[1] - 1L else length(job_lines))]
  echoes <- paste0(" ", trimws(section, "right"))
  found <- list()
  after <- 0L
  for (e in which(terse == .card_error_line)) {
    block <- if (e - 1L > after) seq(after + 1L, e - 1L) else integer()
    echoed <- block[trimws(terse[block], "right") %in% echoes]
    if (length(echoed)) {
      echo <- max(echoed)
      messages <- .message_texts(terse[seq_len(e - 1L)[seq_len(e - 1L) > echo]])
      found <- c(found, list(list(card = trimws(terse[echo]), messages = messages)))
    }
    after <- e
  }
  found
}

# The analysis card the run stopped at, as list(list(card, messages)): the
# card (with its continuation lines) holding the echo window above the
# report's last caret, and the messages after it.
.faulty_analysis_card <- function(terse, record) {
  analyses <- record$analyses
  caret <- which(.is_caret_line(terse))
  if (!length(analyses) || !length(caret)) return(list())
  caret <- max(caret)
  lines <- vapply(analyses[[length(analyses)]]$cards, as.character, character(1))
  starts <- cumsum(grepl("^ *[A-Z][A-Z] ", lines) | grepl("^ *[A-Z][A-Z]$", lines))
  cards <- vapply(split(lines, starts), function(l) paste(trimws(l), collapse = " "),
                  character(1))
  window <- trimws(terse[caret - 1L])
  holding <- vapply(split(lines, starts), function(l) any(trimws(l) == window), logical(1))
  messages <- .message_texts(terse[seq_along(terse) > caret])
  if (!any(holding) || !length(messages)) return(list())
  list(list(card = cards[[which(holding)[1]]], messages = messages))
}

.stop_message <- function(title, reason, terse_file, job_lines, record) {
  reason <- trimws(reason)
  head <- if (startsWith(reason, "LOOM")) reason else paste0(title, ": ", reason)
  terse <- if (file.exists(terse_file)) readLines(terse_file, warn = FALSE) else character()
  details <- .faulty_description_cards(terse, job_lines)
  if (!length(details) && !is.null(record)) details <- .faulty_analysis_card(terse, record)
  if (!length(details)) details <- .trailing_report_errors(terse)
  # What the stop text already says is not repeated: a card it quotes, a
  # message all of whose words it holds.
  head_words <- .words(head)
  quoted <- function(card) grepl(trimws(card), head, fixed = TRUE)
  said <- function(message) all(.words(message) %in% head_words)
  lines <- character()
  repeated <- FALSE
  for (d in details) {
    if (nzchar(d$card) && quoted(d$card)) next
    new <- d$messages[!vapply(d$messages, said, logical(1))]
    repeated <- repeated || length(new) < length(d$messages)
    line <- paste(c(if (nzchar(d$card)) d$card, if (length(new)) paste(new, collapse = "; ")),
                  collapse = ": ")
    if (nzchar(line)) lines <- c(lines, line)
  }
  if (!length(lines)) return(head)
  if (length(lines) == 1L && !repeated) return(paste(head, lines, sep = ": "))
  paste(c(paste0(head, ":"), paste0("  ", lines)), collapse = "\n")
}

# Every error of loomkin's functions is a condition of class loomkin_stop,
# with a subclass for what is wrong: loomkin_job_error (the job),
# loomkin_data_error (the data), loomkin_file_error (a file that cannot be
# read), loomkin_argument_error (an argument of the call).
.loomkin_error <- function(message, kind, ...) {
  stop(structure(class = c(paste0("loomkin_", kind, "_error"), "loomkin_stop", "error", "condition"),
                 list(message = message, call = NULL, ...)))
}

# What a stop of the library is about, for its subclass.
.stop_kind <- function(message) {
  if (grepl("CANNOT BE READ", message, fixed = TRUE)) return("file")
  if (grepl("DATA (FILE|FRAME)", message)) return("data")
  "job"
}

# A stop in a data frame's temporary CSV file, told in the data frame's
# terms: its row numbers (one row per record) instead of the file's records
# and lines, and no file name.
.in_data_frame_terms <- function(message, data_file) {
  at <- "@DATA-FRAME@"
  message <- gsub(data_file, at, message, fixed = TRUE)
  message <- gsub(paste0("(IN |ERROR IN )?DATA FILE ", at), paste0("\\1", at), message)
  message <- gsub(paste0(at, ", RECORD ([0-9]+)( \\(LINE [0-9]+\\))?"), paste0(at, ", ROW \\1"),
                  message)
  gsub(at, "THE DATA FRAME", message, fixed = TRUE)
}

# Raises the error of a stopped run, a condition of class loomkin_stop that
# keeps the incomplete record and the console lines.
.stop_run <- function(title, reason, record, files, console) {
  message <- .stop_message(title, reason, files$terse, files$job_lines, record)
  if (isTRUE(files$data_frame)) message <- .in_data_frame_terms(message, files$data)
  .loomkin_error(message, .stop_kind(message), record = record,
                 files = files[c("job", "data", "terse", "prolix", "json")], console = console)
}
