/*
 * Tests the two-part model: a logistic fit of whether each outcome is positive and a gamma fit of
 * the positive outcomes, each with coefficients, covariance, standard errors and iteration counts.
 * Most tests build a ModelInput from the reference sample, change one thing (weights, cluster ids,
 * a design column or the options), call fit_two_part and compare the two parts against reference
 * tables or against a second fit that differs only in that change. Other tests reach the part
 * functions fit_logistic_part, fit_positive_part and positive_row_indices directly, check which
 * error kind each kind of failure gives, and check that concurrent fits of one shared input agree.
 */
#include "ostrel/src/models/two_part.hpp"
#include "brindel/src/expected.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/ostrel/matrix_match.hpp"
#include "tests/ostrel/reference_sample.hpp"

namespace ostrel {
namespace {

namespace ref = reference;
using testing::matches;

// With 100 steps and a 1e-12 tolerance the fits settle far inside the 1e-8 and 1e-9 tolerances the
// tests compare at; robust picks the sandwich or cluster covariance over the model-based one.
TwoPartOptions tight_options(bool robust) {
  TwoPartOptions options;
  options.max_iterations = 100;
  options.tolerance = 1e-12;
  options.robust_covariance = robust;
  return options;
}

// One reference configuration: the input flags to apply and the four expected matrices for it.
struct ReferenceCase {
  std::string name;
  bool weighted;
  bool clustered;
  bool robust;
  Eigen::MatrixXd logit_coef, logit_cov, gamma_coef, gamma_cov;
};

// The four configurations share the unweighted logit and gamma coefficients except the weighted
// one; the model-based gamma covariance is compared with the table named unscaled.
std::vector<ReferenceCase> reference_cases() {
  using ref::matrix;
  return {
      {"model_based", false, false, false, matrix(ref::kLogitCoef, 3), matrix(ref::kLogitVcov, 3),
       matrix(ref::kGammaCoef, 3), matrix(ref::kGammaUnscaled, 3)},
      {"sandwich", false, false, true, matrix(ref::kLogitCoef, 3), matrix(ref::kLogitHc0, 3),
       matrix(ref::kGammaCoef, 3), matrix(ref::kGammaHc0, 3)},
      {"cluster_robust", false, true, true, matrix(ref::kLogitCoef, 3),
       matrix(ref::kLogitCluster, 3), matrix(ref::kGammaCoef, 3), matrix(ref::kGammaCluster, 3)},
      {"weighted_sandwich", true, false, true, matrix(ref::kWeightedLogitCoef, 3),
       matrix(ref::kWeightedLogitHc0, 3), matrix(ref::kWeightedGammaCoef, 3),
       matrix(ref::kWeightedGammaHc0, 3)},
  };
}

TEST(TwoPartFit, MatchesLogitAndGammaGlmsWithTheirCovariances) {
  // SCOPED_TRACE names the configuration in any failure, since all four run in one test.
  for (const ReferenceCase& c : reference_cases()) {
    SCOPED_TRACE(c.name);
    ModelInput input = ref::input();
    if (c.weighted) input.weights = ref::weights();
    if (c.clustered) input.cluster_ids = ref::clusters();
    auto fit = fit_two_part(input, tight_options(c.robust));
    ASSERT_TRUE(fit.has_value());
    EXPECT_TRUE(matches(fit->logistic.coefficients, c.logit_coef, 1e-9));
    EXPECT_TRUE(matches(fit->positive.coefficients, c.gamma_coef, 1e-9));
    EXPECT_TRUE(matches(fit->logistic.covariance, c.logit_cov, 1e-8));
    EXPECT_TRUE(matches(fit->positive.covariance, c.gamma_cov, 1e-8));
    // Standard errors must be the square roots of the covariance diagonal.
    EXPECT_TRUE(matches(fit->logistic.std_errors, c.logit_cov.diagonal().cwiseSqrt(), 1e-8));
    EXPECT_EQ(fit->robust_covariance, c.robust);
    EXPECT_EQ(fit->clustered, c.clustered);
    // n_clusters is set only when the covariance is clustered, and then holds the reference
    // cluster count.
    EXPECT_EQ(fit->n_clusters,
              c.clustered ? std::optional<uint64_t>(ref::kClusters) : std::nullopt);
  }
}

// Without robust covariance the cluster ids must not reach the result: the covariances are
// compared exactly and the fit reports itself as not clustered.
TEST(TwoPartFit, ClusterIdsWithoutRobustCovarianceChangeNothing) {
  ModelInput input = ref::input();
  const auto plain = fit_two_part(input, tight_options(false));
  input.cluster_ids = ref::clusters();
  const auto with_ids = fit_two_part(input, tight_options(false));
  ASSERT_TRUE(plain && with_ids);
  EXPECT_EQ(with_ids->logistic.covariance, plain->logistic.covariance);
  EXPECT_EQ(with_ids->positive.covariance, plain->positive.covariance);
  EXPECT_FALSE(with_ids->clustered);
  EXPECT_FALSE(with_ids->n_clusters.has_value());
}

TEST(TwoPartFit, EachRowItsOwnClusterGivesTheSandwich) {
  ModelInput input = ref::input();
  const auto sandwich = fit_two_part(input, tight_options(true));
  // Ids run 1000 down to 1000 - kRows + 1, so each row is its own cluster and the id order is the
  // reverse of the row order.
  input.cluster_ids = std::vector<uint64_t>(ref::kRows);
  for (int i = 0; i < ref::kRows; ++i) (*input.cluster_ids)[i] = 1000 - i;
  const auto clustered = fit_two_part(input, tight_options(true));
  ASSERT_TRUE(sandwich && clustered);
  // With one row per cluster the cluster-robust result must equal HC0 to 1e-12, so no extra factor
  // separates them here.
  EXPECT_TRUE(matches(clustered->logistic.covariance, sandwich->logistic.covariance, 1e-12));
  EXPECT_TRUE(matches(clustered->positive.covariance, sandwich->positive.covariance, 1e-12));
  EXPECT_EQ(clustered->n_clusters, uint64_t{ref::kRows});
}

TEST(TwoPartFit, ConstantPriorWeightsGiveTheUnweightedFit) {
  ModelInput input = ref::input();
  const auto unit = fit_two_part(input, tight_options(false));
  // Every row weighted 2.0 doubles each score and information term equally.
  input.weights = Eigen::MatrixXd::Constant(ref::kRows, 1, 2.0);
  const auto doubled = fit_two_part(input, tight_options(false));
  ASSERT_TRUE(unit && doubled);
  EXPECT_TRUE(matches(doubled->logistic.coefficients, unit->logistic.coefficients, 1e-10));
  EXPECT_TRUE(matches(doubled->positive.coefficients, unit->positive.coefficients, 1e-10));
  // The weights scale the equations, not the step.
  EXPECT_EQ(doubled->logistic.iterations, unit->logistic.iterations);
  // Doubling the information halves its inverse, so the model-based logistic covariance is half
  // the unit-weight one.
  EXPECT_TRUE(matches(doubled->logistic.covariance, unit->logistic.covariance / 2.0, 1e-9));
}

// An intercept-only sample with outcome share q = 0.3.
ModelInput intercept_only(int n_positive, int n) {
  // One intercept column and all-zero outcomes; the first n_positive rows get 10, 20, 30 and so
  // on.
  ModelInput input{Eigen::MatrixXd::Ones(n, 1), Eigen::MatrixXd::Zero(n, 1), {}, {}};
  for (int i = 0; i < n_positive; ++i) input.outcome(i, 0) = 10.0 * (i + 1);
  return input;
}

TEST(TwoPartFit, InterceptOnlyCovariances) {
  const ModelInput input = intercept_only(3, 10);
  const double q = 0.3;
  // Model-based variance of the logit intercept, 1 / (n q (1 - q)): with n = 10 and q = 0.3 this
  // is 1 / 2.1, about 0.476.
  const double model_based = 1.0 / (10 * q * (1 - q));
  for (const bool robust : {false, true}) {
    SCOPED_TRACE(robust);
    const auto fit = fit_two_part(input, tight_options(robust));
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->logistic.coefficients[0], std::log(q / (1 - q)), 1e-12);
    // The binomial variance is exact at the fitted share, so HC0 equals the model value.
    EXPECT_NEAR(fit->logistic.covariance(0, 0), model_based, 1e-12);
    // The gamma intercept is the log of the mean positive outcome: (10 + 20 + 30) / 3 = 20.
    EXPECT_NEAR(fit->positive.coefficients[0], std::log(20.0), 1e-12);
  }
}

TEST(TwoPartFit, SinglePositiveRowStartsAtItsLogAndStopsAfterOneStep) {
  // One positive row with outcome 10: starting at log(10) the first step already meets the
  // tolerance.
  const auto fit = fit_two_part(intercept_only(1, 4), tight_options(false));
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->positive.iterations, 1u);
  EXPECT_NEAR(fit->positive.coefficients[0], std::log(10.0), 1e-15);
}

TEST(TwoPartFit, FailureKinds) {
  // The covariate i % 2 is 1 exactly on the positive rows, so the logistic coefficient grows
  // without bound.
  ModelInput separated{Eigen::MatrixXd(8, 2), Eigen::MatrixXd(8, 1), {}, {}};
  for (int i = 0; i < 8; ++i) {
    separated.design.row(i) << 1.0, i % 2;
    separated.outcome(i, 0) = i % 2 == 1 ? 5.0 + i : 0.0;
  }
  // All six outcomes are zero, so the logit intercept diverges unless a penalty holds it, and only
  // then does the empty positive part give NoPositiveOutcomes.
  ModelInput no_positive = intercept_only(0, 6);
  ModelInput zero_column = ref::input();
  // A zero column leaves the design rank-deficient, so an unpenalised solve gives no finite
  // solution.
  zero_column.design.col(2).setZero();
  ModelInput only_cases = ref::input();
  // Column 1 set to ones repeats the intercept column and again leaves the design rank-deficient.
  only_cases.design.col(1).setOnes();
  const ModelInput no_rows{Eigen::MatrixXd(0, 2), Eigen::MatrixXd(0, 1), {}, {}};
  const ModelInput sample = ref::input();

  TwoPartOptions tool_options;  // 50 steps, tolerance 1e-6, no penalty
  TwoPartOptions no_steps = tool_options;
  no_steps.max_iterations = 0;
  TwoPartOptions nan_tolerance = tool_options;
  nan_tolerance.tolerance = std::numeric_limits<double>::quiet_NaN();
  TwoPartOptions ridge = tool_options;
  ridge.penalty = {PenaltyKind::Ridge, false, 1.0, 0.0};
  TwoPartOptions nan_elastic_net = tool_options;
  nan_elastic_net.penalty = {PenaltyKind::ElasticNet, true, 1.0,
                             std::numeric_limits<double>::quiet_NaN()};

  // The cases hold references to the inputs and options above, which live until the loop ends.
  const struct {
    const char* name;
    const ModelInput& input;
    const TwoPartOptions& options;
    TwoPartErrorKind kind;
  } cases[] = {
      {"no steps allowed", sample, no_steps, TwoPartErrorKind::NotConverged},
      {"NaN tolerance", sample, nan_tolerance, TwoPartErrorKind::NotConverged},
      {"perfect separation", separated, tool_options, TwoPartErrorKind::NotConverged},
      {"no positive, logistic diverges", no_positive, tool_options, TwoPartErrorKind::NotConverged},
      {"no positive, penalised logistic", no_positive, ridge, TwoPartErrorKind::NoPositiveOutcomes},
      {"zero design column", zero_column, tool_options, TwoPartErrorKind::NonFiniteSolution},
      {"column equal to the intercept", only_cases, tool_options,
       TwoPartErrorKind::NonFiniteSolution},
      {"no rows", no_rows, tool_options, TwoPartErrorKind::NonFiniteSolution},
      {"elastic net reaching NaN", sample, nan_elastic_net, TwoPartErrorKind::NonFiniteSolution},
  };
  // Each case must fail with the expected kind; the order of the table does not matter to the
  // loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = fit_two_part(c.input, c.options);
    ASSERT_FALSE(fit.has_value());
    EXPECT_EQ(fit.error().kind, c.kind);
  }
}

// With the zero column and a ridge penalty, nothing in the data moves that coefficient, so it must
// stay exactly 0.0 in both parts with a finite covariance.
TEST(TwoPartFit, RidgeRescuesAZeroColumnWithAZeroCoefficient) {
  ModelInput input = ref::input();
  input.design.col(2).setZero();
  TwoPartOptions options = tight_options(true);
  options.penalty = {PenaltyKind::Ridge, true, 0.5, 0.0};
  const auto fit = fit_two_part(input, options);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->logistic.coefficients[2], 0.0);
  EXPECT_EQ(fit->positive.coefficients[2], 0.0);
  EXPECT_TRUE(fit->logistic.covariance.allFinite());
}

TEST(TwoPartFit, ElasticNetWithoutPenaltyApproachesTheGlms) {
  TwoPartOptions options = tight_options(false);
  options.tolerance = 1e-8;
  // With the third penalty field 0.0 the elastic net should end near the unpenalised GLMs, checked
  // only to 1e-4 with the tolerance eased to 1e-8.
  options.penalty = {PenaltyKind::ElasticNet, true, 0.0, 0.5};
  const auto fit = fit_two_part(ref::input(), options);
  ASSERT_TRUE(fit.has_value());
  EXPECT_TRUE(matches(fit->logistic.coefficients, ref::matrix(ref::kLogitCoef, 3), 1e-4));
  EXPECT_TRUE(matches(fit->positive.coefficients, ref::matrix(ref::kGammaCoef, 3), 1e-4));
}

TEST(TwoPartFit, PartsCanBeFittedOnTheirOwn) {
  const Eigen::MatrixXd x = ref::design();
  const Eigen::VectorXd y = ref::input().outcome.col(0);
  // The logistic part takes a 0/1 vector: 1.0 where the outcome is above zero.
  const Eigen::VectorXd z = (y.array() > 0.0).cast<double>().matrix();
  const auto logistic =
      fit_logistic_part(x, z, Eigen::VectorXd::Ones(ref::kRows), tight_options(false));
  ASSERT_TRUE(logistic.has_value());
  EXPECT_TRUE(matches(logistic->coefficients, ref::matrix(ref::kLogitCoef, 3), 1e-9));
  const std::vector<Eigen::Index> rows = positive_row_indices(y);
  Eigen::MatrixXd x_pos(rows.size(), 3);
  Eigen::VectorXd y_pos(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    x_pos.row(k) = x.row(rows[k]);
    y_pos[k] = y[rows[k]];
  }
  // Eigen indexing by the row list and column 0 keeps the reference weights of the positive rows,
  // in the same order as x_pos and y_pos.
  const Eigen::VectorXd w_pos = ref::weights()(rows, 0);
  const auto positive = fit_positive_part(x_pos, y_pos, w_pos, tight_options(false));
  ASSERT_TRUE(positive.has_value());
  // With those weights the positive part alone must reproduce the weighted gamma reference.
  EXPECT_TRUE(matches(positive->coefficients, ref::matrix(ref::kWeightedGammaCoef, 3), 1e-9));
}

TEST(TwoPartFit, ConcurrentFitsOfOneInputAgreeExactly) {
  // Bootstrap resamples are fitted on several threads at once from shared inputs.
  ModelInput input = ref::input();
  input.cluster_ids = ref::clusters();
  const auto expected = fit_two_part(input, tight_options(true));
  ASSERT_TRUE(expected.has_value());
  // Each slot starts as a failure, so a slot that no thread filled fails has_value below.
  std::vector<brindel::expected<TwoPartFit, TwoPartError>> results(4,
                                                                   brindel::fail(TwoPartError{}));
  {
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] { result = fit_two_part(input, tight_options(true)); });
    }
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value());
    // Exact equality: fits running at the same time must give bit-identical numbers to the one
    // fitted alone.
    EXPECT_EQ(result->logistic.covariance, expected->logistic.covariance);
    EXPECT_EQ(result->positive.coefficients, expected->positive.coefficients);
  }
}

TEST(TwoPartFit, PositiveRowIndicesAreAscendingAndStrict) {
  Eigen::VectorXd y(6);
  // Both zeros, including -0.0, are left out, while 1e-300 counts as positive; the indices come
  // back in ascending row order.
  y << 0.0, 3.0, -0.0, 1e-300, 0.0, 2.0;
  EXPECT_EQ(positive_row_indices(y), (std::vector<Eigen::Index>{1, 3, 5}));
}

}  // namespace
}  // namespace ostrel
