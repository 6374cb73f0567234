/*
 * Supplies a fixed 40-row cost sample and the reference fits that the model tests compare against.
 * The constexpr arrays hold the raw columns, the cluster ids and the expected coefficients and
 * covariances. design, input, weights and clusters turn the columns into the Eigen and ModelInput
 * forms that the fitters take, and matrix reshapes a stored array into whatever shape a comparison
 * needs.
 */
#pragma once
// A small cost sample with reference results computed once with R 4.2 by
// reference_sample.R (glm, lm and sandwich::vcovHC / vcovCL with type "HC0",
// cadjust = FALSE; each glm refitted from its own solution until the deviance stopped
// moving). Matrices are listed column by column, as R stores them.
#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <vector>

#include "ostrel/src/models/model_input.hpp"

namespace ostrel::reference {

// Every column array below has this many entries, and design, input and weights map exactly this
// many values.
inline constexpr int kRows = 40;

// The case flag alternates 0 and 1, starting with 0, so each value fills 20 rows.
inline constexpr std::array<double, 40> kCase = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                                 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                                 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
// Years cycle from 0 to 6; 40 is not a multiple of 7, so the last cycle stops at 4.
inline constexpr std::array<double, 40> kYears = {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6,
                                                  0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6,
                                                  0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4};
// Costs are 0 in 21 rows and positive in 19; the log and gamma fits use the 19 positive rows, and
// each literal is printed to 17 significant digits so that it reads back as the same double.
inline constexpr std::array<double, 40> kCost = {0,
                                                 827.51999999999998,
                                                 868.67999999999995,
                                                 114.42,
                                                 1378.8199999999999,
                                                 0,
                                                 0,
                                                 0,
                                                 263.26999999999998,
                                                 556.28999999999996,
                                                 594.71000000000004,
                                                 917.65999999999997,
                                                 0,
                                                 488.30000000000001,
                                                 0,
                                                 570.75,
                                                 0,
                                                 1366.3199999999999,
                                                 0,
                                                 133.47,
                                                 0,
                                                 1846.74,
                                                 0,
                                                 0,
                                                 0,
                                                 524.80999999999995,
                                                 0,
                                                 0,
                                                 0,
                                                 64.620000000000005,
                                                 0,
                                                 1074.98,
                                                 877.00999999999999,
                                                 703.80999999999995,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 1456.9100000000001};
// Prior weights for the weighted reference fits, all positive, between 0.6 and 2.
inline constexpr std::array<double, 40> kWeight = {1.8,
                                                   1.7,
                                                   1.6000000000000001,
                                                   1.7,
                                                   1.5,
                                                   1.3,
                                                   0.80000000000000004,
                                                   1.3,
                                                   0.90000000000000002,
                                                   1.6000000000000001,
                                                   0.80000000000000004,
                                                   1.8999999999999999,
                                                   0.59999999999999998,
                                                   2,
                                                   0.59999999999999998,
                                                   1.8999999999999999,
                                                   0.80000000000000004,
                                                   0.80000000000000004,
                                                   0.90000000000000002,
                                                   1.7,
                                                   1.2,
                                                   1.7,
                                                   2,
                                                   1.7,
                                                   1.5,
                                                   1.8,
                                                   1.3,
                                                   1.5,
                                                   1.3,
                                                   1.3,
                                                   1,
                                                   1.7,
                                                   0.80000000000000004,
                                                   1.1000000000000001,
                                                   1.1000000000000001,
                                                   1.7,
                                                   1,
                                                   1.6000000000000001,
                                                   1.1000000000000001,
                                                   1.6000000000000001};
// The ids rise by 7 from 100 to 191; each covers three consecutive rows except 191, which holds
// row 39 alone, giving 14 distinct clusters.
inline constexpr std::array<uint64_t, 40> kCluster = {
    100, 100, 100, 107, 107, 107, 114, 114, 114, 121, 121, 121, 128, 128,
    128, 135, 135, 135, 142, 142, 142, 149, 149, 149, 156, 156, 156, 163,
    163, 163, 170, 170, 170, 177, 177, 177, 184, 184, 184, 191};

// Unweighted logistic part of every row: coefficients, model-based, HC0, cluster HC0.
inline constexpr std::array<double, 3> kLogitCoef = {-1.2530160535998804, 1.9532900992845112,
                                                     0.052303177195047547};
// Nine entries form a 3×3 matrix through matrix(values, 3), with rows and columns in design order:
// intercept, case flag, years.
inline constexpr std::array<double, 9> kLogitVcov = {
    0.5629788388059388,    -0.29006364212735913,  -0.098454559105041015,
    -0.29006364212735913,  0.50758367804154758,   0.0076059850601541794,
    -0.098454559105041015, 0.0076059850601541794, 0.032773756873074218};
// Mirror entries differ in their last digits, for example −0.29409910885078799 against
// −0.29409910885078788, so comparisons need a tolerance rather than exact symmetry.
inline constexpr std::array<double, 9> kLogitHc0 = {
    0.56167904375591093,   -0.29409910885078799,  -0.093998332163780007,
    -0.29409910885078788,  0.50821628709262734,   0.0080129698254315807,
    -0.093998332163780021, 0.0080129698254315911, 0.030176647353178265};
// Clustered over all 40 rows, so all 14 cluster ids take part.
inline constexpr std::array<double, 9> kLogitCluster = {
    0.4081052665152492,   -0.26753929796594628, -0.050833710583029303,
    -0.26753929796594622, 0.37113902619312217,  0.016623579411251765,
    -0.05083371058302924, 0.016623579411251761, 0.013650019735695886};
// The same with the prior weights.
inline constexpr std::array<double, 3> kWeightedLogitCoef = {
    -1.4015057034335099, 2.0229014222455142, 0.10262059666028961};
// Only the HC0 covariance of the weighted logistic fit is stored.
inline constexpr std::array<double, 9> kWeightedLogitHc0 = {
    0.60980211717624622,  -0.32483124190038826,  -0.10360169685788703,
    -0.32483124190038831, 0.54151646509431373,   0.0089342426047150682,
    -0.10360169685788695, 0.0089342426047149658, 0.034395259200248905};
// Gamma log-link fit of the positive rows; the unscaled covariance is (X'WX)^-1.
inline constexpr std::array<double, 3> kGammaCoef = {6.8049835862515904, -0.063880874935848125,
                                                     -0.038562816588046674};
inline constexpr std::array<double, 9> kGammaUnscaled = {
    0.36065573770491766,   -0.1885245901639343,    -0.057377049180327822,
    -0.1885245901639343,   0.27224824355971899,    -0.0040983606557377121,
    -0.057377049180327822, -0.0040983606557377121, 0.020491803278688516};
inline constexpr std::array<double, 9> kGammaHc0 = {
    0.12664889081225783,   -0.028901043945104812,  -0.027865762209441296,
    -0.028901043945104905, 0.079615925038358473,   -0.0065853381933815933,
    -0.02786576220944131,  -0.0065853381933815977, 0.0097991096296517911};
// Clustered over the positive rows only, where cluster 184 has no rows left.
inline constexpr std::array<double, 9> kGammaCluster = {
    0.13031388188409612,   -0.038008587626802086,  -0.028577841433142223,
    -0.0380085876268021,   0.093394986378172062,   -0.0063504485841542647,
    -0.028577841433142206, -0.0063504485841542682, 0.009840264295581231};
// The same with the prior weights.
inline constexpr std::array<double, 3> kWeightedGammaCoef = {
    6.9987528384985573, -0.18889232669803829, -0.071446399415265885};
inline constexpr std::array<double, 9> kWeightedGammaHc0 = {
    0.10958876804935774,   -0.033521840091994409,  -0.022296947371851943,
    -0.033521840091994277, 0.079944259764040446,   -0.0058805430941814866,
    -0.022296947371851932, -0.0058805430941814892, 0.008299444530802589};
// Least squares of ln(y) over the positive rows.
inline constexpr std::array<double, 3> kLogCoef = {6.4819805685281873, -0.26376962514989261,
                                                   0.023130551677286174};
// fit_lognormal with robust covariance and no cluster ids must reproduce this to 1e-10.
inline constexpr std::array<double, 9> kLogHc0 = {
    0.23514403449344071,   -0.021553796870975209, -0.059410959271453671,
    -0.021553796870975295, 0.12905670112267623,   -0.012302033552214476,
    -0.059410959271453678, -0.012302033552214462, 0.019695121440257892};
// The same fit with kCluster as cluster ids must reproduce this to 1e-10.
inline constexpr std::array<double, 9> kLogCluster = {
    0.24298567238955704,   -0.031326423711022275, -0.060973930405045097,
    -0.031326423711022386, 0.15500051818345359,   -0.013069897243885244,
    -0.060973930405045076, -0.013069897243885274, 0.019811320477502246};
// The lognormal test compares smearing_factor with this value to 1e-12.
inline constexpr double kLogSmearing = 1.3473826418715267;
// Number of distinct ids in kCluster.
inline constexpr uint64_t kClusters = 14;
// Cluster 184 covers rows 36 to 38, all with cost 0, so only 13 clusters contain a positive row.
inline constexpr uint64_t kPositiveClusters = 13;

// Design: intercept, case flag, years.
inline Eigen::MatrixXd design() {
  // The columns are intercept, case flag and years, the order shared by every coefficient array.
  Eigen::MatrixXd x(kRows, 3);
  for (int i = 0; i < kRows; ++i) x.row(i) << 1.0, kCase[i], kYears[i];
  return x;
}

inline ModelInput input() {
  // The outcome is kCost as a 40×1 matrix; the two trailing members stay empty, so tests add
  // cluster ids themselves.
  return ModelInput{design(), Eigen::Map<const Eigen::MatrixXd>(kCost.data(), kRows, 1), {}, {}};
}

inline Eigen::MatrixXd weights() {
  // A 40×1 column, the same shape as the outcome.
  return Eigen::Map<const Eigen::MatrixXd>(kWeight.data(), kRows, 1);
}

inline std::vector<uint64_t> clusters() {
  // Returned as a vector because ModelInput.cluster_ids holds a std::vector<uint64_t>, which tests
  // assign and then change.
  return {kCluster.begin(), kCluster.end()};
}

// rows must divide N, because the column count is N / rows by integer division: N = 9 with 3 rows
// gives 3×3, and N = 3 with 3 rows gives a 3×1 vector.
template <std::size_t N>
Eigen::MatrixXd matrix(const std::array<double, N>& values, Eigen::Index rows) {
  // The map reads the constexpr storage read-only; returning it as a MatrixXd gives the caller a
  // matrix of its own.
  return Eigen::Map<const Eigen::MatrixXd>(values.data(), rows,
                                           static_cast<Eigen::Index>(N) / rows);
}

}  // namespace ostrel::reference
