/* A minimal check macro for the C programs in this directory. Each program
 * includes kitbag/kitbag.h, so every public header compiles as C11 under
 * strict warnings, and links against the shared library. */
#ifndef KITBAG_TESTS_C_CHECK_H
#define KITBAG_TESTS_C_CHECK_H

#include <stdio.h>

static int check_failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++check_failures;                                                  \
        }                                                                      \
    } while (0)

#define CHECK_DONE(name) (check_failures == 0 ? (puts(name ": all checks passed"), 0) : 1)

#endif
