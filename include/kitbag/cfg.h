/* kitbag cfg: declarations arrive with the module. */
#ifndef KITBAG_CFG_H
#define KITBAG_CFG_H

#include <kitbag/types.h>

#endif /* KITBAG_CFG_H */
