/* The exported interface of libloomkin: routines with lower-case names and a
   trailing underscore, every argument by reference, and the shared data areas
   with their fixed layouts. One header per subsystem.

   One job at a time per process. Nothing here is thread-safe or reentrant:
   a job keeps its state in the process-wide data areas of these headers (the
   family data, the correlation and not-positive-definite areas, the model 3B
   parameters, the variable table and expression store, the page header, the
   random-number state) and its files on libf2c's process-wide logical units,
   which the optimizer, the likelihoods and the reports share without locks.
   Two jobs at once, on two threads or from a routine called back during a
   job, overwrite each other's state; run them one after the other, or in
   separate processes. */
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
