// Standard errors robust to the clustering of nuclear families by FID.
//
// The nuclear families of one pedigree FID share persons (a child in one is
// a parent in another), yet the likelihood treats every family as
// independent: it is a composite likelihood, whose information-based
// covariance V (the inverse of the Hessian of -ln L, as the report has it)
// is too small. The sandwich
//
//   V_robust = V (sum over FIDs c of s_c s_c') V,
//
// with s_c the sum of the scores g_f (gradients of the families' terms of
// -ln L, those of the per-family diagnostics) over the nuclear families of
// FID c, at the estimates, stays valid: the FIDs are independent even where
// their families are not. The scores are taken over the iterated parameters
// alone, those of V: a parameter fixed or held at a bound does not move, an
// equated one moves with its partner (its score adds to the partner's), so
// the sandwich lives in the free directions the fit identified. A parameter
// whose model standard error is not estimable gets no robust one either.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "driver/analysis_loop.h"
#include "driver/run_record.h"
#include "input/data_reader.h"

namespace loomkin::driver {

// The FID cluster of every stored family, in storage order.
struct FamilyClusters {
  std::vector<std::size_t> cluster_of;
  std::size_t clusters = 0;
  bool shared = false;  // some FID holds more than one stored family
};

// The clusters of the job's stored families (input::family_ids(), the
// nuclear families' numbers) by the FIDs of `pedigree`; none when a stored
// family's ID is not the number of one of its nuclear families (a TX card
// changed it).
std::optional<FamilyClusters> fid_clusters(const input::PedigreeSummary& pedigree);

// The sandwich over fit.vcov_parameters, row by row, at the estimates of a
// fitted analysis with a covariance matrix; empty when the fit has none or
// the clusters are not those of the families the likelihood is over.
std::vector<double> robust_covariance(Program program,
                                      const AnalysisRecord& analysis,
                                      const FamilyClusters& clusters);

// Puts the sandwich into the analysis' record (fit.vcov_robust,
// fit.robust_clusters and each parameter's se_robust) and, when some FID
// holds several families, the table of both kinds of standard errors into
// the terse report on `terse_unit`.
void add_robust_errors(Program program,
                       const FamilyClusters& clusters,
                       AnalysisRecord& analysis,
                       int terse_unit);

}  // namespace loomkin::driver
