/* The hash map, the variable array and the object pool from C. */
#include <kitbag/kitbag.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

/* Drives the hash map, the variable array and the pool through their C calls; each check function
   builds, fills, walks and deletes containers of its own. A walk first prepares an iter_state with
   the container's iterate call, and the next calls then advance it until they return NULL. A
   failed CHECK only adds to a counter, so main still runs all four functions and turns the count
   into the exit status. */
static void check_hashmap(void) {
    iter_state it;
    char k1[] = "one", k2[] = "two";
    int d1 = 1, d2 = 2;
    unsigned n = 0;
    hashmap *h = hashmap_new(16, hash_string, NULL, NULL);
    CHECK(h != NULL);
    /* The hash is a polynomial in 31: 97 * 961 + 98 * 31 + 99 = 96354. By the same rule "Aa" and
       "BB" both give 2112. */
    CHECK(hash_string("abc") == 96354u);
    CHECK(hashmap_put(h, k1, &d1) == 0 && hashmap_put(h, k2, &d2) == 0);
    CHECK(hashmap_get(h, "one") == &d1 && hashmap_size(h) == 2);
    hashmap_iterate(h, &it);
    while (hashmap_next(h, &it) != NULL) {
        ++n;
    }
    CHECK(n == 2);
    CHECK(hashmap_remove(h, "two") == &d2 && hashmap_size(h) == 1);
    /* hash_string handed over from a program: "Aa" and "BB" share a hash
     * and are still two keys. */
    CHECK(hashmap_put(h, "Aa", &d1) == 0 && hashmap_put(h, "BB", &d2) == 0);
    CHECK(hashmap_size(h) == 3 && hashmap_get(h, "Aa") == &d1 && hashmap_get(h, "BB") == &d2);
    hashmap_del(h);
    /* A comparison of the program's own, given through a cast. */
    h = hashmap_new_cmp(16, hash_string, (compar_fn)strcmp, NULL, NULL);
    CHECK(h != NULL && hashmap_put(h, "Aa", &d1) == 0 && hashmap_put(h, "BB", &d2) == 0);
    CHECK(hashmap_size(h) == 2 && hashmap_get(h, "Aa") == &d1);
    hashmap_del(h);
    /* Without a hash function the pointer is the key. */
    h = hashmap_new(8, NULL, NULL, NULL);
    CHECK(h != NULL && hashmap_put(h, &d1, &d2) == 0 && hashmap_get(h, &d1) == &d2);
    hashmap_del(h);
}

/* A growing map of strdup'ed keys, freed through a disposal that counts
 * into the context. */
static void count_free(void *p, void *ctx) {
    ++*(unsigned *)ctx;
    free(p);
}

/* The map frees its keys through count_free, so each key needs a heap block of its own; the extra
   byte holds the NUL. */
static char *dup_text(const char *s) {
    char *p = malloc(strlen(s) + 1);
    CHECK(p != NULL);
    return strcpy(p, s);
}

static void check_growing_hashmap(void) {
    hashmap_options o;
    iter_state it;
    char key[16];
    unsigned freed = 0, i, left = 0;
    int d = 1;
    hashmap *h;
    void *data;
    memset(&o, 0, sizeof o);
    o.flags = HASHMAP_GROW | HASHMAP_STRING_KEYS;
    /* Only the keys get a disposal: every value is the address of the local d, which must not be
       freed. */
    o.key_dispose = count_free;
    o.ctx = &freed;
    h = hashmap_new_opts(&o);
    CHECK(h != NULL);
    for (i = 0; i < 20000; ++i) {
        snprintf(key, sizeof key, "k%u", i);
        CHECK(hashmap_put(h, dup_text(key), &d) == 0);
    }
    CHECK(hashmap_size(h) == 20000 && hashmap_get(h, "k19999") == &d && freed == 0);
    /* Drop the keys that end in 0 during a walk. */
    hashmap_iterate(h, &it);
    for (char *k; (k = hashmap_next_entry(h, &it, &data)) != NULL;) {
        CHECK(data == &d);
        /* The last character is read before the removal, because removing the entry frees the key
           that k points to. */
        if (k[strlen(k) - 1] == '0') {
            CHECK(hashmap_remove_current(h, &it) == &d);
        } else {
            ++left;
        }
    }
    /* Of k0 to k19999 every tenth ends in 0, so 2000 keys are freed here; the clear below frees
       the other 18000. */
    CHECK(freed == 2000 && left == 18000 && hashmap_size(h) == 18000);
    CHECK(hashmap_get(h, "k10") == NULL && hashmap_get(h, "k11") == &d);
    hashmap_clear(h);
    CHECK(freed == 20000 && hashmap_is_empty(h));
    hashmap_del(h);
}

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
    /* Only index 40 was touched, yet the walk yields 32 elements: it visits whatever has been
       allocated, written or not. */
    CHECK(n == 32);
    varray_release(va, 0);
    /* The 5 stored earlier is gone: after the release the element is made anew and reads as zero. */
    CHECK(*(int *)varray_get(va, 40) == 0);
    varray_del(va);
}

static int made = 0;

static void *make_int(void *context) {
    ++*(int *)context;
    return malloc(sizeof(int));
}

static void check_pool(void) {
    iter_state it;
    pool *p = pool_new(2, make_int, &made, free);
    void *a, *b;
    CHECK(p != NULL);
    a = pool_get(p);
    b = pool_get(p);
    CHECK(a != NULL && b != NULL && a != b && made == 2);
    errno = 0;
    CHECK(pool_get(p) == NULL && errno == ERANGE);
    CHECK(pool_release(p, a) == 0 && pool_unused(p) == 1);
    /* The released object is handed out again, so make_int is not called a third time. */
    CHECK(pool_get(p) == a && made == 2);
    pool_iterate(p, &it);
    CHECK(pool_next(p, &it) == a && pool_next(p, &it) == b && pool_next(p, &it) == NULL);
    pool_del(p);
}

int main(void) {
    check_hashmap();
    check_growing_hashmap();
    check_varray();
    check_pool();
    return CHECK_DONE("containers");
}
