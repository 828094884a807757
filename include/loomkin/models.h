/* Exported routines and data areas of the models subsystem. */
#ifndef LOOMKIN_MODELS_H
#define LOOMKIN_MODELS_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

LOOMKIN_EXTERN_C_END

#endif
