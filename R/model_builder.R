# Analyses described by arguments, written as the cards of a job: a PA card
# with the starting and fixed values, an IT card with the estimated
# parameters, the equalities and the options. What the cards can say, the
# arguments can say; the job is kept so that it can be printed and rerun.

.parameter_names <- list(
  "3a" = c("UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF", "VPM", "VIM", "VPC", "VIC",
           "R12", "R13", "R14", "R15", "R16", "R23", "R24", "R25", "R26", "R34", "R35", "R36",
           "R45", "R46", "R56", "R55", "R66", "R65"),
  "3b" = c("H", "C", "Y", "Z", "M", "U", "P", "FF", "FM", "B", "I", "V", "J", "W",
           "UPF", "UIF", "UPM", "UIM", "UPC", "UIC", "VPF", "VIF", "VPM", "VIM", "VPC", "VIC"))

# What an analysis estimates when its arguments do not say: every parameter
# of model 3A; in model 3B the paths H C P FF FM B I with the means and
# variances (the adult multipliers Y Z V W at 1, M U J at 0).
.default_free <- list("3a" = .parameter_names[["3a"]],
                      "3b" = c("H", "C", "P", "FF", "FM", "B", "I",
                               .parameter_names[["3a"]][1:12]))

# The parameters the IT card's ALL estimates in model 3A.
.all_covers <- .parameter_names[["3a"]][11:30]

# The IT card's options, by their names in R and on the card.
.card_options <- c(h = "H", tol = "TOL", inlc = "INLC", ivar = "IVAR", iverb = "IVERB",
                   polish = "POLISH", start = "START", nstart = "NSTART")

# The arguments that describe one analysis.
.analysis_arguments <- c("free", "fixed", "equal", "all", "start", "options", "name")

.fail <- function(...) .loomkin_error(sprintf(...), "argument")

.check_parameter_names <- function(names, program, what) {
  known <- .parameter_names[[program]]
  unknown <- setdiff(names, known)
  if (length(unknown))
    .fail("%s: %s %s no parameter of model %s (its parameters: %s)", what,
          paste(unknown, collapse = " "), if (length(unknown) > 1L) "are" else "is",
          toupper(program), paste(known, collapse = " "))
  names
}

# Named finite numbers, by parameter.
.named_values <- function(values, program, what) {
  if (is.null(values)) return(stats::setNames(numeric(), character()))
  if (is.list(values)) values <- unlist(values)
  if (!is.numeric(values) || is.null(names(values)) || any(!nzchar(names(values))) ||
      any(!is.finite(values)))
    .fail("%s must be a named vector of finite numbers, e.g. c(R13 = 0)", what)
  .check_parameter_names(names(values), program, what)
  if (anyDuplicated(names(values)))
    .fail("%s names %s twice", what, names(values)[duplicated(names(values))][1])
  stats::setNames(as.numeric(values), names(values))
}

.check_equalities <- function(equal, program) {
  if (is.null(equal)) return(list())
  if (is.character(equal)) equal <- list(equal)
  if (!is.list(equal) || !all(vapply(equal, function(e) is.character(e) && length(e) >= 2L &&
                                                           !anyNA(e), logical(1))))
    .fail("equal must be a list of character vectors of two or more parameter names, e.g. list(c(\"R34\", \"R12\"))")
  named <- unlist(equal, use.names = FALSE)
  .check_parameter_names(named, program, "equal")
  if (anyDuplicated(named))
    .fail("equal names %s in more than one place; put the parameters that are equal in one vector",
          named[duplicated(named)][1])
  unname(equal)
}

.check_options <- function(options) {
  if (is.null(options)) return(stats::setNames(numeric(), character()))
  if (is.list(options)) options <- unlist(options)
  if (!is.numeric(options) && !is.logical(options) || is.null(names(options)) ||
      any(!is.finite(options)))
    .fail("options must be a named list of numbers, e.g. list(tol = 1e-6)")
  keys <- tolower(names(options))
  unknown <- setdiff(keys, names(.card_options))
  if (length(unknown))
    .fail("unknown option %s (the options: %s)", paste(unknown, collapse = " "),
          paste(names(.card_options), collapse = " "))
  if (anyDuplicated(keys)) .fail("options names %s twice", keys[duplicated(keys)][1])
  stats::setNames(as.numeric(options), keys)
}

# One analysis as a checked list: free (the estimated parameters not in an
# equality), fixed and start (named values), equal (chains whose first name
# is estimated and the others made equal to it), all, options and name.
.analysis_request <- function(program, args) {
  unknown <- setdiff(names(args), .analysis_arguments)
  if (length(unknown) || (length(args) && is.null(names(args))))
    .fail("an analysis is described by %s; not by %s",
          paste(.analysis_arguments, collapse = ", "),
          paste(if (length(unknown)) unknown else "unnamed elements", collapse = ", "))
  all <- args$all %||% FALSE
  .check_flag(all, "all")
  if (all && program != "3a") .fail("all = TRUE (the IT card's ALL) is for LOOM-3A analyses only")
  fixed <- if (is.character(args$fixed)) {
    .check_parameter_names(args$fixed, program, "fixed")
    stats::setNames(rep(NA_real_, length(args$fixed)), args$fixed)
  } else .named_values(args$fixed, program, "fixed")
  start <- .named_values(args$start, program, "start")
  equal <- .check_equalities(args$equal, program)
  free <- if (is.null(args$free)) .default_free[[program]] else {
    if (!is.character(args$free) || anyNA(args$free))
      .fail("free must be a character vector of parameter names")
    .check_parameter_names(args$free, program, "free")
  }
  equated <- unlist(equal, use.names = FALSE)
  clash <- intersect(names(fixed), equated)
  if (length(clash))
    .fail("%s cannot be both fixed and in an equality", paste(clash, collapse = " "))
  if (all) {
    clash <- intersect(c(names(fixed), equated), .all_covers)
    if (length(clash))
      .fail("all = TRUE estimates VPC, VIC and every correlation (R34 = R12, R23 = R14); it cannot be combined with fixing or equating %s",
            paste(clash, collapse = " "))
    free <- setdiff(free, .all_covers)
  }
  name <- args$name
  if (!is.null(name) && (!is.character(name) || length(name) != 1L || is.na(name) ||
                         grepl("\n", name, fixed = TRUE)))
    .fail("the name of an analysis must be one line of text")
  list(free = setdiff(free, c(names(fixed), equated)), fixed = fixed, start = start,
       equal = equal, all = all, options = .check_options(args$options), name = name)
}

# A number as a card holds it: decimal digits without an exponent, the
# fewest of 15 to 17 significant ones that give the value back.
.card_number <- function(x) {
  if (x == 0) return("0")
  for (digits in 15:17) {
    text <- format(x, digits = digits, scientific = FALSE, trim = TRUE)
    if (as.numeric(text) == x) break
  }
  text
}

# A card of `items` after `head` (e.g. "IT ("), closed by `tail`: as many
# items per line as fit in 80 columns, continued after a comma.
.card_lines <- function(head, items, tail) {
  if (!length(items)) return(paste0(head, tail))
  tokens <- paste0(items, c(rep(",", length(items) - 1L), tail))
  lines <- character()
  line <- head
  for (token in tokens) {
    if (nchar(line) + nchar(token) > 80L && nchar(trimws(line)) > nchar(trimws(head))) {
      lines <- c(lines, line)
      line <- "    "
    }
    if (nchar(line) + nchar(token) > 80L)
      .fail("the card item '%s' does not fit on a card of 80 columns", token)
    line <- paste0(line, token)
  }
  c(lines, line)
}

# The cards of one analysis: CC with its name, PA, IT.
.analysis_cards <- function(request, program) {
  names <- .parameter_names[[program]]
  # A parameter fixed without a value keeps its starting value.
  values <- request$start
  values[names(request$fixed)[!is.na(request$fixed)]] <- request$fixed[!is.na(request$fixed)]
  values <- values[order(match(names(values), names))]
  pa <- .card_lines("PA (", sprintf("%s=%s", names(values),
                                    vapply(values, .card_number, character(1))), ")")
  # Each parameter listed where it comes in the model; a chain of equalities
  # where its first name does.
  chains <- vapply(request$equal, paste, character(1), collapse = "=")
  at <- c(match(request$free, names), vapply(request$equal, function(e) match(e[1], names), 1L))
  items <- c(request$free, chains)[order(at)]
  if (request$all) items <- c(items, "ALL")
  if (!length(items))
    .fail("an analysis must estimate at least one parameter")
  options <- if (length(request$options))
    sprintf("(%s)", paste(sprintf("%s=%s", .card_options[names(request$options)],
                                  vapply(request$options, .card_number, character(1))),
                          collapse = ","))
  else ""
  c(if (!is.null(request$name)) paste0("CC  ", request$name), pa,
    .card_lines("IT (", items, paste0(")", options)))
}

# The model arguments of loom3a()/loom3b(): one analysis, or a list of them
# (whose elements take what they do not say from the one), as requests.
.analysis_requests <- function(program, model, analyses) {
  given <- model[!vapply(model, is.null, logical(1))]
  if (is.null(analyses)) return(list(.analysis_request(program, given)))
  if (!is.list(analyses) || !length(analyses) ||
      !all(vapply(analyses, function(a) is.null(a) || is.list(a), logical(1))))
    .fail("analyses must be a list of analyses, each a list of %s",
          paste(.analysis_arguments, collapse = ", "))
  labels <- names(analyses) %||% rep("", length(analyses))
  lapply(seq_along(analyses), function(i) {
    a <- analyses[[i]] %||% list()
    args <- utils::modifyList(given, a[!vapply(a, is.null, logical(1))])
    if (is.null(args$name) && nzchar(labels[i])) args$name <- labels[i]
    .analysis_request(program, args)
  })
}

# The data description of a job built for `data`: a CC card, an FM card that
# names ID PO PH and IN (when the data have it; a data frame's columns may be
# mapped by `columns`), the TX cards.
.description_cards <- function(data, transform, columns = NULL) {
  if (!is.null(transform) && (!is.character(transform) || anyNA(transform)))
    .fail("transform must be a character vector of TX statements")
  if (is.data.frame(data)) {
    # The columns are found by name in any case (read.csv() names "in" "in.")
    # or by `columns`.
    index <- "IN" %in% c(toupper(names(columns)), toupper(names(data))) ||
      "IN." %in% toupper(names(data))
    fm <- paste("FM (CSV) ID PO PH", if (index) "IN" else "")
    source <- "a data frame"
  } else {
    .check_name(data, "data file", must_exist = TRUE)
    header <- .csv_header(data)
    if (!all(c("ID", "PO", "PH") %in% header))
      .fail(paste("data file '%s' is not a CSV file whose header names ID, PO and PH; for",
                  "data in fixed columns give the job with its FM card (job =), or read the",
                  "data into a data frame"), data)
    fm <- paste("FM (CSV) ID PO PH", if ("IN" %in% header) "IN" else "")
    source <- "a CSV file"
  }
  c(paste("CC  Families read from", source), trimws(fm, "right"),
    if (length(transform)) paste("TX", transform))
}

# The column names of a CSV file's header line, upper case, unquoted.
.csv_header <- function(file) {
  line <- readLines(file, n = 1L, warn = FALSE)
  if (!length(line)) return(character())
  line <- sub("^\ufeff", "", line)
  toupper(gsub("^\"|\"$", "", trimws(strsplit(line, "[,;\t]")[[1]])))
}

# The whole job: data description, then the analyses in the section of the
# program.
.built_job <- function(program, description, analyses) {
  cards <- unlist(lapply(analyses, .analysis_cards, program = program), use.names = FALSE)
  c(description, "<EOF>", if (program == "3a") cards, "<EOF>", if (program == "3b") cards,
    "<EOF>")
}

#' The job of a run
#'
#' `job_text()` gives the job a run read: the job file or lines it was given,
#' or the cards `loom3a()` and `loom3b()` wrote from their arguments. Kept
#' with the results, it reruns the analyses as the job language says them
#' (`loom3a(data, job = job_text(fit))`).
#'
#' @param x A run (`loomkin_run`) or a fit (`loomkin_fit`) of one.
#' @param ... Not used.
#' @return A character vector of the job's lines, of class `loomkin_job`,
#'   which prints as the lines themselves. For a data frame the FM card is
#'   the one the job was given (or built with), before the data frame was
#'   written to a file for the run.
#' @examples
#' example <- system.file("extdata", package = "loomkin")
#' families <- read.fwf(file.path(example, "nuclear.dat"), widths = c(6, 2, 13, 13),
#'                      col.names = c("ID", "PO", "PH", "IN"))
#' fit <- loom3a(families, fixed = c(R13 = 0, R24 = 0))$analyses[[1]]
#' job_text(fit)
#' @export
job_text <- function(x, ...) {
  input <- if (inherits(x, c("loomkin_run", "loomkin_fit"))) x$input else NULL
  if (is.null(input)) .fail("job_text() takes a run of loom3a() or loom3b(), or one of its fits")
  structure(input$job, class = "loomkin_job")
}

#' @rdname job_text
#' @export
print.loomkin_job <- function(x, ...) {
  cat(unclass(x), sep = "\n")
  invisible(x)
}
