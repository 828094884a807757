/*
 * Subtracts the process totals saved by the previous reading from the current ones, then saves the
 * current ones for the next.
 */
#include "host/cpu_clock.h"

#include <sys/resource.h>

namespace loomkin::host {
namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

double previous_user = 0;
double previous_system = 0;

}  // namespace

CpuLap read_cpu_clock() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double user = seconds(usage.ru_utime);
  double system = seconds(usage.ru_stime);
  CpuLap lap;
  // Subtracting in double before narrowing keeps short laps precise late in a long run.
  lap.user = static_cast<float>(user - previous_user);
  lap.system = static_cast<float>(system - previous_system);
  lap.total = lap.user + lap.system;
  previous_user = user;
  previous_system = system;
  return lap;
}

}  // namespace loomkin::host
