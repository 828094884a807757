# Checks of the file-name arguments shared by the wrappers, done in R so that a
# wrong argument is a clear R error before any compiled code runs.

.check_name <- function(value, what, must_exist = FALSE, may_be_blank = FALSE) {
  if (!is.character(value) || length(value) != 1L || is.na(value))
    .loomkin_error(sprintf("%s must be a single character string", what), "argument")
  if (!may_be_blank && !nzchar(trimws(value)))
    .loomkin_error(sprintf("%s must not be blank", what), "argument")
  if (must_exist && !file.exists(value))
    .loomkin_error(sprintf("%s '%s' does not exist", what, value), "file")
  if (must_exist && dir.exists(value))
    .loomkin_error(sprintf("%s '%s' is a directory", what, value), "file")
  invisible(value)
}

# A file name as the routines that open named files take it: NUL-terminated,
# of any length.
.terminated_name <- function(value) c(charToRaw(enc2native(value)), as.raw(0L))

# A single whole number of at least `lowest`, as an integer.
.check_count <- function(value, what, lowest = 1L) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value != round(value) || value < lowest || value > .Machine$integer.max)
    stop(sprintf("%s must be a single whole number of at least %d", what, lowest), call. = FALSE)
  as.integer(value)
}
