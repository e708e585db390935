/*
 * Fits polynomials to sample ranges by least squares, evaluates them with their slope, and
 * supplies small matrix operations. PolynomialFit leaves a one-column coefficient table, lowest
 * power first, which CalcPolyVal multiplies by a row of powers through GetMatrixProduct. The
 * overloads without a table argument share the one in State(), so a fit must come before an
 * evaluation. Shape and rank failures come back in errText, while range and overflow errors raised
 * in the fit go to the log hook.
 */
#include "server/io/numeric/modNumeric.h"

#include "common/VBError.h"

#include <Eigen/Dense>

#include <cmath>

namespace modNumeric {

namespace {

using EMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

EMatrix ToEigen(const Matrix& m) {
    EMatrix e(m.Rows(), m.Cols());
    for (int i = 1; i <= m.Rows(); ++i)
        for (int j = 1; j <= m.Cols(); ++j) e(i - 1, j - 1) = m(i, j);
    return e;
}

void LogError(const QString& procedure, const QString& description) {
    auto& log = State().LogTest;
    if (log) log(QStringLiteral("Error in ") + procedure + QStringLiteral(": ") + description);
}

}  // namespace

// Elements are stored row by row: with 3 columns, element (2, 3) is at 1 x 3 + 2 = 5. Without the
// bounds test a column that is too large would land silently in the next row.
size_t Matrix::Offset(int i, int j) const {
    if (i < 1 || i > rows_ || j < 1 || j > cols_) throw VBError::SubscriptOutOfRange();
    return size_t(i - 1) * size_t(cols_) + size_t(j - 1);
}
double& Matrix::operator()(int i, int j) { return a_[Offset(i, j)]; }
double Matrix::operator()(int i, int j) const { return a_[Offset(i, j)]; }

QString GetMatrixProduct(const Matrix& a, const Matrix& b, Matrix& c) {
    try {
        if (!a.IsArray() || !b.IsArray()) throw VBError::SubscriptOutOfRange();
        if (a.Cols() != b.Rows())
            return QStringLiteral("Error: incompatible number of rows & columns for matrix multiplication");
        // The product is built apart and moved into c at the end, so c may be the same object as a
        // or b.
        Matrix r(a.Rows(), b.Cols());
        const int n = a.Cols();
        for (int i = 1; i <= a.Rows(); ++i)
            for (int j = 1; j <= b.Cols(); ++j) {
                double s = 0.0;
                for (int k = 1; k <= n; ++k) s += a(i, k) * b(k, j);
                r(i, j) = s;
            }
        c = std::move(r);
        return QString();
    } catch (const VBError& e) {
        return QStringLiteral("Error in GetMatrixProduct: ") + e.Description();
    }
}

double GetMatrixDeterminant(const Matrix& m) {
    // A bad shape is thrown here, not returned as text, so callers need their own trap.
    if (!m.IsArray() || m.Rows() != m.Cols()) throw VBError::InvalidProcedureCall();
    return Eigen::PartialPivLU<EMatrix>(ToEigen(m)).determinant();
}

QString GetMatrixInverse(Matrix& m) {
    if (!m.IsArray()) return QStringLiteral("Error: input matrix is not an array");
    try {
        if (m.Rows() != m.Cols()) throw VBError::InvalidProcedureCall();
        const EMatrix e = ToEigen(m);
        Eigen::PartialPivLU<EMatrix> lu(e);
        const double det = lu.determinant();
        if (det == 0.0) return QStringLiteral("Error: Matrix determinant = 0 - no inverse exists!");
        if (!std::isfinite(det)) throw VBError::Overflow();
        const EMatrix inv = lu.inverse();
        if (!inv.allFinite()) throw VBError::Overflow();
        Matrix r(m.Rows(), m.Cols());
        for (int i = 1; i <= r.Rows(); ++i)
            for (int j = 1; j <= r.Cols(); ++j) r(i, j) = inv(i - 1, j - 1);
        m = std::move(r);
        return QString();
    } catch (const VBError& e) {
        return QStringLiteral("Error: Sub GetMatrixInverse error #") + QString::number(e.Number());
    }
}

void PolynomialFit(PolyCoefTable& coefs, const std::vector<float>& x, const std::vector<float>& y,
                   int32_t first, int32_t last, int32_t order, QString& errText) {
    try {
        if (order < 0) throw VBError::SubscriptOutOfRange();
        const int n = order + 1;
        // The old table is replaced before the range check, so a fit that fails from here on has
        // already lost the earlier coefficients.
        coefs = Matrix(n, 1);
        if (first <= last && (first < 0 || size_t(last) >= x.size() || size_t(last) >= y.size()))
            throw VBError::SubscriptOutOfRange();
        // Least squares through a column-pivoting QR of the Vandermonde matrix, each
        // column scaled to unit length: the normal equations square the condition
        // number and lose every digit of a cubic over sample indices in the thousands.
        const int32_t m = first <= last ? last - first + 1 : 0;
        EMatrix v(m, n);
        Eigen::VectorXd rhs(m);
        for (int32_t k = 0; k < m; ++k) {
            const double xk = x[size_t(first + k)];
            double p = 1.0;
            for (int j = 0; j < n; ++j) {
                v(k, j) = p;
                p *= xk;
            }
            rhs(k) = y[size_t(first + k)];
        }
        Eigen::VectorXd scale = Eigen::VectorXd::Ones(n);
        for (int j = 0; j < n; ++j) {
            const double norm = m > 0 ? v.col(j).norm() : 0.0;
            if (!std::isfinite(norm)) throw VBError::Overflow();
            // A column of zeros, as when every x is 0, keeps scale 1 to avoid a division by zero;
            // the rank test then rejects it.
            if (norm > 0.0) {
                scale(j) = norm;
                v.col(j) /= norm;
            }
        }
        Eigen::ColPivHouseholderQR<EMatrix> qr(v.rows(), v.cols());
        qr.setThreshold(1e-12);  // columns are unit length: below this they are dependent
        qr.compute(v);
        // Two points for order 2 fail on m < n; a line through samples that all have x = 5 fails
        // on rank 1 < 2.
        if (m < n || qr.rank() < n) {
            errText = QStringLiteral("Error: Matrix determinant = 0 - no inverse exists!");
            return;
        }
        const Eigen::VectorXd sol = qr.solve(rhs);
        Matrix c(n, 1);
        for (int j = 0; j < n; ++j) {
            // The solution belongs to the unit-length columns, so dividing by the norm returns it
            // to the units of x: with norm 4, a solved 8 means a coefficient of 2.
            const double cj = sol(j) / scale(j);
            if (!std::isfinite(cj)) throw VBError::Overflow();
            c(j + 1, 1) = cj;
        }
        coefs = std::move(c);
        errText.clear();
    } catch (const VBError& e) {
        LogError(QStringLiteral("PolynomialFit"), e.Description());
    }
}

void CalcPolyVal(const PolyCoefTable& coefs, float x, float& y, float& dy, QString& errText,
                 bool noDerivative) {
    try {
        const int n = coefs.Rows();
        if (n < 1) throw VBError::SubscriptOutOfRange();
        // Coefficients 1, 2, 3 at x = 2 meet the row 1, 2, 4 and give 1 + 4 + 12 = 17.
        Matrix r(1, n);
        double p = 1.0;
        for (int d = 1; d <= n; ++d) {
            r(1, d) = p;
            p *= double(x);
        }
        Matrix prod;
        errText = GetMatrixProduct(r, coefs, prod);
        if (!errText.isEmpty()) return;
        y = float(prod(1, 1));
        if (noDerivative) return;
        // The row is refilled with the factors of the derivative, where the constant term counts
        // for nothing. In the same example the row 0, 1, 4 gives 2 + 12 = 14.
        r(1, 1) = 0.0;
        p = 1.0;
        for (int d = 2; d <= n; ++d) {
            r(1, d) = double(d - 1) * p;
            p *= double(x);
        }
        errText = GetMatrixProduct(r, coefs, prod);
        if (!errText.isEmpty()) return;
        dy = float(prod(1, 1));
    } catch (const VBError& e) {
        LogError(QStringLiteral("CalcPolyVal"), e.Description());
    }
}

// Created on the first call and shared by all callers, so each fit through the short overload
// replaces the coefficients for everyone.
NumericState& State() {
    static NumericState state;
    return state;
}

void PolynomialFit(const std::vector<float>& x, const std::vector<float>& y, int32_t first,
                   int32_t last, int32_t order, QString& errText) {
    PolynomialFit(State().PolyCoefs, x, y, first, last, order, errText);
}

void CalcPolyVal(float x, float& y, float& dy, QString& errText, bool noDerivative) {
    CalcPolyVal(State().PolyCoefs, x, y, dy, errText, noDerivative);
}

}  // namespace modNumeric
