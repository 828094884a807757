library(testthat)
library(loomkin)
test_check("loomkin")
