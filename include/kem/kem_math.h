/* Fixed-point trigonometry on whole degrees, integer arctangent and square root. */
#ifndef KEM_MATH_H
#define KEM_MATH_H

#include <stdint.h>
#include "kem_export.h"

KEM_BEGIN_DECLS

/* floor(65536 * cos d), d = 0 ... 90; entry 60 is 32767. */
KEM_API extern const int32_t kem_math_cosi16_d_table[91];
/* The same values as kem_math_cosi16_d_table. */
KEM_API extern const int32_t kem_math_cos_tiny_table[91];
/* round(1024 * tan d), d = 0 ... 89; entry 90 is 2147483647. */
KEM_API extern const int32_t kem_math_tan_d_table[91];

/* Cosine and sine of any whole-degree angle, times 65536. */
KEM_API int kem_math_cosi16_d(int angle);
KEM_API int kem_math_sini16_d(int angle);
KEM_API int kem_math_cos_tiny(int angle);
KEM_API int kem_math_sin_tiny(int angle);

/* Double-precision cosine and sine of an angle in radians. */
KEM_API double kem_math_cos(double radians);
KEM_API double kem_math_sin(double radians);

/* Angle of the vector (x, y) in whole degrees, -179 ... 180; (0, 0) gives 90. */
KEM_API int kem_math_arctan(int y, int x);
/* Integer square root by Newton steps, n read as unsigned; 0, 1 and 2 give 1. */
KEM_API int kem_math_sqrt(int n);

KEM_END_DECLS

#endif
