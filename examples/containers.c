/* Containers: count words with a hash map, keep records in a variable
 * array and reuse buffers from an object pool. */
#include <kitbag/kitbag.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct point {
    int x, y;
} point;

static void *new_buffer(void *context) {
    return malloc(*(size_t *)context);
}

int main(void) {
    /* Keys are strings told apart by hash_string; the map frees both keys
     * and counts when it is deleted. */
    hashmap *counts = hashmap_new(64, hash_string, free, free);
    char text[] = "the cat and the hat and the bat";
    if (counts == NULL) {
        return 1;
    }
    for (char *w = strtok(text, " "); w != NULL; w = strtok(NULL, " ")) {
        int *n = hashmap_get(counts, w);
        if (n != NULL) {
            ++*n;
            continue;
        }
        char *key = malloc(strlen(w) + 1);
        n = malloc(sizeof *n);
        if (key == NULL || n == NULL) {
            free(key);
            free(n);
            hashmap_del(counts);
            return 1;
        }
        strcpy(key, w);
        *n = 1;
        if (hashmap_put(counts, key, n) != 0) { /* reported; the map took nothing */
            free(key);
            free(n);
        }
    }
    printf("%u distinct words; \"the\" %d times, \"and\" %d times\n", hashmap_size(counts),
           *(int *)hashmap_get(counts, "the"), *(int *)hashmap_get(counts, "and"));
    hashmap_del(counts);

    /* A variable array hands out zero-filled elements by index; they never
     * move, since the array grows by adding bins. */
    varray *points = varray_new(sizeof(point));
    if (points == NULL) {
        return 1;
    }
    for (uint32_t i = 0; i < 100; ++i) {
        point *p = varray_get(points, i);
        if (p == NULL) {
            varray_del(points);
            return 1;
        }
        p->x = (int)i;
        p->y = (int)(i * i);
    }
    point *p = varray_get(points, 42);
    printf("point 42 is (%d, %d)\n", p->x, p->y);
    varray_del(points);

    /* A pool makes objects on demand and hands back released ones. */
    size_t size = 256;
    pool *buffers = pool_new(4, new_buffer, &size, free);
    if (buffers == NULL) {
        return 1;
    }
    void *a = pool_get(buffers);
    void *b = pool_get(buffers);
    pool_release(buffers, a);
    void *c = pool_get(buffers); /* a again: the lowest free one */
    printf("pool made %u buffers, reused the first: %s\n", pool_size(buffers),
           c == a ? "yes" : "no");
    (void)b;
    pool_del(buffers); /* frees every buffer it made */
    return 0;
}
