/* Exported routines and data areas of the optim subsystem. */
#ifndef LOOMKIN_OPTIM_H
#define LOOMKIN_OPTIM_H

#include "loomkin/api.h"

LOOMKIN_EXTERN_C_BEGIN

LOOMKIN_EXTERN_C_END

#endif
