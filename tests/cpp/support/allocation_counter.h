// Counts the allocations of a test program, to show that a stretch of code
// allocates nothing once its work space is set up. allocation_counter.cpp
// replaces the global operator new (every form the library and the standard
// library's sorts use) and is linked only into the programs that count.
#pragma once

namespace loomkin::test {

// The allocations the program has made so far.
long allocations_so_far();

// The allocations made since its construction.
class AllocationCount {
 public:
  AllocationCount() : start_(allocations_so_far()) {}
  long made() const { return allocations_so_far() - start_; }

 private:
  long start_;
};

}  // namespace loomkin::test
