// Simulated families written as a pedigree: the role-coded records of the
// simulator (ID PO PH IN in fixed columns) become one line per person with
// FID, IID, PAT, MAT and SEX, under arbitrary IDs and in shuffled order, so
// that reading the pedigree back must derive the same nuclear families.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace loomkin::cli {

enum class PedigreeForm { csv, fam };

struct PedigreeSettings {
  PedigreeForm form = PedigreeForm::csv;
  // 3: every second family's father is the first child of the family before
  // it (a three-generation pedigree; that child then is in two families).
  int generations = 2;
  std::uint64_t seed = 1;
};

// Writes the records read from `data` as a pedigree: a CSV file with the
// header fid,iid,pat,mat,sex,spouse,ph,in (NA missing; each father names his
// mate, so that couples without children stay families), or a .fam file of
// six columns, the phenotype alone, -9 missing (a couple without children is
// two persons in no family there). Throws std::invalid_argument on
// a record that is not the simulator's.
void write_simulated_pedigree(std::istream& data, const PedigreeSettings& settings,
                              std::ostream& out);

// The job file for the pedigree: for CSV the simulator's job with the FM card
// FM (PEDIGREE) ID PO PH IN; for a .fam file FM (FAM) ID PO PH and a LOOM-3A
// analysis of the phenotype's means, variances and correlations alone.
std::string simulated_pedigree_job(const std::string& job, PedigreeForm form);

}  // namespace loomkin::cli
