// Pooling and unpooling the children classes of a list-directed family file
// (the form the family file reader takes): the pooled file is a six-variable
// family file, and the class B counts it no longer shows are kept, one record
// "phenotypes indices" per family, in a file of their own.
#pragma once

#include <string>

namespace loomkin::pooling {

struct FamilyPoolingFiles {
  std::string eight_classes;  // PF IF PM IM and children classes A and B, phenotypes and indices
  std::string six_classes;    // PF IF PM IM PC IC
  std::string class_b;        // the class B counts of each family
};

// Reads eight_classes, checks every family, pools and writes six_classes and
// class_b. The family file summary line goes to standard output.
void pool_family_file(const FamilyPoolingFiles& files);

// Reads six_classes and class_b, checks every family, unpools and writes
// eight_classes.
void unpool_family_file(const FamilyPoolingFiles& files);

}  // namespace loomkin::pooling
