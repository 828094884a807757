/* Exported routines and data areas of the input subsystem. */
#ifndef LOOMKIN_INPUT_H
#define LOOMKIN_INPUT_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

LOOMKIN_EXTERN_C_END

#endif
