/* The hash map, the variable array and the object pool from C. */
#include <kitbag/kitbag.h>

#include <errno.h>

#include "check.h"

static void check_varray(void) {
    iter_state it;
    varray *va = varray_new(sizeof(int));
    int *p;
    unsigned n = 0;
    CHECK(va != NULL);
    p = (int *)varray_get(va, 40);
    CHECK(p != NULL && *p == 0);
    *p = 5;
    CHECK(*(int *)varray_get(va, 40) == 5);
    errno = 0;
    CHECK(varray_get(va, 1048576) == NULL && errno == ERANGE);
    varray_iterate(va, &it);
    while (varray_next(va, &it) != NULL) {
        ++n;
    }
    CHECK(n == 32);
    varray_release(va, 0);
    CHECK(*(int *)varray_get(va, 40) == 0);
    varray_del(va);
}

int main(void) {
    check_varray();
    return CHECK_DONE("containers");
}
