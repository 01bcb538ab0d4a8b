/* kitbag xml: an XML document read into the library's tree and written
 * back indented, or the first node of a name. */
#include "tool.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum { OPT_VERBATIM = 256 };

static const char help[] =
    "Usage: kitbag xml [FILE]...\n"
    "   or: kitbag xml --search NAME [FILE]...\n"
    "   or: kitbag xml --verbatim [FILE]...\n"
    "Read the XML document of each FILE in turn and write it back normalised:\n"
    "one node a line, indented four spaces a level, as UTF-8. Text loses the\n"
    "white space at its ends and text of white space only goes; comments\n"
    "inside the document element stay, processing instructions and the\n"
    "document type go.\n"
    "\n"
    "  -s, --search NAME  print only the first node called NAME: the document\n"
    "                     element itself, then, under it, the children before\n"
    "                     the attributes and both before anything deeper. An\n"
    "                     element comes out as a document of its own; an\n"
    "                     attribute, a text (#text) or a comment (#comment) as\n"
    "                     its value on a line\n"
    "      --verbatim     keep the document as written: the document type,\n"
    "                     comments and processing instructions wherever they\n"
    "                     stand, text whole, CDATA sections as such; nothing\n"
    "                     is added inside the document element\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "With no FILE, or '-', read standard input. A FILE that cannot be read,\n"
    "or holds no node NAME, is reported and the next one is read all the\n"
    "same; the exit status is then 1.\n";

/* The search looks below the node it is given, never at the node itself;
 * under a nameless holder the document element is a candidate too. */
static domnode *search(domnode *root, const char16_t *name) {
    domnode *holder = domnode_new(NULL, NULL);
    if (holder == NULL || linkedlist_add(holder->children, root) != 0) {
        domnode_del(holder);
        return NULL;
    }
    domnode *found = domnode_search(holder, name);
    linkedlist_remove_last(holder->children);
    domnode_del(holder);
    return found;
}

/* Tells why the document of the input called name could not be read. */
static int fail_read(const char *name, int err) {
    /* A document that is not well-formed is told in the parser's words,
     * with the line it failed at in front, where a person looks for it. */
    unsigned long line = reports_line();
    if (line > 0) {
        char detail[1024];
        snprintf(detail, sizeof detail, "%s", reports_detail());
        reports_clear();
        return fail_data("xml", err, name, line, "not well-formed XML: %s", detail);
    }
    switch (err) {
    case EILSEQ:
        return fail_data("xml", err, name, 0, "a character the document tree cannot hold");
    case ERANGE: return fail_data("xml", err, name, 0, "elements nested too deep");
    default: return fail_data("xml", err, name, 0, NULL);
    }
}

/* Options of the command that reach the reader and the writer. */
typedef struct xml_search {
    const char *name;      /* the node looked for, as given; null for all */
    const char16_t *wname; /* the same as the tree holds it */
    unsigned opts;         /* DOMNODE_VERBATIM or 0 */
} xml_search;

static int print_node(domnode *node, unsigned opts) {
    if (node->children != NULL) {
        return domnode_write_opts(node, stdout, opts) == 0
                   ? EXIT_OK
                   : fail_data("xml", errno, "standard output", 0, NULL);
    }
    size_t len = 0;
    char *text = NULL;
    if (node->value != NULL) {
        text = wcs_to_utf8_new(node->value, kitbag_wcsnlen(node->value, UINT32_MAX), &len);
        if (text == NULL) {
            return fail_data("xml", errno, NULL, 0, "the value of the node: %s", strerror(errno));
        }
    }
    fwrite(text != NULL ? text : "", 1, len, stdout);
    putchar('\n');
    free(text);
    return EXIT_OK;
}

/* Reads the document of the input f and writes it, or the node the search
 * names. */
static int show(FILE *f, const char *input, void *ctx) {
    const char *name = ((const xml_search *)ctx)->name;
    const char16_t *wname = ((const xml_search *)ctx)->wname;
    const unsigned opts = ((const xml_search *)ctx)->opts;
    domnode *root = domnode_new(NULL, NULL);
    int status = EXIT_OK;
    if (root == NULL) {
        status = fail_data("xml", errno, NULL, 0, NULL);
    } else if (domnode_read_opts(root, f, opts) < 0) {
        status = fail_read(input, errno);
    } else if (wname == NULL) {
        if (domnode_write_opts(root, stdout, opts) != 0) {
            status = fail_data("xml", errno, "standard output", 0, NULL);
        }
    } else {
        domnode *found = search(root, wname);
        if (found != NULL) {
            status = print_node(found, opts);
        } else if (reports_count() > 0) {
            status = fail_data("xml", errno, input, 0, NULL);
        } else {
            status = fail_data("xml", 0, input, 0, "no node '%s'", name);
        }
    }
    domnode_del(root);
    return status;
}

int cmd_xml(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'s', "search", 1},
        {OPT_VERBATIM, "verbatim", 0},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    const char *name = NULL;
    unsigned read_opts = 0;
    int key;
    args_init(&a, "xml", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 's': name = arg; break;
        case OPT_VERBATIM: read_opts |= DOMNODE_VERBATIM; break;
        default: return common_option("xml", key, help);
        }
    }
    char16_t *wname = NULL;
    if (name != NULL) {
        wname = utf8_to_wcs_new(name, strlen(name), NULL);
        if (wname == NULL || wname[0] == 0) {
            int err = errno;
            free(wname);
            if (err == ENOMEM) {
                return fail_data("xml", err, NULL, 0, NULL);
            }
            return usage_error("xml", "NAME must be UTF-8 text, not empty");
        }
    }
    xml_search search = {name, wname, read_opts};
    int status = each_input("xml", &a, show, &search);
    free(wname);
    return finish_output("xml", status);
}
