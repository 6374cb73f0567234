#pragma once
// Means of a value over the case side and the control side of a sample.
namespace tolvane {

// Adds values per side in the order given; a side without values has mean 0.0.
class CaseControlMeans {
 public:
  void add(bool is_case, double value);
  double case_mean() const { return mean(case_sum_, case_count_); }
  double control_mean() const { return mean(control_sum_, control_count_); }
  double gap() const { return case_mean() - control_mean(); }

 private:
  static double mean(double sum, unsigned long long count) {
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
  }

  double case_sum_ = 0.0;
  double control_sum_ = 0.0;
  unsigned long long case_count_ = 0;
  unsigned long long control_count_ = 0;
};

// case / control, or 0.0 when control is exactly 0 (a NaN control still divides).
double case_control_ratio(double case_value, double control_value);

}  // namespace tolvane
