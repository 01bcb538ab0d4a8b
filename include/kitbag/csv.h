/* kitbag csv: declarations arrive with the module. */
#ifndef KITBAG_CSV_H
#define KITBAG_CSV_H

#include <kitbag/types.h>

#endif /* KITBAG_CSV_H */
