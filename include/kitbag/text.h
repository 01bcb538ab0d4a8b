/* kitbag text: declarations arrive with the module. */
#ifndef KITBAG_TEXT_H
#define KITBAG_TEXT_H

#include <kitbag/types.h>

#endif /* KITBAG_TEXT_H */
