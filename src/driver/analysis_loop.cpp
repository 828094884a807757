#include "driver/analysis_loop.h"

#include <array>
#include <cstdint>

#include "driver/run_recorder.h"
#include "input/model_input.h"
#include "input/parameter_tables.h"
#include "io/record_io.h"
#include "models/default_estimates.h"

namespace loomkin::driver {
namespace {

// The run state of one job: default estimates, parameter vector, iteration
// indicators and options, shared by the model input, the fit and the report
// of every analysis so that each analysis starts where the one before ended.
struct ModelRun {
  const input::ModelParameters& parameters;
  std::array<double, input::kModel3aParameters> pdef{};
  std::array<double, input::kModel3bParameters> xall_3b{};
  std::array<std::int32_t, input::kModel3aParameters> itp{};
  input::AnalysisOptions options{};

  explicit ModelRun(Program program)
      : parameters(program == Program::loom3a ? input::model3a_parameters()
                                              : input::model3b_parameters()) {}
  std::size_t count() const { return static_cast<std::size_t>(parameters.count); }
};

models::SummaryStatistics prepare_3a(ModelRun& run, const JobUnits& units) {
  auto statistics =
      models::default_estimates(models::PathModel::model_3a, run.parameters.count,
                                std::span(run.pdef).first(run.count()), units.terse, units.prolix);
  input::start_model3a_job();
  return statistics;
}

models::SummaryStatistics prepare_3b(ModelRun& run, const JobUnits& units) {
  std::span<double> pdef = std::span(run.pdef).first(run.count());
  std::copy(run.parameters.initial.begin(), run.parameters.initial.end(), pdef.begin());
  auto statistics = models::default_estimates(models::PathModel::model_3b, run.parameters.count,
                                              pdef, units.terse, units.prolix);
  input::start_model3b_job(pdef, run.xall_3b);
  return statistics;
}

}  // namespace

void run_analyses(Program program, const JobUnits& units, RunRecord& record) {
  ModelRun run(program);
  const bool model_3a = program == Program::loom3a;
  record.family_summary =
      family_summary_record(model_3a ? prepare_3a(run, units) : prepare_3b(run, units));

  io::rewind(units.job);
  advfil(units.job, model_3a ? 1 : 2);

  const input::AnalysisVectors vectors{
      run.parameters.names, std::span<const double>(run.pdef).first(run.count()),
      model_3a ? input::model3a_xall() : std::span<double>(run.xall_3b),
      std::span(run.itp).first(run.count())};
  const input::AnalysisUnits cards{units.job, units.terse};
  for (;;) {
    auto status = model_3a ? input::input3a(cards, vectors, run.options)
                           : input::input3b(cards, vectors, run.options);
    if (status != input::ModelInputStatus::ready) return;
  }
}

}  // namespace loomkin::driver
