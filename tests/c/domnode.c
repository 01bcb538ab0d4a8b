/* The document tree from C: build, write, read back, search. */
#include <kitbag/kitbag.h>

#include <stdio.h>
#include <string.h>

#include "check.h"

/* Builds a small document, writes it to a temporary file, compares the bytes, then reads the same
   file into a second tree and searches that. The strings are 16-bit in memory and UTF-8 in the
   file, so the accented letters test the conversion both ways. same compares two such strings, NUL
   included. */
static int same(const char16_t *a, const char16_t *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static void check_round_trip(void) {
    /* Children are indented by four spaces, the ampersand is escaped and a childless element
       closes itself. */
    static const char expected[] = "<?xml version=\"1.0\"?>\n\n\n"
                                   "<doc lang=\"fr\">\n"
                                   "    caf\xc3\xa9 &amp; cr\xc3\xa8me\n"
                                   "    <item/>\n"
                                   "    <!--n-->\n"
                                   "</doc>\n";
    char buf[256];
    size_t n;
    domnode *doc = domnode_new(u"doc", NULL);
    /* Has neither name nor value until domnode_read fills it in. */
    domnode *back = domnode_new(NULL, NULL);
    domnode *found;
    FILE *f = tmpfile();
    CHECK(doc != NULL && back != NULL && f != NULL);
    CHECK(domnode_attrs_put(doc->attrs, domnode_new(u"lang", u"fr")) == 0);
    CHECK(linkedlist_add(doc->children, domnode_new(u"#text", u"caf\u00e9 & cr\u00e8me")) == 0);
    CHECK(linkedlist_add(doc->children, domnode_new(u"item", NULL)) == 0);
    CHECK(linkedlist_add(doc->children, domnode_new(u"#comment", u"n")) == 0);
    CHECK(domnode_write(doc, f) == 0);

    rewind(f);
    n = fread(buf, 1, sizeof buf, f);
    /* The array size less one leaves out the NUL, which is not written. buf has no NUL either,
       hence memcmp, run only once the lengths agree. */
    CHECK(n == sizeof expected - 1 && memcmp(buf, expected, n) == 0);

    rewind(f);
    CHECK(domnode_read(back, f) == (int)(sizeof expected - 1));
    CHECK(same(back->name, u"doc") && back->value == NULL);
    CHECK(same(domnode_attrs_get(back->attrs, u"lang")->value, u"fr"));
    found = domnode_search(back, u"#text");
    /* The line breaks and indentation the writer put around the text are not part of the value
       read back. */
    CHECK(found != NULL && same(found->value, u"caf\u00e9 & cr\u00e8me"));
    CHECK(domnode_search(back, u"item") == linkedlist_get(back->children, 1));
    /* Nor does the white space between the children become nodes of its own. */
    CHECK(linkedlist_size(back->children) == 3);

    /* domnode_del is a dispose_fn. */
    {
        linkedlist *l = linkedlist_new(0);
        CHECK(l != NULL && linkedlist_add(l, doc) == 0);
        /* This disposes of doc through the list, so doc must not be deleted again below. */
        linkedlist_del(l, domnode_del);
    }
    domnode_del(back);
    fclose(f);
}

int main(void) {
    check_round_trip();
    return CHECK_DONE("domnode");
}
