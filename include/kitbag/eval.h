/* kitbag eval: declarations arrive with the module. */
#ifndef KITBAG_EVAL_H
#define KITBAG_EVAL_H

#include <kitbag/types.h>

#endif /* KITBAG_EVAL_H */
