/* kitbag hashmap: declarations arrive with the module. */
#ifndef KITBAG_HASHMAP_H
#define KITBAG_HASHMAP_H

#include <kitbag/types.h>

#endif /* KITBAG_HASHMAP_H */
