// loomkin bootstrap RECORD --replicates B --seed S [--jobs N] [--analysis K]
// [--level L] [--json FILE]: the parametric bootstrap of a recorded analysis,
// in N processes.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "driver/bootstrap.h"

namespace loomkin::cli {
namespace {

// Recorded analyses are turned into bootstrap replicates spread over forked processes, and their
// summary is printed. The parent prepares one BootstrapSetup before it forks, so the workers
// inherit it ready made and send back text lines, each through its own pipe. run_workers gathers
// these lines, waits for the processes and sorts the replicates by number before the summary is
// computed. A failed setup or a failed worker ends the command before a table is printed. Setup
// and workers keep their files under one scratch directory named after the parent's process id.
constexpr std::string_view kUsage =
    "usage: loomkin bootstrap RECORD --replicates B --seed S [--jobs N]\n"
    "                         [--analysis K] [--level L] [--json FILE]\n\n"
    "The parametric bootstrap of analysis K (default 1) of the run whose record\n"
    "(--json of 3a or 3b) is RECORD: the run's job is run again on its data (it\n"
    "must give the recorded fit), then B replicate data sets are drawn from the\n"
    "fitted model with the data's own family structure (each family keeps its\n"
    "members and its numbers of children's phenotypes and indices) and fitted by\n"
    "the same job. The table gives, per free parameter, the estimate, its\n"
    "standard error from the information matrix, the bootstrap standard error,\n"
    "the percentile, bias-corrected percentile and BCa intervals at level L\n"
    "(default 0.95) and the BCa acceleration (from each family's one-step\n"
    "influence on the estimate), over the replicates whose fit converged; those\n"
    "that did not converge or were not fitted are counted and left out. The\n"
    "replicates run in N processes (default 1); replicate r draws from a\n"
    "generator seeded by S and r alone, so the results are the same for any N.\n"
    "A progress line goes to standard error. --json FILE writes the summary and\n"
    "every replicate's estimates as a JSON document.\n"
    "Exit status: 0 completed, 1 stopped, 2 usage error.\n";

int run(std::span<const std::string_view> args);
const Command kBootstrap{"bootstrap", "parametric bootstrap of a recorded analysis", kUsage, run};
// Must stay below kBootstrap: objects of one source file are constructed in the order they are
// defined, and the constructor reads the command.
const Registration registration(kBootstrap);

// The whole text must be the number: "12x" and an empty text give none, as does a value too large
// for T or a minus sign when T is unsigned.
template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Arguments {
  std::string record;
  // Zero means not given, since parse accepts 2 or more.
  int replicates = 0;
  // Optional because 0 is a valid seed and there is no default to fall back on.
  std::optional<std::uint64_t> seed;
  int jobs = 1;
  int analysis = 1;
  double level = 0.95;
  std::optional<std::string> json;
};

// Accepts "--name value" and "--name=value"; an option given twice keeps its last value. On
// failure the result is empty and `problem` holds the text for the usage error.
std::optional<Arguments> parse(std::span<const std::string_view> args, std::string& problem) {
  Arguments a;
  std::vector<std::string_view> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      files.push_back(arg);
      continue;
    }
    // Without '=' the position is npos and substr then yields the whole argument as the name. A
    // value missing at the end of the line stays empty, which the checks below refuse.
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    bool ok = true;
    if (name == "--replicates") {
      const auto b = number<int>(value);
      ok = b && *b >= 2;
      if (ok) a.replicates = *b;
    } else if (name == "--seed") {
      a.seed = number<std::uint64_t>(value);
      ok = a.seed.has_value();
    } else if (name == "--jobs") {
      const auto n = number<int>(value);
      ok = n && *n >= 1 && *n <= 256;
      if (ok) a.jobs = *n;
    } else if (name == "--analysis") {
      const auto k = number<int>(value);
      ok = k && *k >= 1;
      if (ok) a.analysis = *k;
    } else if (name == "--level") {
      const auto l = number<double>(value);
      // Written as two comparisons that must hold, so that "nan", which from_chars reads as a
      // number, is refused as well.
      ok = l && *l > 0.0 && *l < 1.0;
      if (ok) a.level = *l;
    } else if (name == "--json") {
      ok = !value.empty();
      if (ok) a.json = std::string(value);
    } else {
      problem = "unknown option " + std::string(name);
      return std::nullopt;
    }
    if (!ok) {
      problem = std::string(name) + " has a value it does not take: " + std::string(value);
      return std::nullopt;
    }
  }
  if (files.size() != 1) {
    problem = "needs one RECORD";
    return std::nullopt;
  }
  if (a.replicates == 0 || !a.seed) {
    problem = "needs --replicates B (at least 2) and --seed S";
    return std::nullopt;
  }
  a.record = std::string(files[0]);
  return a;
}

// One worker process: replicates k, k + N, ... as text lines on `out`
// ("r fitted converged estimates...", or "error message").
[[noreturn]] void worker(const driver::BootstrapSetup& setup,
                         const Arguments& a,
                         int k,
                         int out,
                         const std::filesystem::path& scratch) {
  // The runs' progress messages are not the bootstrap's.
  const int null = open("/dev/null", O_WRONLY);
  // Replicate lines go to the pipe `out`, not to standard output, so silencing descriptor 1 loses
  // no result.
  dup2(null, STDOUT_FILENO);
  close(null);
  int status = 0;
  try {
    std::filesystem::create_directories(scratch);
    // The stride is the requested job count: with 10 replicates and 4 jobs, worker 1 runs 1, 5 and
    // 9, and worker 3 runs 3 and 7. No number is run twice or left out.
    for (int r = k; r < a.replicates; r += a.jobs) {
      const driver::Replicate rep = driver::run_replicate(setup, *a.seed, r, scratch);
      std::ostringstream line;
      // Seventeen significant digits bring a double back unchanged when the parent reads the text.
      line.precision(17);
      line << r << ' ' << rep.fitted << ' ' << rep.converged;
      for (double x : rep.estimates) line << ' ' << x;
      line << '\n';
      const std::string text = line.str();
      // The line is built first and sent by one write; a short count is treated as a failure and
      // ends the worker.
      if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        status = 1;
        break;
      }
    }
  } catch (const std::exception& e) {
    // An exception cannot cross to the parent process, so its message travels as a line that
    // run_workers recognises by the leading "error ".
    const std::string text = std::string("error ") + e.what() + "\n";
    (void)!write(out, text.data(), text.size());
    status = 1;
  }
  close(out);
  std::filesystem::remove_all(scratch);
  // Leaves without running exit handlers or static destructors, which the forked copy shares with
  // the parent.
  _exit(status);
}

// Reads back the line that worker wrote; the flags were printed as 0 or 1. The parameter count
// must be that of the setup, because the line itself does not tell it.
driver::Replicate parse_line(const std::string& line, std::size_t parameters) {
  std::istringstream in(line);
  driver::Replicate r;
  int fitted = 0, converged = 0;
  in >> r.number >> fitted >> converged;
  r.fitted = fitted != 0;
  r.converged = converged != 0;
  if (r.fitted) {
    r.estimates.resize(parameters);
    for (double& x : r.estimates) {
      std::string word;
      in >> word;
      // Stream extraction into a double does not accept "nan", so the word is read as text and
      // converted by strtod.
      x = std::strtod(word.c_str(), nullptr);  // "nan" too
    }
  }
  return r;
}

// Runs the workers and collects every replicate; false (with `problem`)
// when a worker failed.
bool run_workers(const driver::BootstrapSetup& setup,
                 const Arguments& a,
                 const std::filesystem::path& scratch,
                 std::vector<driver::Replicate>& replicates,
                 std::string& problem) {
  std::vector<pid_t> pids;
  std::vector<pollfd> pipes;
  std::vector<std::string> pending;
  // Empties the output buffers before forking, so that no child inherits a copy of unwritten text.
  std::fflush(nullptr);
  // With 3 replicates and 8 jobs three workers start; each does one replicate, as its next number,
  // 8 or more, is past the end.
  for (int k = 0; k < std::min(a.jobs, a.replicates); ++k) {
    int fd[2];
    if (pipe(fd) != 0) {
      problem = "cannot create a pipe";
      return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      problem = "cannot start a worker process";
      return false;
    }
    if (pid == 0) {
      close(fd[0]);
      // The child has inherited the read ends of the earlier workers' pipes and has no use for
      // them.
      for (const pollfd& p : pipes) close(p.fd);
      worker(setup, a, k, fd[1], scratch / ("worker-" + std::to_string(k)));
    }
    // The parent must drop its copy of the write end: while it is open, read would never report
    // the end of the pipe and the loop below would not finish. It also keeps later children from
    // inheriting it.
    close(fd[1]);
    pids.push_back(pid);
    pipes.push_back({fd[0], POLLIN, 0});
    pending.emplace_back();
  }
  std::size_t open_pipes = pipes.size();
  while (open_pipes > 0) {
    // Waits without a time limit; a failed call, such as one interrupted by a signal, is tried
    // again.
    if (poll(pipes.data(), pipes.size(), -1) < 0) continue;
    for (std::size_t w = 0; w < pipes.size(); ++w) {
      // revents may report a hang-up without being asked, so a nonzero value leads to a read,
      // which then returns 0 at the end.
      if (pipes[w].fd < 0 || pipes[w].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(pipes[w].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(pipes[w].fd);
        // poll ignores negative descriptors, so the entry can stay and the index w still fits
        // `pending`.
        pipes[w].fd = -1;
        --open_pipes;
        continue;
      }
      // A read may end in the middle of a line: "3 1 1 0.2" waits here until "5\n" arrives, and
      // the two are then parsed as one.
      pending[w].append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending[w].find('\n')) != std::string::npos;) {
        const std::string line = pending[w].substr(0, end);
        pending[w].erase(0, end + 1);
        if (line.starts_with("error ")) {
          // Reading goes on after an error so that the other workers can finish; if several fail,
          // the last message read is kept.
          problem = line.substr(6);
          continue;
        }
        replicates.push_back(parse_line(line, setup.names.size()));
        // The progress line, written over itself.
        std::fputc('\r', stderr);
        std::fprintf(stderr, "BOOTSTRAP: %d OF %d REPLICATES", static_cast<int>(replicates.size()),
                     a.replicates);
      }
    }
  }
  std::fprintf(stderr, "\n");
  bool ok = problem.empty();
  for (pid_t pid : pids) {
    int status = 0;
    // Called for each child even when ok is already false, so that all started here are reaped.
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!ok && problem.empty()) problem = "a worker process failed";
  ok = ok && static_cast<int>(replicates.size()) == a.replicates;
  if (!ok && problem.empty()) problem = "replicates are missing";
  // Lines arrive in an order that depends on scheduling; sorting by number gives the same order
  // for any number of jobs.
  std::ranges::sort(replicates, {}, &driver::Replicate::number);
  return ok;
}

int run(std::span<const std::string_view> args) {
  if (wants_help(args)) {
    std::fputs(kUsage.data(), stdout);
    return kCompleted;
  }
  std::string problem;
  const std::optional<Arguments> a = parse(args, problem);
  if (!a) return usage_error(kBootstrap, problem);
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("loomkin-bootstrap-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  driver::BootstrapSetup setup;
  // setup is filled through the reference capture, so it may be used only when the status is
  // kCompleted.
  int status = run_library([&] {
    const driver::RecordedRun recorded = driver::read_recorded_run(a->record);
    const std::size_t k = static_cast<std::size_t>(a->analysis);
    setup = driver::bootstrap_setup(
        recorded.program, recorded.names, a->analysis, recorded.options, scratch,
        k <= recorded.minus_2_ln_l.size() ? std::optional(recorded.minus_2_ln_l[k - 1])
                                          : std::nullopt);
  });
  std::vector<driver::Replicate> replicates;
  if (status == kCompleted && !run_workers(setup, *a, scratch, replicates, problem)) {
    std::fprintf(stderr, "loomkin bootstrap: %s\n", problem.c_str());
    status = kStopped;
  }
  // Done before the status is looked at, so the directory goes on a stop as well.
  std::filesystem::remove_all(scratch);
  if (status != kCompleted) return status;
  const driver::BootstrapSummary summary = driver::summarize_bootstrap(setup, replicates, a->level);
  std::fputs(driver::bootstrap_table(setup, summary).c_str(), stdout);
  if (a->json) {
    std::ofstream out(*a->json);
    out << driver::bootstrap_json(setup, summary, replicates, *a->seed);
    // One test after writing covers a file that could not be opened too, since its stream is
    // already in a failed state. The table has been printed by then.
    if (!out) {
      std::fprintf(stderr, "loomkin bootstrap: cannot write %s\n", a->json->c_str());
      return kStopped;
    }
  }
  return kCompleted;
}

}  // namespace
}  // namespace loomkin::cli
