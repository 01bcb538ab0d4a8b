/* kitbag pool: declarations arrive with the module. */
#ifndef KITBAG_POOL_H
#define KITBAG_POOL_H

#include <kitbag/types.h>

#endif /* KITBAG_POOL_H */
