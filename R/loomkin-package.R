#' @keywords internal
#' @useDynLib loomkin
#' @importFrom stats coef vcov logLik nobs confint anova
"_PACKAGE"
