// The derivative of the family likelihood by the family covariance matrices,
// and its chain back to the means, variances and correlations of the model.
//
// For the families of one count vector, nf of them with deviations d_f from
// the means, the likelihood term is F = 0.5 * (nf * ln det S + tr(P M)) with
// M = sum over f of d_f d_f' and P the inverse of the covariance matrix S.
// Where S is not positive definite the term is that of the eigenvalue
// fallback: ln det S and P from the eigenvalues e_k of S replaced by
// max(|e_k|, floor). F is then a spectral function of S, and its derivative
// is that of the function computed wherever it is differentiable: no
// eigenvalue at 0 or at +-floor (an eigenvalue below the floor contributes
// nothing to it).
#pragma once

#include <cstdint>
#include <span>

#include "models/family_likelihood.h"
#include "models/matrix_view.h"

namespace loomkin::models {

// dF/dS (n x n, both triangles, the entries of S taken as independent) and P
// for a positive-definite S given as the inverse X of its Cholesky factor
// (upper triangular, P = X X'). `moment` holds M in its upper triangle;
// `work` is n x n work space.
void positive_definite_gradient(
    ConstMatrix x, int n, double nf, ConstMatrix moment, Matrix p, Matrix work, Matrix gs);

// The same for the fallback, from S in the upper triangle of `sigma` with
// its eigenvectors v (columns) and eigenvalues e as found, with their signs,
// which are refined in place.
void fallback_gradient(ConstMatrix sigma,
                       Matrix v,
                       std::span<double> e,
                       int n,
                       double nf,
                       ConstMatrix moment,
                       Matrix p,
                       Matrix work,
                       Matrix gs);

// Adds to `sensitivity` the derivative by each covariance of the table:
// the sum of gs over the entries of the covariance matrix of count vector
// `counts` (n values) that the covariance fills.
void add_table_sensitivity(const std::int32_t* counts,
                           int n,
                           ConstMatrix gs,
                           CovarianceTable& sensitivity);

// Adds to `gradient` the derivatives by the variances and correlations of
// `model` that the table sensitivity implies, through covariance =
// correlation * sd_i * sd_j with sd = sqrt(variance) (not defined at a
// variance of 0).
void add_model_gradient(const NormalModel& model,
                        const CovarianceTable& sensitivity,
                        NormalModelGradient& gradient);

}  // namespace loomkin::models
