# One run of an analysis program from R: the files it needs, the call, and
# the run object with its warnings, or an R error that says what stopped it.

.programs <- list("3a" = list(title = "LOOM-3A", routine = "loom3aj"),
                  "3b" = list(title = "LOOM-3B", routine = "loom3bj"))

`%||%` <- function(x, y) if (is.null(x)) y else x

.check_flag <- function(value, what) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    .loomkin_error(sprintf("%s must be TRUE or FALSE", what), "argument")
  value
}

# The number of starts for the library: 0 leaves it to the IT cards.
.check_starts <- function(starts) {
  if (is.null(starts)) return(0L)
  if (!is.numeric(starts) || length(starts) != 1L || is.na(starts) || starts != round(starts) ||
      starts < 1 || starts > 100)
    .loomkin_error("starts must be NULL or a whole number from 1 to 100", "argument")
  as.integer(starts)
}

# The profile request for the library: "" for none, else "ALL" or the names
# separated by commas.
.check_profile <- function(profile, level) {
  if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
    stop("level must be a number between 0 and 1", call. = FALSE)
  if (is.null(profile)) return("")
  if (!is.character(profile) || !length(profile) || anyNA(profile) ||
      any(!nzchar(trimws(profile))) || any(grepl(",", profile)))
    stop("profile must be NULL, \"ALL\" or parameter names", call. = FALSE)
  paste(trimws(profile), collapse = ",")
}

# The files of the run: the caller's, or temporary ones in `scratch` for the
# reports, for a job given as lines and for a data frame (with the job's FM
# card rewritten to read it; `notes` then tells the R warnings about its rows).
.run_files <- function(job, data, terse, prolix, json, scratch, columns = NULL) {
  scratch_file <- function(name) {
    dir.create(scratch, showWarnings = FALSE)
    file.path(scratch, name)
  }
  lines <- .job_lines(job)
  job_file <- if (.is_job_file(job)) job else NULL
  notes <- NULL
  if (.is_pedigree(data, columns)) {
    data_file <- scratch_file("pedigree.csv")
    lines <- .pedigree_job(lines, data, columns, data_file)
    job_file <- NULL
  } else if (is.data.frame(data)) {
    fm <- .fm_card(lines)
    data_file <- scratch_file("data.csv")
    written <- .write_data_frame(data, .fm_variables(fm$text), columns, data_file)
    notes <- written$notes
    lines <- .replace_fm_card(lines, fm$lines, written$card)
    job_file <- NULL
  } else {
    if (!is.null(columns))
      .loomkin_error("columns is for a data frame; a CSV file's FM card maps columns (ID=famid)",
                     "argument")
    .check_name(data, "data file", must_exist = TRUE)
    data_file <- data
  }
  if (is.null(job_file)) {
    job_file <- scratch_file("job.txt")
    writeLines(lines, job_file)
  }
  if (is.null(terse)) terse <- scratch_file("terse.txt")
  if (is.null(prolix)) prolix <- scratch_file("prolix.txt")
  .check_name(terse, "terse output file")
  .check_name(prolix, "prolix output file", may_be_blank = TRUE)
  if (!is.null(json)) .check_name(json, "record file")
  list(job = job_file, data = data_file, terse = terse, prolix = prolix, json = json,
       job_lines = lines, data_frame = !is.null(notes), notes = notes)
}

.run_program <- function(program, job, data, terse, prolix, json, polish, starts, verbose,
                         per_family, columns, ..., profile = NULL, level = 0.95) {
  extra <- names(list(...)) %||% rep("", ...length())
  if (length(extra))
    .loomkin_error(sprintf("unused argument%s: %s", if (length(extra) > 1L) "s" else "",
                           paste(ifelse(nzchar(extra), extra, "(unnamed)"), collapse = ", ")),
                   "argument")
  .check_flag(polish, "polish")
  nstart <- .check_starts(starts)
  .check_flag(verbose, "verbose")
  .check_flag(per_family, "per_family")
  profile <- .check_profile(profile, level)
  settings <- .programs[[program]]
  files <- .run_files(job, data, terse, prolix, json, tempfile("loomkin-"), columns)
  record_file <- if (is.null(json)) tempfile("loomkin-record-", fileext = ".json") else json
  if (is.null(json)) on.exit(unlink(record_file), add = TRUE)

  .Fortran("famsum", as.integer(per_family), PACKAGE = "loomkin")
  on.exit(.Fortran("famsum", 0L, PACKAGE = "loomkin"), add = TRUE)
  .Fortran("loompr", .terminated_name(profile), as.double(level), PACKAGE = "loomkin")
  on.exit(.Fortran("loompr", .terminated_name(""), 0, PACKAGE = "loomkin"), add = TRUE)
  .interrupted()
  call <- function() {
    tryCatch({
      .Fortran(settings$routine, .terminated_name(files$job), .terminated_name(files$data),
               .terminated_name(files$terse), .terminated_name(files$prolix),
               .terminated_name(record_file), as.integer(polish), nstart, PACKAGE = "loomkin")
      NULL
    }, error = function(e) if (.interrupted()) stop(e) else conditionMessage(e))
  }
  console <- character()
  stopped <- if (verbose) call() else {
    console <- utils::capture.output(outcome <- call())
    outcome
  }
  # A record file the library refused to write holds no record.
  record <- tryCatch(jsonlite::fromJSON(record_file, simplifyVector = FALSE),
                     error = function(e) NULL)
  if (!is.null(stopped))
    .stop_run(settings$title, stopped, record, files, console)

  run <- .run_object(record, settings$title, files[c("job", "data", "terse", "prolix", "json")],
                     console)
  run <- .keep_run_for_fits(run, record_file, files, polish, nstart)
  # What running the job again for a fit's profile intervals needs.
  again <- list(program = program, job = files$job, data = files$data, polish = polish,
                starts = starts, per_family = per_family)
  for (i in seq_along(run$analyses)) run$analyses[[i]]$refit_settings <- again
  .warn_about_data(run$data, files$notes)
  .warn_about_pedigree(run)
  .warn_about_fits(run)
  invisible(run)
}
