/* kitbag: every public header in one include. */
#ifndef KITBAG_KITBAG_H
#define KITBAG_KITBAG_H

#include <kitbag/types.h>
#include <kitbag/msgno.h>
#include <kitbag/linkedlist.h>
#include <kitbag/stack.h>
#include <kitbag/hashmap.h>
#include <kitbag/varray.h>
#include <kitbag/pool.h>
#include <kitbag/text.h>
#include <kitbag/mbs.h>
#include <kitbag/hexdump.h>
#include <kitbag/cfg.h>
#include <kitbag/csv.h>
#include <kitbag/domnode.h>
#include <kitbag/eval.h>

#endif /* KITBAG_KITBAG_H */
