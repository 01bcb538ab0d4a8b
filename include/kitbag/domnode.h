/* kitbag domnode: declarations arrive with the module. */
#ifndef KITBAG_DOMNODE_H
#define KITBAG_DOMNODE_H

#include <kitbag/types.h>

#endif /* KITBAG_DOMNODE_H */
