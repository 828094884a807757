#' @keywords internal
#' @useDynLib loomkin
"_PACKAGE"
