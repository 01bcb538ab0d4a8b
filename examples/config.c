/* Property files: load name = value lines, look values up as text and as
 * numbers, walk the names. Usage: config [FILE] */
#include <kitbag/kitbag.h>

#include <stdio.h>

/* The store keeps char16_t text; print it as the bytes it was read from. */
static void print_wide(const char *label, const char16_t *text) {
    printf("%s", label);
    _fputws(text, stdout);
    printf("\n");
}

int main(int argc, char **argv) {
    cfg *store = cfg_new();
    if (store == NULL) {
        return 1;
    }
    int rc;
    if (argc > 1) {
        rc = cfg_load(store, argv[1]); /* a bad line is reported with its number */
    } else {
        static const char16_t text[] = u"app.name = demo\napp.port = 0x1F90\n# a comment\n";
        rc = cfg_load_str(store, text, text + sizeof text / sizeof text[0]);
    }
    if (rc != 0) {
        cfg_del(store);
        return 1;
    }

    char16_t name[64];
    cfg_get_str(store, name, 64, u"unnamed", u"app.name"); /* the default if absent */
    print_wide("app.name: ", name);

    int port = 0;
    cfg_get_int(store, &port, 80, u"app.port"); /* base 0: 0x.. and 0.. work */
    printf("app.port: %d\n", port);

    /* A missing name without a default fails (EFAULT) and is reported; turn
     * the reports off for a lookup that may miss. */
    int (*saved)(const char *, ...) = msgno_hdlr;
    msgno_hdlr = msgno_noop_msg;
    int missing = cfg_get_str(store, name, 64, NULL, u"no.such.name");
    msgno_hdlr = saved;
    printf("no.such.name: %s\n", missing == 0 ? "found" : "absent");

    iter_state it;
    const char16_t *key;
    cfg_iterate(store, &it);
    while ((key = cfg_next(store, &it)) != NULL) {
        print_wide("name: ", key);
    }
    cfg_del(store);
    return 0;
}
