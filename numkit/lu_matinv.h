// Inversion of a small dense matrix by LU decomposition (Crout's method with
// implicit, row-scaled partial pivoting), in single precision.
//
// Matrices are stored by columns with leading dimension np: element (i, j),
// counted from 1, is a[(i - 1) + (j - 1) * np]. Only the leading n × n block
// is read or written. The pivot record indx holds 1-based row numbers:
// indx[j - 1] is the row exchanged with row j at column j (j itself when
// there was no exchange).
//
// Nothing is detected: an exactly zero pivot becomes 1e-20, and a row of
// zeros gives infinite or NaN entries. The routines keep static work space
// and are not re-entrant.
#pragma once

namespace numkit {

// Factors a in place (L below the diagonal with unit diagonal not stored, U
// on and above it), records the pivots in indx[0..n) and the parity of the
// exchanges in d (+1 or -1).
void ludcmp(float* a, int n, int np, int* indx, float& d);

// Solves A·x = b with the factors from ludcmp; b[0..n) is replaced by x.
void lubksb(const float* a, int n, int np, const int* indx, float* b);

// y = inverse of a; a is overwritten by its factors, indx is work space.
void lu_matinv(float* a, float* y, int n, int np, int* indx);

}  // namespace numkit
