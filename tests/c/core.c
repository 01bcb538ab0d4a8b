/* Diagnostics and the basic containers from C. */
#include <kitbag/kitbag.h>

#include <string.h>

#include "check.h"

/* Checks the message lookup and the default handler, then the order in which a list and a stack
   hand back their elements. An unknown message number still gives a readable text, not null. */
static void check_msgno(void) {
    CHECK(strcmp(msgno_msg(0x10000), "A parameter was NULL") == 0);
    CHECK(strcmp(msgno_msg(-1), "No such msgno list") == 0);
    CHECK(msgno_hdlr == msgno_hdlr_stderr);
}

static void check_containers(void) {
    iter_state it;
    int a = 1, b = 2;
    linkedlist *l = linkedlist_new(0);
    stack *s = stack_new(0);
    CHECK(l != NULL && s != NULL);
    CHECK(linkedlist_add(l, &a) == 0 && linkedlist_add(l, &b) == 0);
    linkedlist_iterate(l, &it);
    CHECK(linkedlist_next(l, &it) == &a);
    CHECK(linkedlist_next(l, &it) == &b);
    /* Null marks the end of the walk after both elements. */
    CHECK(linkedlist_next(l, &it) == NULL);
    CHECK(stack_push(s, &a) == 0 && stack_pop(s) == &a);
    /* The elements are locals, so no dispose function is passed. */
    linkedlist_del(l, NULL);
    stack_del(s, NULL);
}

int main(void) {
    check_msgno();
    check_containers();
    return CHECK_DONE("core");
}
