#' @keywords internal
#' @useDynLib loomkin
#' @importFrom stats coef vcov logLik nobs confint anova fitted residuals deviance df.residual
#' @importFrom stats weights update influence
#' @importFrom graphics plot
"_PACKAGE"
