# Pedigrees from R: a pedigree data frame as loom3a()'s and loom3b()'s data,
# the nuclear families it gives, and wide data as role-coded rows.

# The example's families as a pedigree: one row per person under random IDs,
# rows shuffled, each father naming his mate (so that no couple is lost).
as_pedigree <- function(families, seed = 5) {
  set.seed(seed)
  n <- nrow(families)
  ids <- sprintf("p%08x", sample.int(.Machine$integer.max, n))
  fid <- sprintf("f%s", families$ID)
  father <- ave(seq_len(n), families$ID, FUN = function(rows) rows[families$PO[rows] == 1][1])
  mother <- ave(seq_len(n), families$ID, FUN = function(rows) rows[families$PO[rows] == 2][1])
  child <- families$PO == 3
  pedigree <- data.frame(
    famid = fid, iid = ids,
    pat = ifelse(child, ids[father], "0"), mat = ifelse(child, ids[mother], "0"),
    sex = ifelse(families$PO == 1, 1, ifelse(families$PO == 2, 2, 0)),
    spouse = ifelse(families$PO == 1, ids[mother], ""),
    ph = families$PH, IN = families$IN, stringsAsFactors = FALSE)
  pedigree[sample.int(n), ]
}

example_families <- function() {
  read.fwf(example_file("nuclear.dat"), widths = c(6, 2, 13, 13),
           col.names = c("ID", "PO", "PH", "IN"))
}

test_that("a role-coded data frame and its shuffled pedigree give the same fits", {
  families <- example_families()
  pedigree <- as_pedigree(families)
  columns <- c(FID = "famid", IID = "iid", PAT = "pat", MAT = "mat", SEX = "sex",
               SPOUSE = "spouse")
  job <- c("FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN", "<EOF>",
           "CC  Every parameter", "PA ()", "IT (ALL)", "<EOF>",
           "CC  Paths", "PA (H=0.3,C=0.3,Y=1,Z=1,M=0,U=0,P=0.1,FF=0.2,FM=0.2,B=0.5,I=0.3,V=1,J=0,",
           "    W=1)", "IT (H,C,P,FF,FM,B,I,UPF,UIF,UPM,UIM,UPC,UIC,VPF,VIF,VPM,VIM,VPC,VIC)",
           "<EOF>")
  for (program in list(loom3a, loom3b)) {
    role_coded <- suppressWarnings(program(job, families))
    from_pedigree <- suppressWarnings(program(job, pedigree, columns = columns))
    expect_equal(from_pedigree$data$pedigree$nuclear_families, 300)
    for (k in seq_along(role_coded$analyses)) {
      a <- role_coded$analyses[[k]]
      b <- from_pedigree$analyses[[k]]
      expect_lt(abs(as.numeric(logLik(b)) - as.numeric(logLik(a))), 1e-9)
      expect_lt(max(abs(coef(b) - coef(a))), 1e-9)
    }
  }
})

three_generations <- function() {
  read.csv(example_file(file.path("pedigree", "three_generations.csv")),
           stringsAsFactors = FALSE)
}

test_that("nuclear_families() lists the families of a three-generation pedigree", {
  rows <- nuclear_families(three_generations())
  shown <- tapply(seq_len(nrow(rows)), rows$ID, function(r)
    paste(rows$FID[r[1]], paste(rows$IID[r], rows$PO[r], sep = ":", collapse = " ")))
  expect_equal(as.vector(shown), c(
    "ROSS karl:1 anna:2 tom:3 lisa:3",
    "ROSS tom:1 eva:2 ben:3 ida:3",
    "ROSS tom:1 mia:2 leo:3",
    "ROSS ben:1 max:3",
    "LUND per:1 siv:2 ulf:3 ann:3",
    "ROSS jon:1 lisa:2"))
  # The pedigree's own columns give way to ID and PO; read.csv() names "in" "in.".
  expect_equal(names(rows), c("FID", "IID", "ID", "PO", "ph", "in."))
  expect_false("ole" %in% rows$IID)
  expect_equal(rows$ph[rows$IID == "leo"], 11.0)
  # The rows fit as the pedigree does.
  job <- c("FM (CSV) ID PO PH IN", "<EOF>", "<EOF>", "<EOF>")
  warned <- character()
  run <- withCallingHandlers(
    loom3a(c("FM (PEDIGREE) ID PO PH IN", "<EOF>", "<EOF>", "<EOF>"), three_generations()),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_true(any(grepl("3 persons are in more than one nuclear family", warned)))
  expect_equal(run$data$pedigree$nuclear_families, 6L)
  expect_equal(run$data$pedigree$families$father,
               c("karl", "tom", "tom", "ben", "per", "jon"))
  expect_equal(suppressWarnings(loom3a(job, rows))$data$families, run$data$families)
})

test_that("nuclear_families() takes other column names and refuses faulty pedigrees", {
  pedigree <- data.frame(famid = "A", id = c("f", "m", "c"), father = c(0, 0, "f"),
                         mother = c(NA, NA, "m"), gender = c(2, 2, 1), stringsAsFactors = FALSE)
  columns <- c(FID = "famid", IID = "id", PAT = "father", MAT = "mother", SEX = "gender")
  error <- tryCatch(nuclear_families(pedigree, columns = columns), error = identity)
  expect_s3_class(error, "loomkin_stop")
  expect_match(conditionMessage(error), "FAMILY 'A', PERSON 'f': FATHER OF 'c' BUT SEX SAYS FEMALE",
               fixed = TRUE)
  pedigree$gender[1] <- 1
  rows <- nuclear_families(pedigree, columns = columns)
  expect_equal(rows$PO, c(1, 2, 3))
  expect_error(nuclear_families(pedigree), "no column for FID, IID, PAT, MAT, SEX")
})

test_that("wide_families() turns one row per family into role-coded rows", {
  wide <- data.frame(fam = c("a", "b"), ph_f = c(10.2, 9.1), ph_m = c(9.8, NA),
                     ph_c1 = c(10.5, 8.7), ph_c2 = c(NA, 9.9), in_c1 = c(1, 2), in_c2 = c(NA, 3))
  rows <- wide_families(wide, father = c(PH = "ph_f"), mother = c(PH = "ph_m"),
                        children = list(c(PH = "ph_c1", IN = "in_c1"), c(PH = "ph_c2", IN = "in_c2")),
                        id = "fam")
  expect_equal(rows$FID, c("a", "a", "a", "b", "b", "b", "b"))
  expect_equal(rows$PO, c(1, 2, 3, 1, 2, 3, 3))
  expect_equal(rows$ID, c(1, 1, 1, 2, 2, 2, 2))
  expect_equal(rows$PH, c(10.2, 9.8, 10.5, 9.1, NA, 8.7, 9.9))
  expect_equal(rows$IN, c(NA, NA, 1, NA, NA, 2, 3))
  single <- wide_families(wide, father = "ph_f", mother = "ph_m", children = c("ph_c1", "ph_c2"))
  expect_equal(single$PH, rows$PH)
  expect_error(wide_families(wide, father = "nope", mother = "ph_m", children = "ph_c1"),
               "father names 'nope'")
})

test_that("analyses by arguments read a pedigree as they read its nuclear families", {
  families <- nuclear_frame()
  pedigree <- as_pedigree(families)
  columns <- c(FID = "famid", IID = "iid", PAT = "pat", MAT = "mat", SEX = "sex",
               SPOUSE = "spouse", PH = "ph")
  from_pedigree <- suppressWarnings(loom3a(pedigree, columns = columns, fixed = c(R13 = 0)))
  role_coded <- loom3a(families, fixed = c(R13 = 0))
  expect_equal(deviance(from_pedigree), deviance(role_coded), tolerance = 1e-9)
  expect_identical(nobs(from_pedigree), nobs(role_coded))
  expect_match(unclass(job_text(from_pedigree))[2], "^FM \\(CSV\\) ID PO PH IN$")
})

test_that("vcov(type = \"robust\") gives the sandwich by FID, which a family twice in its FID leaves as it was", {
  families <- example_families()
  pedigree <- as_pedigree(families)
  columns <- c(FID = "famid", IID = "iid", PAT = "pat", MAT = "mat", SEX = "sex",
               SPOUSE = "spouse")
  copy <- pedigree
  for (column in c("iid", "pat", "mat", "spouse"))
    copy[[column]] <- ifelse(copy[[column]] %in% c("0", ""), copy[[column]],
                             paste0(copy[[column]], "_copy"))
  job <- c("FM (F6.0,1X,F1.0,1X,F12.5,1X,F12.5) ID PO PH IN", "<EOF>",
           "CC  Every parameter", "PA ()", "IT (ALL)", "<EOF>", "<EOF>")
  once <- suppressWarnings(loom3a(job, pedigree, columns = columns))$analyses[[1]]
  twice <- suppressWarnings(loom3a(job, rbind(pedigree, copy), columns = columns))$analyses[[1]]
  for (fit in list(once, twice)) {
    robust <- vcov(fit, type = "robust")
    p <- fit$parameters
    expect_equal(sqrt(diag(robust)), setNames(p$se_robust, p$name)[rownames(robust)],
                 tolerance = 1e-14)
    expect_equal(dim(robust), dim(vcov(fit)))
  }
  ratio <- function(fit) sqrt(diag(vcov(fit, type = "robust"))) / sqrt(diag(vcov(fit)))
  expect_equal(ratio(twice), sqrt(2) * ratio(once), tolerance = 1e-4)
  expect_equal(sqrt(diag(vcov(twice, type = "robust"))), sqrt(diag(vcov(once, type = "robust"))),
               tolerance = 1e-4)
  # Role-coded data have no FIDs: no robust matrix, and a warning that says why.
  role_coded <- suppressWarnings(loom3a(job, families))$analyses[[1]]
  expect_true(all(is.na(role_coded$parameters$se_robust)))
  expect_warning(v <- vcov(role_coded, type = "robust"), "not a pedigree")
  expect_true(all(is.na(v)))
})
