#pragma once

#include <memory>

#include <opencv2/core.hpp>

namespace Retail {

// Levenberg-Marquardt minimiser of a sum of squared residuals.
class LMSolver {
 public:
  // The problem: residuals and their Jacobian at given parameters.
  class Callback {
   public:
    virtual ~Callback() = default;
    // Fills err (a column) at param and, when J is wanted, the Jacobian (one row per residual);
    // false aborts the solver.
    virtual bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const = 0;
  };

  virtual ~LMSolver() = default;
  // Minimises from param (a row or column of floats or doubles), which receives the result;
  // returns the iteration count, -maxIters at the iteration limit, or -1 when the callback failed.
  virtual int run(cv::InputOutputArray param) const = 0;
  // Sets the iteration limit; it must be positive.
  virtual void setMaxIters(int maxIters) = 0;
  virtual int getMaxIters() const = 0;

  // Solver with step and residual tolerances FLT_EPSILON.
  static std::shared_ptr<LMSolver> create(const std::shared_ptr<Callback>& callback, int maxIters);
  // Solver with both tolerances eps.
  static std::shared_ptr<LMSolver> create(const std::shared_ptr<Callback>& callback, int maxIters,
                                          double eps);
};

}  // namespace Retail
