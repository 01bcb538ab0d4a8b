/* The property store from C: loading, lookups, the walk and output. */
#include <kitbag/kitbag.h>

#include <stdio.h>
#include <string.h>

#include "check.h"

/* Takes one property store through its life: load, look up, walk, write and delete. check_lookups
   fills the store from a settings text and then a query string, and check_walk_and_write expects
   exactly those five properties, so it has to run second on the same store. u16eq compares 16-bit
   strings up to and including the NUL, since the C library has no such call for char16_t. */
static int u16eq(const char16_t *a, const char16_t *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static void check_lookups(cfg *c) {
    static const char16_t text[] = u"# settings\nport = 8080\nhost=example.org\nport.2=0x10\n";
    char16_t value[32];
    int port = 0;
    int16_t s = 0;
    int32_t l = 0;
    /* The array size counts the terminating NUL, so the end pointer lies one unit behind it. */
    CHECK(cfg_load_str(c, text, text + sizeof text / sizeof text[0]) == 0);
    CHECK(cfg_load_cgi_query_string(c, u"q=a+b&n=3") == 0);
    CHECK(cfg_get_int(c, &port, 80, u"port") == 0 && port == 8080);
    CHECK(cfg_get_int(c, &port, 80, u"missing") == 0 && port == 80);
    /* The name is built from the format first, giving port.2, whose value 0x10 is read as
       hexadecimal 16. */
    CHECK(cfg_vget_short(c, &s, 0, u"port.%d", 2) == 0 && s == 16);
    CHECK(cfg_vget_long(c, &l, 0, u"%ls", u"n") == 0 && l == 3);
    CHECK(cfg_get_str(c, value, 32, NULL, u"host") == 0 && u16eq(value, u"example.org"));
    CHECK(cfg_vget_str(c, value, 32, u"none", u"x%d", 1) == 0 && u16eq(value, u"none"));
    /* A name that exists but holds no number, here a+b, gives 0 and not the default 5. */
    CHECK(cfg_get_long(c, &l, 5, u"q") == 0 && l == 0);
}

static void check_walk_and_write(cfg *c) {
    static const char *const expect[] = {"port", "host", "port.2", "q", "n"};
    iter_state it;
    const char16_t *name;
    size_t n = 0;
    char buf[256];
    size_t len;
    FILE *f;
    cfg_iterate(c, &it);
    while ((name = cfg_next(c, &it)) != NULL) {
        char narrow[16];
        size_t i = 0;
        for (; name[i] != 0 && i < sizeof narrow - 1; ++i) {
            narrow[i] = (char)name[i];
        }
        narrow[i] = '\0';
        /* The test of n comes first, so a surplus name fails the check without reading behind
           expect. */
        CHECK(n < 5 && strcmp(narrow, expect[n]) == 0);
        ++n;
    }
    CHECK(n == 5);
    f = tmpfile();
    CHECK(f != NULL);
    if (f == NULL) {
        return;
    }
    CHECK(cfg_write(c, f) == 0);
    rewind(f);
    len = fread(buf, 1, sizeof buf - 1, f);
    buf[len] = '\0';
    /* The comment line and the spaces around the first equals sign come back as loaded; the query
       pairs follow as plain lines. */
    CHECK(strcmp(buf, "# settings\nport = 8080\nhost=example.org\nport.2=0x10\nq=a+b\nn=3\n") == 0);
    fclose(f);
}

int main(void) {
    cfg *c;
    msgno_hdlr = msgno_noop_msg; /* the defaulted lookup reports its missing name */
    c = cfg_new();
    CHECK(c != NULL);
    if (c != NULL) {
        check_lookups(c);
        check_walk_and_write(c);
    }
    cfg_del(c);
    CHECK(cfg_store(NULL, "x") == -1);
    return CHECK_DONE("cfg");
}
