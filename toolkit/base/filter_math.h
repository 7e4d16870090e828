// Filter design helpers shared by the resampler's sinc kernels.
#pragma once
#include <stdint.h>

// Modified Bessel function of the first kind, order 0 (power series), for
// Kaiser windows.
inline double bessel_i0(double x) {
    double sum = 1.0, term = 1.0, q = x * x / 4.0;
    for (int k = 1; k < 500; k++) {
        term *= q / ((double)k * k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

inline int64_t gcd64(int64_t a, int64_t b) {
    while (b) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}
