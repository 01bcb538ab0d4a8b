/* kitbag mbs: declarations arrive with the module. */
#ifndef KITBAG_MBS_H
#define KITBAG_MBS_H

#include <kitbag/types.h>

#endif /* KITBAG_MBS_H */
