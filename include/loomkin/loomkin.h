/* The exported interface of libloomkin: routines with lower-case names and a
   trailing underscore, every argument by reference, and the shared data areas
   with their fixed layouts. One header per subsystem. */
#ifndef LOOMKIN_LOOMKIN_H
#define LOOMKIN_LOOMKIN_H

#include "loomkin/api.h"
#include "loomkin/driver.h"
#include "loomkin/input.h"
#include "loomkin/transform.h"
#include "loomkin/optim.h"
#include "loomkin/models.h"
#include "loomkin/pooling.h"

#endif
