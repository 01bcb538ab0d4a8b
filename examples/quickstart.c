/* A first kitbag program: a list, a stack and a report handler. */
#include <kitbag/kitbag.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

static int quiet_reports = 0;

/* An application's own handler: count the reports instead of printing. */
static int count_reports(const char *fmt, ...) {
    (void)fmt;
    ++quiet_reports;
    return 0;
}

int main(void) {
    static char words[][8] = {"alpha", "beta", "gamma"};
    linkedlist *l = linkedlist_new(0);
    stack *s = stack_new(0);
    iter_state it;
    const char *w;
    size_t i;

    if (l == NULL || s == NULL) {
        return 1;
    }
    for (i = 0; i < sizeof words / sizeof words[0]; ++i) {
        linkedlist_add(l, words[i]);
        stack_push(s, words[i]);
    }

    printf("list:");
    linkedlist_iterate(l, &it);
    while ((w = linkedlist_next(l, &it)) != NULL) {
        printf(" %s", w);
    }
    printf("\nstack, top first:");
    while ((w = stack_pop(s)) != NULL) {
        printf(" %s", w);
    }
    printf("\n");

    /* Failures set errno and report one line through msgno_hdlr. The list
     * has three elements, so asking for element 10 must fail: the line this
     * prints shows the failure, and is what a good run looks like. */
    msgno_hdlr = count_reports;
    if (linkedlist_get(l, 10) == NULL) {
        printf("get(10) failed, as intended (there is no element 10): %s (%d report)\n",
               strerror(errno), quiet_reports);
    }
    msgno_hdlr = msgno_hdlr_stderr;

    linkedlist_del(l, NULL);
    stack_del(s, NULL);
    return 0;
}
