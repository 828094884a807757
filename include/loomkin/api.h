/* Export macro of the loomkin interface: every routine takes all arguments by
   reference, as R's .Fortran and C callers pass them. */
#ifndef LOOMKIN_API_H
#define LOOMKIN_API_H

#include <stdint.h>

#if defined(LOOMKIN_BUILDING)
#define LOOMKIN_API __attribute__((visibility("default")))
#else
#define LOOMKIN_API
#endif

#ifdef __cplusplus
#define LOOMKIN_EXTERN_C_BEGIN extern "C" {
#define LOOMKIN_EXTERN_C_END }
#else
#define LOOMKIN_EXTERN_C_BEGIN
#define LOOMKIN_EXTERN_C_END
#endif

/* Character arguments: fixed-length and blank-padded (file names: 60
   characters); a shorter NUL-terminated text is accepted too, as R's .Fortran
   passes it. Hidden length arguments are never used. */
typedef char loomkin_char;

#endif
