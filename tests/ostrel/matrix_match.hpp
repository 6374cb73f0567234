#pragma once
// Element-wise comparison of matrices with a failure message that shows both.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <sstream>

namespace ostrel::testing {

// |a - e| <= tolerance x max(1, |e|) in every entry, and equal shapes.
inline ::testing::AssertionResult matches(const Eigen::MatrixXd& actual,
                                          const Eigen::MatrixXd& expected, double tolerance) {
  bool same = actual.rows() == expected.rows() && actual.cols() == expected.cols();
  for (Eigen::Index i = 0; same && i < expected.size(); ++i) {
    const double e = expected.data()[i];
    same = std::abs(actual.data()[i] - e) <= tolerance * std::max(1.0, std::abs(e));
  }
  if (same) return ::testing::AssertionSuccess();
  std::ostringstream text;
  text.precision(17);
  text << "actual\n" << actual << "\nexpected\n" << expected;
  return ::testing::AssertionFailure() << text.str();
}

}  // namespace ostrel::testing
