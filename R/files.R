# Checks of the file-name arguments shared by the wrappers, done in R so that a
# wrong argument is a clear R error before any compiled code runs.

.name_width <- 60L

.check_name <- function(value, what, must_exist = FALSE, may_be_blank = FALSE,
                        width = .name_width) {
  if (!is.character(value) || length(value) != 1L || is.na(value))
    stop(sprintf("%s must be a single character string", what), call. = FALSE)
  if (!may_be_blank && !nzchar(trimws(value)))
    stop(sprintf("%s must not be blank", what), call. = FALSE)
  if (nchar(value, type = "bytes") > width)
    stop(sprintf("%s '%s' is longer than %d characters; use a shorter (e.g. relative) path",
                 what, value, width), call. = FALSE)
  if (must_exist && !file.exists(value))
    stop(sprintf("%s '%s' does not exist", what, value), call. = FALSE)
  invisible(value)
}

# A file name as the compiled routines take it: `width` bytes, blank-padded.
.fixed_name <- function(value, width = .name_width) {
  bytes <- charToRaw(enc2native(value))
  c(bytes, rep(charToRaw(" "), width - length(bytes)))
}

# A single whole number of at least `lowest`, as an integer.
.check_count <- function(value, what, lowest = 1L) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value != round(value) || value < lowest || value > .Machine$integer.max)
    stop(sprintf("%s must be a single whole number of at least %d", what, lowest), call. = FALSE)
  as.integer(value)
}
