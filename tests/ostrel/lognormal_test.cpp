/*
 * Checks fit_lognormal against the 40-row reference sample. With the tool options it must give
 * least squares of ln(y) over the rows with a positive outcome, plus a smearing factor, and leave
 * every covariance output empty. Turning on robust_covariance must add an HC0 sandwich, or a
 * clustered one once cluster_ids is set, each compared with a stored reference matrix. The other
 * cases check small fits traced by hand, the zero-iteration path, singular designs that only a
 * ridge penalty rescues, and an outcome with no positive value.
 */
#include "ostrel/src/models/lognormal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/ostrel/matrix_match.hpp"
#include "tests/ostrel/reference_sample.hpp"

namespace ostrel {
namespace {

namespace ref = reference;
using testing::matches;

// The options the tool fits with.
constexpr LognormalOptions kToolOptions{1, 1e-12, 0.0, true, false};

// Copies the tool options and turns on only robust_covariance, so any difference from the tool fit
// comes from that flag alone.
LognormalOptions robust_options() {
  LognormalOptions options = kToolOptions;
  options.robust_covariance = true;
  return options;
}

TEST(LognormalFit, ToolOptionsGiveLeastSquaresOfTheLogWithoutCovariance) {
  const auto fit = fit_lognormal(ref::input(), kToolOptions);
  ASSERT_TRUE(fit.has_value());
  EXPECT_TRUE(matches(fit->coefficients, ref::matrix(ref::kLogCoef, 3), 1e-12));
  EXPECT_NEAR(fit->smearing_factor, ref::kLogSmearing, 1e-12);
  // With robust_covariance off, none of the optional outputs may be filled, not even a cluster
  // count.
  EXPECT_FALSE(fit->covariance || fit->std_errors || fit->n_clusters);
  EXPECT_FALSE(fit->robust_covariance || fit->clustered);
}

TEST(LognormalFit, RobustCovariancesMatchSandwichPackage) {
  ModelInput input = ref::input();
  // The same input object is reused: this fit runs before cluster_ids is set, so it gives the
  // plain HC0 sandwich, and the next one gives the clustered covariance.
  const auto sandwich = fit_lognormal(input, robust_options());
  input.cluster_ids = ref::clusters();
  const auto clustered = fit_lognormal(input, robust_options());
  ASSERT_TRUE(sandwich && clustered);
  EXPECT_TRUE(matches(sandwich->covariance.value(), ref::matrix(ref::kLogHc0, 3), 1e-10));
  // The standard errors must be the square roots of the covariance diagonal.
  EXPECT_TRUE(matches(sandwich->std_errors.value(),
                      ref::matrix(ref::kLogHc0, 3).diagonal().cwiseSqrt(), 1e-10));
  EXPECT_FALSE(sandwich->clustered || sandwich->n_clusters);
  EXPECT_TRUE(matches(clustered->covariance.value(), ref::matrix(ref::kLogCluster, 3), 1e-10));
  // kCluster has 14 distinct ids, but id 184 covers rows 36 to 38, whose costs are all 0, which
  // leaves 13.
  EXPECT_TRUE(clustered->clustered && clustered->robust_covariance);
  // Only the clusters of positive rows count.
  EXPECT_EQ(clustered->n_clusters, ref::kPositiveClusters);
}

TEST(LognormalFit, ClusterIdentities) {
  ModelInput input = ref::input();
  const auto sandwich = fit_lognormal(input, robust_options());
  // Every row gets id 42, so the whole sample forms one cluster.
  input.cluster_ids = std::vector<uint64_t>(ref::kRows, 42);
  const auto one_cluster = fit_lognormal(input, robust_options());
  // 7 × i gives each row its own id (0, 7, 14, …), so each cluster is a single row and the
  // clustered covariance must equal the HC0 sandwich to 1e-12.
  for (int i = 0; i < ref::kRows; ++i) (*input.cluster_ids)[i] = 7 * i;
  const auto own_clusters = fit_lognormal(input, robust_options());
  ASSERT_TRUE(sandwich && one_cluster && own_clusters);
  // Least-squares residuals with an intercept sum to zero, and so does the one cluster's meat.
  EXPECT_LT(one_cluster->covariance->cwiseAbs().maxCoeff(), 1e-20);
  EXPECT_EQ(one_cluster->n_clusters, 1u);
  EXPECT_TRUE(matches(*own_clusters->covariance, *sandwich->covariance, 1e-12));
}

TEST(LognormalFit, InterceptOnlyMeansAndSmearing) {
  // Intercept-only design; the outcomes 0, 2, 8, 0, 4 leave three positive rows to fit.
  ModelInput input{Eigen::MatrixXd::Ones(5, 1), Eigen::MatrixXd(5, 1), {}, {}};
  input.outcome << 0.0, 2.0, 8.0, 0.0, 4.0;
  const auto fit = fit_lognormal(input, kToolOptions);
  ASSERT_TRUE(fit.has_value());
  // The intercept is the mean log of 2, 8 and 4: ln(64)/3 = ln 4.
  EXPECT_NEAR(fit->coefficients[0], std::log(4.0), 1e-15);
  // The residuals are ln(2/4), ln(8/4) and ln(4/4), and the mean of their exponentials is (0.5 + 2
  // + 1)/3 = 7/6, the same as (14/3)/4.
  EXPECT_NEAR(fit->smearing_factor, (14.0 / 3.0) / 4.0, 1e-15);
}

TEST(LognormalFit, WithoutIterationsTheCoefficientsStayZero) {
  LognormalOptions options = kToolOptions;
  // With no iterations the coefficients stay at zero, so every fitted log value is 0.
  options.max_iterations = 0;
  ModelInput input = ref::input();
  input.design.col(2).setZero();  // singular, but never solved
  const auto fit = fit_lognormal(input, options);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->coefficients, Eigen::VectorXd::Zero(3));
  double mean_positive = 0.0;
  for (const double y : ref::kCost) mean_positive += y;
  // With zero fits each residual is ln y, so the smearing factor is the mean of the positive
  // costs; the zero costs add nothing to the sum, and 19 of the 40 rows are positive.
  EXPECT_NEAR(fit->smearing_factor, mean_positive / 19.0, 1e-9);
}

TEST(LognormalFit, SingularDesignsFailAndRidgeRescuesThem) {
  ModelInput zero_on_positive = ref::input();
  // Non-zero only where the outcome is 0, so zero over the fitted rows.
  for (int i = 0; i < ref::kRows; ++i) zero_on_positive.design(i, 2) = ref::kCost[i] > 0 ? 0 : 1;
  ModelInput duplicate = ref::input();
  // Column 2 copies the case flag, which makes the two columns exactly collinear.
  duplicate.design.col(2) = duplicate.design.col(1);
  // Both designs must fail with SingularSystem when unpenalised, and must succeed with a ridge of
  // 2 under robust covariance, giving a finite covariance matrix.
  for (const ModelInput* input : {&zero_on_positive, &duplicate}) {
    const auto plain = fit_lognormal(*input, kToolOptions);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind, LognormalErrorKind::SingularSystem);
    LognormalOptions ridge = robust_options();
    ridge.ridge_lambda = 2.0;
    const auto rescued = fit_lognormal(*input, ridge);
    ASSERT_TRUE(rescued.has_value());
    EXPECT_TRUE(rescued->covariance->allFinite());
  }
  // The ridge shrinks the penalised coefficients of a regular design towards 0.
  LognormalOptions ridge = kToolOptions;
  ridge.ridge_lambda = 5.0;
  const auto shrunk = fit_lognormal(ref::input(), ridge);
  ASSERT_TRUE(shrunk.has_value());
  // Coefficient 1 belongs to the case flag; a ridge of 5 must pull it below the unpenalised
  // reference in absolute value.
  EXPECT_LT(std::abs(shrunk->coefficients[1]), std::abs(ref::kLogCoef[1]));
}

TEST(LognormalFit, NoPositiveOutcomes) {
  // All three outcomes are 0, so no row is left to fit.
  const ModelInput input{Eigen::MatrixXd::Ones(3, 1), Eigen::MatrixXd::Zero(3, 1), {}, {}};
  EXPECT_EQ(fit_lognormal(input, kToolOptions).error().kind,
            LognormalErrorKind::NoPositiveOutcomes);
}

}  // namespace
}  // namespace ostrel
