/* Exported routines and data areas of the pooling subsystem. */
#ifndef LOOMKIN_POOLING_H
#define LOOMKIN_POOLING_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

LOOMKIN_EXTERN_C_END

#endif
