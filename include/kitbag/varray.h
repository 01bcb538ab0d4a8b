/* kitbag varray: declarations arrive with the module. */
#ifndef KITBAG_VARRAY_H
#define KITBAG_VARRAY_H

#include <kitbag/types.h>

#endif /* KITBAG_VARRAY_H */
