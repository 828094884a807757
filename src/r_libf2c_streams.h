/* Read ahead of every libf2c source in the R package build: libf2c's standard
   output and error streams (units 6 and 0, its messages) are the files R's
   own output goes to, which r_host.cpp gives, so that nothing in the package
   names C's streams. */
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
FILE* loomkin_r_output_file(void);
FILE* loomkin_r_error_file(void);
#ifdef __cplusplus
}
#endif

#undef stdout
#undef stderr
#define stdout (loomkin_r_output_file())
#define stderr (loomkin_r_error_file())
