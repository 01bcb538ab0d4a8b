/* A Windows program over kitbag.dll: every module once, with the library's
 * 16-bit strings written as L"..." literals (on Windows wchar_t is the same
 * unsigned 16-bit unit as char16_t, so in C the two pointer types are one).
 * Built against the release zip:
 *   x86_64-w64-mingw32-gcc windows.c -Ikitbag/include -Lkitbag/lib -lkitbag
 *   cl windows.c /I kitbag\include kitbag\lib\kitbag.lib
 * and run with kitbag.dll beside it (or on the PATH). It prints one line a
 * module and exits 0 when every call gave what it should. */
#include <kitbag/kitbag.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
static int reports = 0;

static void check(const char *module, int ok) {
    printf("%-10s %s\n", module, ok ? "ok" : "FAILED");
    failures += !ok;
}

/* The application's handler: counts the reports instead of printing them. */
static int count_reports(const char *fmt, ...) {
    (void)fmt;
    ++reports;
    return 0;
}

static void *make_buffer(void *context) {
    (void)context;
    return malloc(16);
}

static int lookup(const char16_t *name, uint32_t *value) {
    if (kitbag_wcscasecmp(name, L"port") == 0) {
        *value = 8080;
        return 0;
    }
    return -1;
}

int main(void) {
    static char a[] = "a", b[] = "b";

    linkedlist *l = linkedlist_new(0);
    check("linkedlist", l != NULL && linkedlist_add(l, a) == 0 && linkedlist_add(l, b) == 0 &&
                            linkedlist_get(l, 1) == b);

    /* msgno: a failure sets errno and reports one line through the handler
     * (here the application's own; msgno_hdlr_stderr prints it). */
    msgno_hdlr = count_reports;
    errno = 0;
    check("msgno", linkedlist_get(l, 10) == NULL && errno == ERANGE && reports == 1);
    msgno_hdlr = msgno_hdlr_stderr;
    linkedlist_del(l, NULL);

    stack *s = stack_new(0);
    check("stack", s != NULL && stack_push(s, a) == 0 && stack_pop(s) == a);
    stack_del(s, NULL);

    hashmap *h = hashmap_new(16, hash_string, NULL, NULL);
    check("hashmap", h != NULL && hashmap_put(h, a, b) == 0 && hashmap_get(h, "a") == b);
    hashmap_del(h);

    varray *va = varray_new(sizeof(int));
    int *cell = va != NULL ? varray_get(va, 1000) : NULL;
    check("varray", cell != NULL && *cell == 0);
    varray_del(va);

    pool *p = pool_new(4, make_buffer, NULL, free);
    void *obj = p != NULL ? pool_get(p) : NULL;
    check("pool", obj != NULL && pool_release(p, obj) == 0 && pool_unused(p) == 1);
    pool_del(p);

    /* text: UTF-8 to the library's UTF-16 and back, against an L literal. */
    size_t n = 0;
    char16_t *w = utf8_to_wcs_new("caf\xc3\xa9", 5, &n);
    static const char16_t abc[] = L"abc";
    check("text", w != NULL && n == 4 && memcmp(w, L"caf\u00e9", 4 * sizeof *w) == 0 &&
                      wcs_length(abc, abc + 4) == 3);
    free(w);

    check("mbs", mbswidth("kitbag", 6, 100) == 6);

    char dump[256];
    check("hexdump", shexdump("kitbag", 6, 16, dump, dump + sizeof dump) > 0 &&
                         strstr(dump, "6b") != NULL);

    cfg *store = cfg_new();
    static const char16_t props[] = L"app.port = 8080\napp.name = demo\n";
    char16_t name[16];
    int port = 0;
    check("cfg", store != NULL && cfg_load_str(store, props, props + sizeof props / sizeof props[0]) == 0 &&
                     cfg_get_int(store, &port, 0, L"app.port") == 0 && port == 8080 &&
                     cfg_get_str(store, name, 16, NULL, L"app.name") == 0 &&
                     kitbag_wcscasecmp(name, L"demo") == 0);
    cfg_del(store);

    char buf[64];
    char *row[4];
    check("csv", csv_row_parse_str("x,\"y,z\"\n", 8, buf, sizeof buf, row, 4, ',', 0) == 8 &&
                     strcmp(row[0], "x") == 0 && strcmp(row[1], "y,z") == 0);

    domnode *doc = domnode_new(L"catalog", NULL);
    domnode *item = domnode_new(L"item", L"one");
    int placed = doc != NULL && item != NULL && linkedlist_add(doc->children, item) == 0;
    if (!placed) {
        domnode_del(item);
    }
    check("domnode", placed && domnode_search(doc, L"item") == item);
    domnode_del(doc);

    eval *ev = eval_new(lookup);
    static const char16_t expr[] = L"port + 1";
    uint32_t result = 0;
    check("eval", ev != NULL && eval_expression(ev, expr, expr + 8, &result) == 0 &&
                      result == 8081);
    eval_del(ev);

    printf("%s\n", failures == 0 ? "all modules ok" : "some modules FAILED");
    return failures == 0 ? 0 : 1;
}
