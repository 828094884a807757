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
# data.
.trailing_report_errors <- function(terse) {
  terse <- terse[nzchar(trimws(terse))]
  last <- rev(cumprod(rev(startsWith(terse, " **"))) == 1)
  if (!any(last)) return(character())
  paste(.message_texts(terse[last]), collapse = "; ")
}

# "card: message" for each card of the data description that the report
# marks as faulty.
.faulty_description_cards <- function(terse, job_lines) {
  ends <- which(startsWith(trimws(job_lines, "left"), "<EOF>"))
  section <- job_lines[seq_len(if (length(ends)) ends[1] - 1L else length(job_lines))]
  echoes <- paste0(" ", trimws(section, "right"))
  found <- character()
  after <- 0L
  for (e in which(terse == .card_error_line)) {
    block <- if (e - 1L > after) seq(after + 1L, e - 1L) else integer()
    echoed <- block[trimws(terse[block], "right") %in% echoes]
    if (length(echoed)) {
      echo <- max(echoed)
      messages <- .message_texts(terse[seq_len(e - 1L)[seq_len(e - 1L) > echo]])
      found <- c(found, paste(c(trimws(terse[echo]), paste(messages, collapse = "; ")),
                              collapse = ": "))
    }
    after <- e
  }
  found
}

# "card: message" for an analysis card the run stopped at: the card (with
# its continuation lines) holding the echo window above the report's last
# caret, and the messages after it.
.faulty_analysis_card <- function(terse, record) {
  analyses <- record$analyses
  caret <- which(.is_caret_line(terse))
  if (!length(analyses) || !length(caret)) return(character())
  caret <- max(caret)
  lines <- vapply(analyses[[length(analyses)]]$cards, as.character, character(1))
  starts <- cumsum(grepl("^ *[A-Z][A-Z] ", lines) | grepl("^ *[A-Z][A-Z]$", lines))
  cards <- vapply(split(lines, starts), function(l) paste(trimws(l), collapse = " "),
                  character(1))
  window <- trimws(terse[caret - 1L])
  holding <- vapply(split(lines, starts), function(l) any(trimws(l) == window), logical(1))
  messages <- .message_texts(terse[seq_along(terse) > caret])
  if (!any(holding) || !length(messages)) return(character())
  paste(cards[which(holding)[1]], paste(messages, collapse = "; "), sep = ": ")
}

.stop_message <- function(title, reason, terse_file, job_lines, record) {
  reason <- trimws(reason)
  head <- if (startsWith(reason, "LOOM")) reason else paste0(title, ": ", reason)
  terse <- if (file.exists(terse_file)) readLines(terse_file, warn = FALSE) else character()
  details <- .faulty_description_cards(terse, job_lines)
  if (!length(details) && !is.null(record)) details <- .faulty_analysis_card(terse, record)
  if (!length(details)) details <- .trailing_report_errors(terse)
  # What the stop text already says is not repeated.
  details <- details[!vapply(sub("^.*: ", "", details), grepl, logical(1), x = head,
                             fixed = TRUE)]
  if (length(details) == 1L) return(paste(head, details, sep = ": "))
  paste(c(paste0(head, if (length(details)) ":"), paste0("  ", details)), collapse = "\n")
}

# Raises the error of a stopped run, a condition of class loomkin_stop that
# keeps the incomplete record and the console lines.
.stop_run <- function(title, reason, record, files, console) {
  message <- .stop_message(title, reason, files$terse, files$job_lines, record)
  stop(structure(class = c("loomkin_stop", "error", "condition"),
                 list(message = message, call = NULL, record = record,
                      files = files[c("job", "data", "terse", "prolix", "json")],
                      console = console)))
}
