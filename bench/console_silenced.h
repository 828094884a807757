// For the studies: the runs' progress messages go to standard output, where
// the study's table should be all there is; while one of these lives, standard
// output goes to /dev/null.
#pragma once

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace loomkin::bench {

class ConsoleSilenced {
 public:
  ConsoleSilenced() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~ConsoleSilenced() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  ConsoleSilenced(const ConsoleSilenced&) = delete;
  ConsoleSilenced& operator=(const ConsoleSilenced&) = delete;

 private:
  int saved_;
};

}  // namespace loomkin::bench
