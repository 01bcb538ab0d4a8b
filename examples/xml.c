/* XML: read a document into a tree, walk it, look nodes up, change it and
 * write it back. Usage: xml [FILE] */
#include <kitbag/kitbag.h>

#include <stdio.h>

int main(int argc, char **argv) {
    /* The node read into receives the document element. */
    domnode *doc = domnode_new(NULL, NULL);
    if (doc == NULL) {
        return 1;
    }
    int rc;
    if (argc > 1) {
        rc = domnode_load(doc, argv[1]);
    } else {
        FILE *f = tmpfile();
        if (f == NULL) {
            domnode_del(doc);
            return 1;
        }
        fputs("<catalog><book id=\"b1\"><title>Kitbag</title></book></catalog>", f);
        rewind(f);
        rc = domnode_read(doc, f) < 0 ? -1 : 0;
        fclose(f);
    }
    if (rc != 0) { /* the report gave expat's message and the line */
        domnode_del(doc);
        return 1;
    }

    /* Children and attributes are linked lists of nodes. */
    iter_state it;
    domnode *child;
    int books = 0;
    linkedlist_iterate(doc->children, &it);
    while ((child = linkedlist_next(doc->children, &it)) != NULL) {
        if (child->attrs != NULL && domnode_attrs_get(child->attrs, u"id") != NULL) {
            ++books;
        }
    }
    printf("%d elements with an id under the document element\n", books);

    /* The first node of a name anywhere below: here the first title's text. */
    domnode *title = domnode_search(doc, u"title");
    domnode *text = title != NULL ? domnode_search(title, u"#text") : NULL;
    if (text != NULL) {
        printf("first title: ");
        _fputws(text->value, stdout); /* 16-bit units below 256 as bytes */
        printf("\n");
    }

    /* Build a node: an element with an attribute and a text child. */
    domnode *note = domnode_new(u"note", NULL);
    domnode *lang = domnode_new(u"lang", u"en");
    domnode *body = domnode_new(u"#text", u"Written by the example");
    if (note == NULL || lang == NULL || body == NULL ||
        domnode_attrs_put(note->attrs, lang) != 0) {
        domnode_del(note);
        domnode_del(lang);
        domnode_del(body);
        domnode_del(doc);
        return 1;
    }
    if (linkedlist_add(note->children, body) != 0) { /* the list owns body from here */
        domnode_del(body);
    }
    if (linkedlist_add(doc->children, note) != 0) {
        domnode_del(note);
    }

    rc = domnode_write(doc, stdout);           /* indented, UTF-8 */
    domnode_del(doc);                          /* the whole tree */
    return rc != 0;
}
