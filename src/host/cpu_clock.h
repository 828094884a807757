// The process CPU-time clock, read as laps: each reading returns the user and
// system seconds consumed since the previous reading (since the start of the
// process for the first). The report timer and the random-number seeding
// share it, so every reading starts a new lap for both.
#pragma once

namespace loomkin::host {

struct CpuLap {
  float user = 0;
  float system = 0;
  float total = 0;
};

CpuLap read_cpu_clock();

}  // namespace loomkin::host
