/* kitbag hexdump: declarations arrive with the module. */
#ifndef KITBAG_HEXDUMP_H
#define KITBAG_HEXDUMP_H

#include <kitbag/types.h>

#endif /* KITBAG_HEXDUMP_H */
