/* Exported routines and data areas of the transform subsystem. */
#ifndef LOOMKIN_TRANSFORM_H
#define LOOMKIN_TRANSFORM_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

LOOMKIN_EXTERN_C_END

#endif
