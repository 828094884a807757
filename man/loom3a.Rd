\name{loom3a}
\alias{loom3a}
\alias{loom3b}
\title{Run the analyses of a job file}
\description{
\code{loom3a()} runs the LOOM-3A analyses (means, variances and eighteen
familial correlations) and \code{loom3b()} the LOOM-3B analyses (genetic and
cultural transmission paths) of a job file on a data file, writing the terse
and prolix reports.
}
\usage{
loom3a(job, data, terse, prolix = "")
loom3b(job, data, terse, prolix = "")
}
\arguments{
\item{job, data}{Names of the job file and the data file (must exist).}
\item{terse}{Name of the terse report file (created or overwritten).}
\item{prolix}{Name of the prolix report file; \code{""} sends the prolix
report to the console.}
}
\value{
\code{NULL}, invisibly; the results are in the report files. A run that stops
(a faulty card, bad data, a missing file) raises an R error whose message is
the reason, after every file has been closed.
}
\examples{
old <- setwd(tempdir())
writeLines(c("FM (F4.0,1X,I1,1X,F6.2) ID PO PH", "<EOF>", "<EOF>"), "example.job")
writeLines(c("   1 1  10.20", "   1 2  11.40", "   1 3  10.90"), "example.dat")
loom3a("example.job", "example.dat", "example.terse", "example.prolix")
cat(readLines("example.terse"), sep = "\n")
setwd(old)
}
