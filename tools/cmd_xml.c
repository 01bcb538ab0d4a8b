/* kitbag xml: an XML document read into the library's tree and written
 * back indented, or the first node of a name. */
#include "tool.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char help[] =
    "Usage: kitbag xml [FILE]\n"
    "   or: kitbag xml --search NAME [FILE]\n"
    "Read an XML document and write it back normalised: one node a line,\n"
    "indented four spaces a level, as UTF-8. Text loses the white space at its\n"
    "ends and text of white space only goes; comments inside the document\n"
    "element stay, processing instructions and the document type go.\n"
    "\n"
    "  -s, --search NAME  print only the first node called NAME: the document\n"
    "                     element itself, then, under it, the children before\n"
    "                     the attributes and both before anything deeper. An\n"
    "                     element comes out as a document of its own; an\n"
    "                     attribute, a text (#text) or a comment (#comment) as\n"
    "                     its value on a line\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "With no FILE, or '-', read standard input.\n";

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

/* The file is opened here rather than by domnode_load so that a file that
 * cannot be opened is told like any other input, by its name. */
static int read_document(domnode *root, const char *path) {
    if (path == NULL || strcmp(path, "-") == 0) {
        return domnode_read(root, stdin) < 0 ? -1 : 0;
    }
    FILE *f = fopen(path, "r");
    if (f == NULL) {
        return -1;
    }
    int n = domnode_read(root, f);
    int err = errno;
    fclose(f);
    errno = err;
    return n < 0 ? -1 : 0;
}

static int print_node(domnode *node) {
    if (node->children != NULL) {
        return domnode_write(node, stdout) == 0 ? EXIT_OK
                                                : fail_data("xml", errno, "standard output");
    }
    if (node->value != NULL) {
        put_utf8(node->value, stdout);
    }
    putchar('\n');
    return EXIT_OK;
}

int cmd_xml(int argc, char **argv) {
    static const tool_opt opts[] = {
        {'s', "search", 1},
        {0, NULL, 0},
    };
    tool_args a;
    const char *arg;
    const char *name = NULL;
    int key;
    args_init(&a, "xml", argc, argv);
    while ((key = args_next(&a, opts, &arg)) != OPT_END) {
        switch (key) {
        case 's': name = arg; break;
        default: return common_option("xml", key, help);
        }
    }
    if (a.operands > 1) {
        return usage_error("xml", "one FILE at most");
    }
    char16_t *wname = NULL;
    if (name != NULL) {
        wname = from_utf8(name);
        if (wname == NULL || wname[0] == 0) {
            int err = errno;
            free(wname);
            if (err == ENOMEM) {
                return fail_data("xml", err, NULL);
            }
            return usage_error("xml", "NAME must be UTF-8 text, not empty");
        }
    }
    const char *path = a.operands == 1 ? a.argv[0] : NULL;
    domnode *root = domnode_new(NULL, NULL);
    int status = EXIT_OK;
    if (root == NULL) {
        status = fail_data("xml", errno, NULL);
    } else if (read_document(root, path) != 0) {
        status = fail_data("xml", errno, "%s", input_name(path));
    } else if (wname == NULL) {
        if (domnode_write(root, stdout) != 0) {
            status = fail_data("xml", errno, "standard output");
        }
    } else {
        domnode *found = search(root, wname);
        if (found != NULL) {
            status = print_node(found);
        } else if (reports_count() > 0) {
            status = fail_data("xml", errno, NULL);
        } else {
            status = fail_data("xml", 0, "%s: no node '%s'", input_name(path), name);
        }
    }
    domnode_del(root);
    free(wname);
    return finish_output("xml", status);
}
