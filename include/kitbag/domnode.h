/* kitbag domnode: a document tree of named nodes with attributes, read from
 * XML through expat and written back as indented XML.
 *
 * One record serves every kind of node:
 *
 *   kind        name            value              lists
 *   element     element name    null as read       children and attrs
 *   attribute   attribute name  attribute value    none as read
 *   text        "#text"         the text           none
 *   comment     "#comment"      the comment text   none
 *
 * A verbatim read (DOMNODE_VERBATIM) also makes these, and the writer
 * takes them from any tree:
 *
 *   CDATA section           "#cdata-section"          its text          none
 *   processing instruction  "#processing-instruction" the target, then
 *                           a space and the data when there is any:
 *                           "xml-stylesheet href='s.css'"             none
 *   document type           "#doctype"                what stands between
 *                           "<!DOCTYPE " and the final '>': the name,
 *                           the identifiers, the internal subset in
 *                           brackets: "html SYSTEM \"x.dtd\" [ ... ]"   none
 *   entity reference        "#entity-reference"       the entity's name none
 *   document                "#document"               null              children
 *
 * A document node holds the whole document in its children: the document
 * type, comments and processing instructions before the document element,
 * the element, then the comments and processing instructions after it.
 * Only the node given to domnode_write may be one; a document type stands
 * only in a document node, before its element.
 *
 * A node owns its two strings, its two lists and every node in them;
 * domnode_del releases the whole subtree. A node is in at most one list.
 * Walk children and attrs with the linked list calls (kitbag/linkedlist.h).
 * Names compare unit by unit: case matters.
 *
 * Strings are UTF-16 in char16_t units: a character above U+FFFF is a
 * surrogate pair, as the reader makes it and the writer expects it. Trees
 * may be of any depth: no call recurses once per level. */
#ifndef KITBAG_DOMNODE_H
#define KITBAG_DOMNODE_H

#include <stdio.h>

#include <kitbag/linkedlist.h>
#include <kitbag/types.h>

KB_BEGIN_DECLS

/* Options of the *_opts calls; 0 reads and writes as domnode_read and
 * domnode_write do. */
enum {
    /* Keep the document as written: see domnode_read_opts and
     * domnode_write_opts. */
    DOMNODE_VERBATIM = 1
};

typedef struct domnode {
    char16_t *name;       /* owned; null in a nameless node */
    char16_t *value;      /* owned; null in an element as read */
    linkedlist *children; /* owned; child nodes in document order; may be null */
    linkedlist *attrs;    /* owned; attribute nodes in document order; may be null */
} domnode;

/* A node's lists. Every element node the library makes, whatever makes it
 * (domnode_new, domnode_read, the C++ layer), comes with two lists made by
 * linkedlist_init inside the node's own allocation; the attribute, text and
 * comment nodes that domnode_read makes have none (both fields null). So,
 * for any node:
 *   - linkedlist_clear(l, domnode_del) empties a list, and so does
 *     linkedlist_del(l, domnode_del): the list stays in the node, empty and
 *     usable, and nothing else is freed;
 *   - the node owns whatever list a field holds and domnode_del releases
 *     it. You may store a list of your own making (linkedlist_new) in a
 *     field, or null after emptying the one there; a list you stored is an
 *     ordinary list, which linkedlist_del frees (store another or null in
 *     the field after that).
 * domnode_read fills the node's own lists and keeps them where they are. */

/* A new node with copies of name and value (each may be null) and two empty
 * lists. Null on failure: errno from the allocator, with a report; nothing
 * is left behind. The caller releases the node with domnode_del. */
KB_API domnode *domnode_new(const char16_t *name, const char16_t *value);

/* Releases node (a domnode *; null does nothing) with its strings, its
 * lists and every node under it, at any depth; it needs no memory and
 * cannot fail. Fits where a dispose_fn is asked for. */
KB_API void domnode_del(void *node);

/* Puts attr into the attribute list attrs. An attribute of the same name is
 * replaced in place (released with domnode_del), so the order is kept;
 * otherwise attr is appended. On success the list owns attr. -1 with EINVAL
 * for a null attrs or attr or an attr without a value (list unchanged), or
 * with the list's errno when it cannot take attr; attr is then still the
 * caller's (a replaced attribute has been released already). */
KB_API int domnode_attrs_put(linkedlist *attrs, domnode *attr);

/* The first attribute in atts named name, still owned by the list; null when
 * there is none (no report, errno untouched). Null with EINVAL for a null
 * atts or a null or empty name. */
KB_API domnode *domnode_attrs_get(linkedlist *atts, const char16_t *name);

/* Unlinks the first attribute in atts named name and returns it; the caller
 * then owns it (domnode_del). Null when there is none (no report), or with
 * EINVAL as for domnode_attrs_get. */
KB_API domnode *domnode_attrs_remove(linkedlist *atts, const char16_t *name);

/* The first node named name under node (node itself is not compared): its
 * children, then its attributes, then each child's subtree in turn. The
 * result stays owned by the tree. Null when there is none (no report,
 * errno untouched); null with EINVAL for a null node or name, and null with
 * ENOMEM and a report when a walk deeper than a few dozen levels cannot get
 * the memory it needs (so a null with a report is never "not found"). */
KB_API domnode *domnode_search(domnode *node, const char16_t *name);

/* Reads an XML document (UTF-8, or the encoding it declares) from stream and
 * gives node the document element: node's name, children and attributes are
 * replaced (the old ones released), and its value becomes null. The
 * children and attributes go into node's own lists, which stay where they
 * are (a null list field gets a list from linkedlist_new). Each stretch
 * of text between two tags or comments (references and CDATA sections
 * included) becomes one "#text" node without the white space at its ends;
 * text of white space only leaves no node. Comments inside the document
 * element become "#comment" nodes, trimmed the same way (an empty one leaves
 * none). Comments before or after the document element, processing
 * instructions and the document type declaration are not kept: node receives
 * the document element even when comments precede it. A character above
 * U+FFFF becomes its surrogate pair. At most 499 elements may be open at
 * once. White space and processing instructions outside the document
 * element cost no memory, however much of them there is.
 *
 * Besides expat's own encodings (UTF-8, UTF-16, ISO-8859-1, US-ASCII), a
 * declared encoding is read through iconv when it keeps the ASCII bytes of
 * markup and its sequences have lengths of at most 4 bytes fixed by their
 * first byte: windows-125x, KOI8-R, ISO-8859-2 to -16, Shift_JIS, EUC-JP,
 * EUC-KR, GBK, Big5 and the like. A byte or sequence the encoding leaves
 * undefined, or one that stands for a character above U+FFFF, fails the read
 * as a token that is not well-formed. An encoding iconv does not know fails
 * with EIO, "unknown encoding"; so does one it knows that cannot be read
 * this way (UTF-7, ISO-2022-KR, GB18030, EBCDIC), after a line that says
 * why. ISO-2022-JP reads while its text is ASCII; its escape byte is left
 * undefined, so a document that shifts fails as not well-formed.
 *
 * Returns the number of bytes read. -1 on failure, with reports: EINVAL for
 * a null argument (node unchanged); ERANGE for nesting deeper than 499; EIO
 * for a document that is not
 * well-formed (the report gives expat's text and line) or a stream error;
 * EOVERFLOW past INT_MAX bytes; ENOMEM. After a failure node keeps its old
 * content when the document element was not reached, and otherwise holds the
 * part of the document element that was read. */
KB_API int domnode_read(domnode *node, FILE *stream);

/* domnode_read from the file at path. 0, or -1: EINVAL for a null argument,
 * the errno of fopen, or the failure of domnode_read. */
KB_API int domnode_load(domnode *node, const char *path);

/* domnode_read with options: 0 is domnode_read itself. With
 * DOMNODE_VERBATIM the tree keeps what the document says as it says it:
 * node becomes a "#document" node (value null) whose children are the
 * document type, the comments and the processing instructions before the
 * document element, the element, and those after it, in document order.
 * Text is kept whole: white space only or not, nothing trimmed (expat
 * still makes each line end a line feed and expands references). A CDATA
 * section becomes a "#cdata-section" node (an empty one too), apart from
 * the text around it; a comment keeps its white space, and an empty one
 * is a node with an empty value; processing instructions become
 * "#processing-instruction" nodes wherever they stand. A reference to an
 * entity that is not read (an external one, or one that the unread
 * external subset may declare) becomes an "#entity-reference" node, where
 * the default read drops it. An element keeps the attributes the document
 * writes, not those its document type adds (the declaration is kept, so
 * they still apply). The document type is kept as written but for the
 * white space between its parts outside the internal subset (one space
 * each). White space outside the document
 * element and the XML declaration are not kept. Failures are those of
 * domnode_read, and EINVAL for an unknown option; node keeps its old
 * content when the document element was not reached, and otherwise holds
 * the document as far as it was read. */
KB_API int domnode_read_opts(domnode *node, FILE *stream, unsigned opts);

/* domnode_load with options, as domnode_read_opts takes them. */
KB_API int domnode_load_opts(domnode *node, const char *path, unsigned opts);

/* A document read in arena mode: its whole tree (nodes, lists, their nodes
 * and strings) lives in memory the document owns, taken from the heap in a
 * few large chunks, and goes back at once with domnode_doc_del. Such a read
 * is faster and smaller than domnode_read, and the tree is the one
 * domnode_read makes (without options) but for the rules below, which hold
 * for every node of the document:
 *   - its strings are the document's: never free or write into a name or a
 *     value (each name is kept once, shared by every node of that name);
 *     replace one with domnode_set_name or domnode_set_value;
 *   - the attribute, text and comment nodes have no children, as read by
 *     domnode_read, but an attribute list that takes nothing (ERANGE)
 *     instead of none; the lists of every node take their nodes from the
 *     document;
 *   - domnode_del of a node of the document does nothing, so a node taken
 *     out of the tree with the list calls (linkedlist_remove, ...) stays the
 *     document's and lives until the document is released (domnode_in_doc
 *     tells); domnode_attrs_remove hands out a copy of your own;
 *   - nodes of your own (domnode_new) may be added to the tree; they are
 *     released with the document, as nodes of a tree from domnode_read are.
 */
typedef struct domnode_doc domnode_doc;

/* Reads an XML document from stream as domnode_read does, into a new
 * document. Returns it (release with domnode_doc_del), or null with the
 * reports and errno of domnode_read (EINVAL for a null stream); nothing of
 * a failed read is kept. */
KB_API domnode_doc *domnode_doc_read(FILE *stream);

/* domnode_doc_read from the file at path. Null on failure: EINVAL for a
 * null path, the errno of fopen, or the failure of the read. */
KB_API domnode_doc *domnode_doc_load(const char *path);

/* The document element of doc, owned by doc; null with EINVAL (reported)
 * for a null doc. */
KB_API domnode *domnode_doc_root(const domnode_doc *doc);

/* Releases doc, its whole tree and the nodes of your own in it; does
 * nothing for a null doc. Needs no memory and cannot fail. */
KB_API void domnode_doc_del(domnode_doc *doc);

/* 1 when node is a node of a document read in arena mode, 0 otherwise (a
 * null node included). */
KB_API int domnode_in_doc(const domnode *node);

/* Replace the name, or the value, of node with a copy of s (null: none),
 * made as node's strings are made: from the heap, the old string freed, or
 * for a node of a document read in arena mode, from the document, the old
 * string left to it. The way to change a string of any node. 0, or -1 with
 * errno (reported): EINVAL for a null node (": this=NULL"); ENOMEM, node
 * unchanged. */
KB_API int domnode_set_name(domnode *node, const char16_t *s);
KB_API int domnode_set_value(domnode *node, const char16_t *s);

/* Writes node as the document element of an XML document (or, when node is
 * a "#document" node, that document: see domnode_write_opts) to stream: the
 * declaration, then one node per line, indented four spaces a level, and a
 * final line feed; then flushes stream. Everything is written as UTF-8 (a
 * surrogate pair as the four bytes of its character); in texts &, < and >
 * (and a carriage return) become references, in attribute values also "
 * and tab, line feed and carriage return; names and comments are written
 * unchanged, but a comment that ends in '-' gets a space before its end.
 * An element's value is not written.
 *
 * The output is well-formed XML, or the call fails before it writes any
 * byte of the node that cannot be written (what came before stays in the
 * stream, with no closing tags). Every failure is -1 with a report:
 *   EINVAL  a null argument (nothing written); node is a "#text" or
 *           "#comment" node, not an element (nothing written); an element
 *           or attribute name that is not an XML name (empty, a character
 *           that no name may hold such as a space, '<' or '=', a first
 *           character that may not begin one such as a digit, '-' or '.',
 *           or one above U+FFFF, which XML readers refuse in names); two
 *           attributes of one name; an element or attribute without a name,
 *           or a text, comment or attribute without a value; a text or
 *           comment that holds children or attributes (only its value
 *           could be written: they would be lost).
 *   EILSEQ  a character that XML cannot hold: an unpaired surrogate,
 *           U+FFFE, U+FFFF or a control character other than tab, line feed
 *           and carriage return; "--" in a comment (it would end the comment
 *           and let the rest read as markup).
 *   ENOMEM  a tree deeper than a few dozen levels whose walk cannot get
 *           memory, a non-ASCII name that cannot be checked, or an element
 *           of many attributes whose names cannot be compared.
 *   errno of the stream  a write or the final flush failed (a full disk
 *           shows at the flush).
 * 0 when every write and the flush succeeded; errno is then as it was.
 *
 * domnode_read gives the tree back as it was when every text is free of white
 * space at its ends, no two texts stand side by side (they would be read as
 * one) and no comment holds a carriage return (XML makes it a line feed). */
KB_API int domnode_write(domnode *node, FILE *stream);

/* domnode_write into the file at path (created or truncated). 0, or -1:
 * EINVAL for a null argument, the errno of fopen, a failure of domnode_write
 * (the file then holds what was written before it), or the errno of closing
 * the file. */
KB_API int domnode_store(domnode *node, const char *path);

/* domnode_write with options: 0 is domnode_write itself. With
 * DOMNODE_VERBATIM nothing is added inside the document element: the
 * declaration, then each node of the document's top level on a line of its
 * own, and inside the element every node exactly as the tree holds it, so
 * that a tree that domnode_read_opts read with DOMNODE_VERBATIM is written
 * back as the same document. Both modes take the kinds of a verbatim read
 * from any tree, and node may be a "#document" node: its children are
 * written at the top level, where one element must stand, with at most
 * one document type before it and only comments and processing
 * instructions besides. Written unchanged: a CDATA section between
 * "<![CDATA[" and "]]>", a processing instruction between "<?" and "?>", a
 * document type between "<!DOCTYPE " and ">", an entity reference between
 * '&' and ';'. Failures are those of domnode_write, and:
 *   EINVAL  an unknown option; a document node that is not the node
 *           written, a document type anywhere but there, a text, CDATA
 *           section or entity reference at the top level, a document
 *           without exactly one element or with attributes; a
 *           processing instruction whose
 *           target is not an XML name or is "xml" in any case; a document
 *           type that does not read as one declaration ending at its '>';
 *           an entity reference whose name is not an XML name, or that
 *           is not well-formed where it stands: to an entity other than
 *           amp, lt, gt, quot and apos, it needs a document type that
 *           declares it or has an external subset.
 *   EILSEQ  "]]>" in a CDATA section, "?>" in a processing instruction.
 *   ENOMEM  also a document type or entity reference that cannot be
 *           checked.
 * Read back with DOMNODE_VERBATIM, the tree is the same when no two texts
 * stand side by side, no text is empty, no entity reference names an
 * entity the document type declares in full (it reads as its text), and
 * no comment, CDATA section or processing instruction holds a carriage
 * return or ends a comment in '-' (written with a space after it). */
KB_API int domnode_write_opts(domnode *node, FILE *stream, unsigned opts);

/* domnode_store with options, as domnode_write_opts takes them. */
KB_API int domnode_store_opts(domnode *node, const char *path, unsigned opts);

KB_END_DECLS

#endif /* KITBAG_DOMNODE_H */
