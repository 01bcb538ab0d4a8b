/* Multibyte strings from C. */
#include <kitbag/kitbag.h>

#include <stdlib.h>
#include <string.h>

#include "check.h"

/* Runs the multibyte functions over plain ASCII, where bytes and characters coincide, so the
   expected offsets can be read off directly. */
int main(void) {
    const char *s = "abcdef";
    char *head;
    CHECK(mbslen("a\tb") == 3);
    /* The tab counts as a character but has width -1, which makes the whole result -1. */
    CHECK(mbswidth("a\tb", (uint32_t)-1, -1) == -1);
    CHECK(mbsnlen(s, 2, -1) == 2);
    CHECK(mbsnsize(s, (uint32_t)-1, 4) == 4);
    CHECK(mbssub(s, (uint32_t)-1, 2) == s + 2);
    CHECK(mbsoff(s, 2) == s + 2);
    CHECK(mbsnoff(s, 10, 3) == s + 3);
    CHECK(mbschr(s, u'c') == s + 2);
    /* The c is the third character, behind the limit of two. */
    CHECK(mbsnchr(s, (uint32_t)-1, 2, u'c') == NULL);
    head = mbsndup(s, (uint32_t)-1, 4);
    CHECK(head != NULL && strcmp(head, "abcd") == 0);
    free(head);
    return CHECK_DONE("mbs");
}
