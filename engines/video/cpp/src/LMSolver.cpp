#include "LMSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace Retail {
namespace {

class LMSolverImpl final : public LMSolver {
 public:
  LMSolverImpl(std::shared_ptr<Callback> callback, int maxIters, double epsx, double epsf)
      : mCallback(std::move(callback)), mEpsx(epsx), mEpsf(epsf) {
    setMaxIters(maxIters);
  }

  int run(cv::InputOutputArray params) const override {
    // Names as in the precondition texts a caller sees.
    const cv::Mat param0 = params.getMat();
    const int ptype = param0.type();
    const auto& cb = mCallback;
    CV_Assert((param0.cols == 1 || param0.rows == 1) && (ptype == CV_32F || ptype == CV_64F));
    CV_Assert(cb);
    const int lx = param0.rows * param0.cols;

    cv::Mat x;
    param0.reshape(1, lx).convertTo(x, CV_64F);
    cv::Mat r, J, A, v, Ap, d, xd, rd, temp;
    if (!cb->compute(x, r, J)) {
      return -1;
    }
    double S = cv::norm(r, cv::NORM_L2SQR);
    cv::mulTransposed(J, A, true);
    cv::gemm(J, r, 1, cv::noArray(), 0, v, cv::GEMM_1_T);
    const cv::Mat D = A.diag().clone();

    const double Rlo = 0.25, Rhi = 0.75;
    double lambda = 1, lc = 0.75;
    int iter = 0;
    for (;;) {
      CV_Assert(A.type() == CV_64F && A.rows == lx);
      A.copyTo(Ap);
      for (int i = 0; i < lx; ++i) {
        Ap.at<double>(i, i) += lambda * D.at<double>(i);
      }
      cv::solve(Ap, v, d, cv::DECOMP_EIG);
      cv::subtract(x, d, xd);
      if (!cb->compute(xd, rd, cv::noArray())) {
        return -1;
      }
      const double Sd = cv::norm(rd, cv::NORM_L2SQR);
      cv::gemm(A, d, -1, v, 2, temp);
      const double dS = d.dot(temp);
      const double R = (S - Sd) / (std::abs(dS) > DBL_EPSILON ? dS : 1);

      if (R > Rhi) {
        lambda *= 0.5;
        if (lambda < lc) {
          lambda = 0;
        }
      } else if (R < Rlo) {
        // The quadratic model predicted badly: damp more, re-deriving a floor for lambda when the
        // damping had been switched off.
        const double t = d.dot(v);
        double nu = (Sd - S) / (std::abs(t) > DBL_EPSILON ? t : 1) + 2;
        nu = std::clamp(nu, 2.0, 10.0);
        if (lambda == 0) {
          cv::invert(A, Ap, cv::DECOMP_EIG);
          double maxval = DBL_EPSILON;
          for (int i = 0; i < lx; ++i) {
            maxval = std::max(maxval, std::abs(Ap.at<double>(i, i)));
          }
          lambda = lc = 1. / maxval;
          nu *= 0.5;
        }
        lambda *= nu;
      }

      if (Sd < S) {
        S = Sd;
        std::swap(x, xd);
        if (!cb->compute(x, r, J)) {
          return -1;
        }
        cv::mulTransposed(J, A, true);
        cv::gemm(J, r, 1, cv::noArray(), 0, v, cv::GEMM_1_T);
      }

      ++iter;
      const bool proceed = iter < mMaxIters && cv::norm(d, cv::NORM_INF) >= mEpsx &&
                           cv::norm(r, cv::NORM_INF) >= mEpsf;
      if (!proceed) {
        break;
      }
    }

    x.reshape(1, param0.rows).convertTo(params, ptype);
    return iter == mMaxIters ? -iter : iter;
  }

  void setMaxIters(int iters) override {
    CV_Assert(iters > 0);
    mMaxIters = iters;
  }

  int getMaxIters() const override { return mMaxIters; }

 private:
  std::shared_ptr<Callback> mCallback;
  double mEpsx;    // step tolerance
  double mEpsf;    // residual tolerance
  int mMaxIters = 1;
};

}  // namespace

std::shared_ptr<LMSolver> LMSolver::create(const std::shared_ptr<Callback>& callback, int maxIters) {
  return create(callback, maxIters, FLT_EPSILON);
}

std::shared_ptr<LMSolver> LMSolver::create(const std::shared_ptr<Callback>& callback, int maxIters,
                                           double eps) {
  return std::make_shared<LMSolverImpl>(callback, maxIters, eps, eps);
}

}  // namespace Retail
