// The second build of the library, linked by drawgram and gridkrig. gamma
// and lenb behave exactly as in the first build; g0 and mbsl compute the
// same quantities by other routes.
#pragma once

namespace numkit::functions {

// Γ(x); at a pole prints "gamma function is infinite" and returns 0.
float gamma(float x);

// Γ(x)·2^(x−1). For 0 < x < 1 by the reflection formula
// π / (2·sin(πx)·0.5^x·Γ(1−x)); elsewhere Γ(x)/2^(1−x) as in the first build,
// so every x has a value.
float g0(float x);

// K_ν(r) for 0 < ν < 1, r > 0: series value for r <= 1 (ν <= 0.5), the
// smaller of series and large-argument value up to r = 4 (ν <= 0.5) or
// r = 2 (ν > 0.5), the large-argument value beyond. Bad arguments print a
// message and return 0, as in the first build.
float mbsl(float nu, float r);

// The gamma probability density a^b·x^(b−1)·e^(−a·x)/Γ(b) for x >= 0, and 0
// for x < 0. When b is a pole of Γ the division by gamma's 0 is left to give
// an infinity or a NaN.
float gammad(float x, float a, float b);

// Gram–Charlier density: the standard normal density corrected by the
// Hermite terms of skewness a3 and kurtosis a4. Not kept non-negative.
float hermite(float x, float a3, float a4);

// Position of the last non-blank character of text[0..len); 0 if none.
int lenb(const char* text, int len);

// Position of the first non-blank character of text[0..len); len + 1 if
// every character is a blank, and 1 for a declared length below 1.
int lens(const char* text, int len);

// True when n = 2^a·3^b·5^c·7^d. Divisibility is tested in single precision,
// exact below 2^24. False for n <= 0.
bool prime7(int n);

}  // namespace numkit::functions
