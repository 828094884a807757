/*
 * Draws random nuclear families from a multivariate normal distribution and writes them as
 * fixed-column data, along with job cards for analysing them and NAME VALUE lists of the
 * parameters. A truth comes from defaults, from lines read over a base, or from path coefficients
 * converted to means, variances and correlations, the only form the simulation takes. The
 * simulation checks its settings, factors one covariance matrix per family size, then turns
 * independent normals into correlated values. The code relies on fixed array positions: means,
 * variances, correlations in 3A; paths, means, variances in 3B. A single generator supplies the
 * draws in a fixed order, so a seed reproduces its data.
 */
#include "models/family_simulator.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "models/likelihood_3a.h"
#include "models/path_model_3b.h"
#include "models/variance_components.h"

namespace loomkin::models {

namespace {

std::span<const std::string_view> names_3a() { return input::model3a_parameters().names; }
std::span<const std::string_view> names_3b() { return input::model3b_parameters().names; }

// A parameter name without the blanks that pad it to three characters.
std::string_view trimmed(std::string_view name) { return name.substr(0, name.find(' ')); }

// "NAME value" lines over `values`, names matched against `names`.
void read_named(std::istream& in,
                std::span<const std::string_view> names,
                std::span<double> values) {
  // A name that is left out keeps the value already in `values`, and a name given twice ends with
  // the later value.
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name) || name[0] == '#') continue;
    double value = 0;
    std::string rest;
    // The second read has to fail: `R12 0.5 0.2` is refused, not taken as 0.5.
    if (!(fields >> value) || (fields >> rest))
      throw std::invalid_argument("line " + std::to_string(number) + ": expected NAME VALUE");
    std::size_t i = 0;
    while (i < names.size() && trimmed(names[i]) != name) ++i;
    if (i == names.size())
      throw std::invalid_argument("line " + std::to_string(number) + ": unknown parameter " + name);
    values[i] = value;
  }
}

void write_named(std::span<const std::string_view> names,
                 std::span<const double> values,
                 std::ostream& out) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %.10g\n", std::string(trimmed(names[i])).c_str(),
                  values[i]);
    out << line;
  }
}

// A list of a PA or IT card, continued on a new card after a comma before a
// card would pass 72 columns.
void write_card_list(std::ostream& job,
                     std::string_view keyword,
                     const std::vector<std::string>& items) {
  std::string card = std::string(keyword) + " (";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The comma or closing parenthesis is joined to its item before the length test, so a card
    // breaks only after a comma. At 70 characters, `R12,` would make 74 and opens a new card.
    const std::string item = items[i] + (i + 1 < items.size() ? "," : ")");
    if (card.size() + item.size() > 72) {
      job << card << "\n";
      card = "    ";
    }
    card += item;
  }
  job << card << "\n";
}

void write_data_description(const SimulationSettings& settings, std::ostream& job) {
  // Two comment cards: a card holds 80 columns.
  job << "CC  Simulated nuclear families: " << settings.families << " families, "
      << settings.min_children << " to " << settings.max_children << " children,\n"
      << "CC  missing rate " << settings.missing_rate << ", seed " << settings.seed << "\n";
  // The format has to agree with what simulate_families and write_value print: fields of 6, 1, 12
  // and 12 columns with one blank between them, in the order of these labels.
  job << "FM " << kSimulatedFormat << " ID PO PH IN\n<EOF>\n";
}

void write_3a_section(std::ostream& job) {
  job << "CC  Every parameter estimated, starting from the default estimates\nPA ()\n";
  std::vector<std::string> names;
  for (std::string_view name : names_3a()) names.emplace_back(trimmed(name));
  write_card_list(job, "IT", names);
  job << "<EOF>\n";
}

// 0-based positions of the parameters.
constexpr int kMean = 0;
constexpr int kVariance = 6;
// R56 and R65 join the same two variables, PC and IC: R56 between two different children, R65
// within one child. R55 and R66 join siblings on PC and on IC.
constexpr int kR56 = 26;
constexpr int kR55 = 27;
constexpr int kR66 = 28;
constexpr int kR65 = 29;

// Position of the correlation of variables i < j (1-based, row order from R12).
int pair_position(int i, int j) {
  int position = 12;
  // Row a holds 6 - a correlations, skipped on the way to row i: (3, 4) gives 12 + 5 + 4 = 21, the
  // place of R34.
  for (int a = 1; a < i; ++a) position += 6 - a;
  return position + (j - i - 1);
}

struct Entry {
  int variable;  // 1..6: PF IF PM IM PC IC
  int member;    // child number for PC and IC, 0 for the parents
};

// Scales the matching correlation by both standard deviations: with the default parameters PF and
// IF give 0.5 * 2 * 1 = 1. A negative variance turns into NaN here, which cholesky_factor refuses.
double covariance(const Parameters3a& p, Entry a, Entry b) {
  const double sa = std::sqrt(p[kVariance + a.variable - 1]);
  const double sb = std::sqrt(p[kVariance + b.variable - 1]);
  if (a.variable == b.variable) {
    if (a.member == b.member) return sa * sa;
    return (a.variable == 5 ? p[kR55] : p[kR66]) * sa * sb;
  }
  if (a.variable > b.variable) std::swap(a, b);
  if (a.variable == 5 && b.variable == 6)
    return (a.member == b.member ? p[kR65] : p[kR56]) * sa * sb;
  return p[pair_position(a.variable, b.variable)] * sa * sb;
}

// Entries of a family with both parents and `children` children, in the order
// of the family vector: PF IF PM IM, the children's PC, then their IC.
std::vector<Entry> family_entries(int children) {
  // simulate_families finds values by this order: with two children the PC are at 4 and 5, the IC
  // at 6 and 7.
  std::vector<Entry> entries = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  for (int c = 1; c <= children; ++c) entries.push_back({5, c});
  for (int c = 1; c <= children; ++c) entries.push_back({6, c});
  return entries;
}

// Lower Cholesky factor of the family covariance matrix (row-major n x n).
std::vector<double> cholesky_factor(const Parameters3a& p, int children) {
  const auto entries = family_entries(children);
  const std::size_t n = entries.size();
  std::vector<double> l(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      // Each element needs the earlier columns of rows i and j, so rows are filled top down and
      // each row from left to right.
      double sum = covariance(p, entries[i], entries[j]);
      for (std::size_t k = 0; k < j; ++k) sum -= l[i * n + k] * l[j * n + k];
      if (i == j) {
        // The negated test also catches NaN. Zero is refused too, because later rows divide by
        // this diagonal element.
        if (!(sum > 0))
          throw std::invalid_argument(
              "the parameters do not give a positive-definite covariance "
              "matrix for a family with " +
              std::to_string(children) + " children");
        l[i * n + i] = std::sqrt(sum);
      } else {
        l[i * n + j] = sum / l[j * n + j];
      }
    }
  }
  return l;
}

void write_value(std::ostream& out, double value, bool missing) {
  char field[16];
  if (missing) {
    std::snprintf(field, sizeof field, "%12s", "");
  } else {
    std::snprintf(field, sizeof field, "%12.5f", value);
  }
  out << ' ' << field;
}

void check(const SimulationSettings& s) {
  if (s.families < 1) throw std::invalid_argument("the number of families must be at least 1");
  if (s.families > kMaxSimulatedFamilies)
    throw std::invalid_argument("the number of families must be at most 999999 (six-digit IDs)");
  if (s.min_children < 0 || s.max_children < s.min_children || s.max_children > 13)
    throw std::invalid_argument("children per family must be a range within 0 to 13");
  if (!(s.missing_rate >= 0 && s.missing_rate < 1))
    throw std::invalid_argument("the missing-value rate must be at least 0 and below 1");
}

}  // namespace

bool fits_family_area(const SimulationSettings& s) {
  // Every family is counted at its largest, two values per person: with up to 3 children that is
  // 10 values, so 2000 families fit and 2001 do not.
  return s.families <= 5000 && static_cast<long>(s.families) * (4 + 2 * s.max_children) <= 20000;
}

Parameters3a default_parameters_3a() {
  Parameters3a p{};
  const double means[6] = {10, 5, 10, 5, 10, 5};
  const double variances[6] = {4, 1, 4, 1, 4, 1};
  for (int v = 0; v < 6; ++v) {
    p[kMean + v] = means[v];
    p[kVariance + v] = variances[v];
  }
  // R12 R13 R14 R15 R16 R23 R24 R25 R26 R34 R35 R36 R45 R46 R56 R55 R66 R65
  const double r[18] = {0.5, 0.2, 0.1,  0.3,  0.15, 0.1, 0.05, 0.15, 0.1,
                        0.5, 0.3, 0.15, 0.15, 0.1,  0.2, 0.35, 0.25, 0.5};
  for (int k = 0; k < 18; ++k) p[12 + k] = r[k];
  return p;
}

Parameters3a read_parameters_3a(std::istream& in, Parameters3a base) {
  read_named(in, names_3a(), base);
  return base;
}

Parameters3b read_parameters_3b(std::istream& in, Parameters3b base) {
  read_named(in, names_3b(), base);
  return base;
}

Parameters3b default_parameters_3b() {
  // H C Y Z M U P FF FM B I V J W
  Parameters3b p = {0.6, 0.4, 1, 1, 0, 0, 0.2, 0.3, 0.25, 0.5, 0.5, 1, 0, 1};
  const Parameters3a moments = default_parameters_3a();
  std::copy(moments.begin(), moments.begin() + 12, p.begin() + kPathParameters);
  return p;
}

Parameters3a parameters_3a_from_paths(const Parameters3b& paths) {
  const input::ModelParameters& table = input::model3b_parameters();
  for (int i = 1; i <= table.count; ++i) {
    const double x = paths[static_cast<std::size_t>(i - 1)];
    if (!(x >= table.lower(i) && x <= table.upper(i))) {
      char text[160];
      std::snprintf(text, sizeof text, "parameter %s = %g lies outside its bounds %g to %g",
                    std::string(trimmed(table.name(i))).c_str(), x, table.lower(i), table.upper(i));
      throw std::invalid_argument(text);
    }
  }
  loomkin_parms parms;
  rhinit(std::span(paths).first<kPathParameters>(), parms);
  std::array<double, kConstraints3b> cc;
  constr(parms, cc);
  for (std::size_t k = 0; k < cc.size(); ++k) {
    if (cc[k] >= -1e-12) continue;
    const std::string_view label = kConstraintLabels[k];
    // Each constraint but the last is stored as 1 less the bounded quantity, so a stored -0.2 is
    // reported as 1.2, above 1. The last is reported as stored.
    const double bounded = k + 1 < cc.size() ? 1.0 - cc[k] : cc[k];
    char text[160];
    std::snprintf(text, sizeof text, "the paths break a constraint of the model: %.*s %g%s",
                  static_cast<int>(label.size()), label.data(), bounded,
                  k + 1 < cc.size() ? ", above 1" : ", below 0");
    throw std::invalid_argument(text);
  }
  std::array<double, 36> cordat;
  set_correlations_3b(parms, cordat);
  // The 6 by 6 matrix is stored by columns and indexed from 1: at(6, 5) is element 29 and at(5, 6)
  // element 34, two different correlations.
  auto at = [&](int i, int j) { return cordat[static_cast<std::size_t>(6 * (j - 1) + i - 1)]; };
  Parameters3a p{};
  std::copy(paths.begin() + kPathParameters, paths.end(), p.begin());
  for (int i = 1; i <= 5; ++i)
    for (int j = i + 1; j <= 6; ++j) p[static_cast<std::size_t>(pair_position(i, j))] = at(i, j);
  // These three lie on or below the diagonal, where the loop over i < j does not reach; they
  // complete the 30 parameters.
  p[kR55] = at(5, 5);
  p[kR66] = at(6, 6);
  p[kR65] = at(6, 5);
  return p;
}

SimulationRandom::SimulationRandom(std::uint64_t seed) {
  // The mixing is one-to-one and gets four different inputs, so the four words differ and cannot
  // all be zero, even for seed 0. An all-zero state would make next() return zeros for ever.
  for (auto& word : state_) {  // splitmix64
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    word = z ^ (z >> 31);
  }
}

std::uint64_t SimulationRandom::next() {
  auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  // The result and t use state_[1] before it changes, and later steps use words already updated,
  // so reordering these lines changes the sequence.
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

// Keeping the top 53 bits makes the conversion exact: the largest result is 1 - 2^-53, never 1.
double SimulationRandom::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double SimulationRandom::normal() {
  // An accepted point yields two normals; the second waits here for the next call, even across
  // families.
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    u = 2 * uniform() - 1;
    v = 2 * uniform() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double scale = std::sqrt(-2 * std::log(s) / s);
  spare_ = v * scale;
  has_spare_ = true;
  return u * scale;
}

int SimulationRandom::integer(int low, int high) {
  // Requires low <= high. For 1 to 3, a uniform of 0.5 gives 1 + int(1.5) = 2; a uniform below 1
  // keeps the result within high.
  return low + static_cast<int>(uniform() * (high - low + 1));
}

void simulate_families(const Parameters3a& truth,
                       const SimulationSettings& settings,
                       std::ostream& data) {
  check(settings);
  std::vector<std::vector<double>> factors;
  // Each family size is factored once, before any output, so unsuitable parameters throw with
  // `data` still untouched. Sizes below the minimum get an empty vector to keep the index equal to
  // the number of children.
  for (int c = 0; c <= settings.max_children; ++c)
    factors.push_back(c < settings.min_children ? std::vector<double>()
                                                : cholesky_factor(truth, c));
  SimulationRandom random(settings.seed);
  std::vector<double> z, x;
  for (int family = 1; family <= settings.families; ++family) {
    const int children = random.integer(settings.min_children, settings.max_children);
    const auto entries = family_entries(children);
    const std::size_t n = entries.size();
    const std::vector<double>& l = factors[static_cast<std::size_t>(children)];
    z.resize(n);
    x.resize(n);
    for (double& value : z) value = random.normal();
    for (std::size_t i = 0; i < n; ++i) {
      double sum = truth[kMean + entries[i].variable - 1];
      // Adding row i of the factor times z gives the values the wanted covariance; the row stops
      // at k = i because the factor is lower triangular.
      for (std::size_t k = 0; k <= i; ++k) sum += l[i * n + k] * z[k];
      x[i] = sum;
    }
    // 999 is the missing-value code of a field: no family may have it as its ID.
    const int id_number = family < 999 ? family : family + 1;
    auto write_member = [&](int position, std::size_t phenotype, std::size_t index) {
      char id[16];
      std::snprintf(id, sizeof id, "%6d %1d", id_number, position);
      data << id;
      // A uniform is drawn for every value, even at rate 0, where none falls below it. A seed
      // therefore gives the same family sizes and measurements at any missing rate; only the
      // blanks differ.
      write_value(data, x[phenotype], random.uniform() < settings.missing_rate);
      write_value(data, x[index], random.uniform() < settings.missing_rate);
      data << '\n';
    };
    write_member(1, 0, 1);
    write_member(2, 2, 3);
    for (int c = 0; c < children; ++c)
      write_member(3, 4 + static_cast<std::size_t>(c), 4 + static_cast<std::size_t>(children + c));
  }
}

void write_simulation_job(const SimulationSettings& settings, std::ostream& job) {
  write_data_description(settings, job);
  write_3a_section(job);
  // This <EOF>, with no cards before it, stands where write_simulation_job_3b puts its second
  // analysis section.
  job << "<EOF>\n";
}

void write_simulation_job_3b(const SimulationSettings& settings,
                             const Parameters3b& truth,
                             std::ostream& job) {
  write_data_description(settings, job);
  write_3a_section(job);
  // Estimated paths start from neutral values, inside every bound.
  constexpr std::array<std::pair<std::size_t, double>, 7> kEstimated = {
      {{0, 0.3}, {1, 0.3}, {6, 0.1}, {7, 0.2}, {8, 0.2}, {9, 0.5}, {10, 0.3}}};
  job << "CC  Paths H C P FF FM B I estimated from neutral starting values, the\n"
         "CC  others fixed at their true values; means and variances estimated\n";
  const auto names = names_3b();
  std::vector<std::string> starts, estimated;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kPathParameters); ++i) {
    // The PA card gives all the paths a value: the neutral start if estimated, the truth if fixed.
    // With the default paths H is written as 0.3, not 0.6, and Y as 1.
    double value = truth[i];
    for (auto [position, start] : kEstimated)
      if (position == i) value = start;
    char item[48];
    std::snprintf(item, sizeof item, "%s=%.10g", std::string(trimmed(names[i])).c_str(), value);
    starts.emplace_back(item);
  }
  for (auto [position, start] : kEstimated) estimated.emplace_back(trimmed(names[position]));
  for (std::size_t i = kPathParameters; i < names.size(); ++i)
    estimated.emplace_back(trimmed(names[i]));
  write_card_list(job, "PA", starts);
  write_card_list(job, "IT", estimated);
  job << "<EOF>\n";
}

void write_parameters(const Parameters3a& truth, std::ostream& out) {
  write_named(names_3a(), truth, out);
}

void write_parameters(const Parameters3b& truth, std::ostream& out) {
  write_named(names_3b(), truth, out);
}

}  // namespace loomkin::models
