// Documents kept as written: the verbatim read, the verbatim write, the
// kinds they add to the tree, and the round trip of both.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include <expat.h>
#include <gtest/gtest.h>

#include <kitbag/domnode.h>

#include "chars.h"
#include "support/capture.h"
#include "support/posix.h"
#include "test_domnode_support.h"

namespace {

using kbtest::line;
using kbtest::dom::add;
using kbtest::dom::attr;
using kbtest::dom::elem;
using kbtest::dom::items;
using kbtest::dom::leaf;
using kbtest::dom::open_sink;
using kbtest::dom::open_source;
using kbtest::dom::show;
using kbtest::dom::u16;

const std::string kDecl = "<?xml version=\"1.0\"?>";

// The internal subset of a document type, kept as its raw text.
const std::string kSubset = "  <!ENTITY e \"E&#38;#38;\">\n"
                            "  <!-- in the subset -->\n"
                            "  <?sub data?>\n"
                            "  <!ATTLIST r d CDATA \"dflt\">\n";
// Everything a verbatim read keeps, in one document: before its element,
// inside it (where the white space stays), after it.
const std::string kBefore = "<!-- before -->\n<?style href=\"s.css\"?>\n";
const std::string kElement = "<r a=\"1\">\n"
                             "  <p>  two  <b>words</b> <![CDATA[ <raw> & ]]><![CDATA[]]>%s</p>\n"
                             "  <!---->\n"
                             "  <?t?>\n"
                             "</r>\n";
const std::string kAfter = "<!-- after -->\n";

std::string element(const char *p_end) { return kbtest::sfmt(kElement.c_str(), p_end); }

const std::string kFull = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE  r  PUBLIC \"-//x//y\" 'r.dtd' [\n" +
                          kSubset + "]>\n" + kBefore + element("&e;") + kAfter;

const std::string kFullTree =
    "\"#document\"=~{"
    "\"#doctype\"=\"r PUBLIC \\u0022-//x//y\\u0022 \\u0022r.dtd\\u0022 [\\u000A"
    "  <!ENTITY e \\u0022E&#38;#38;\\u0022>\\u000A"
    "  <!-- in the subset -->\\u000A"
    "  <?sub data?>\\u000A"
    "  <!ATTLIST r d CDATA \\u0022dflt\\u0022>\\u000A]\" "
    "\"#comment\"=\" before \" "
    "\"#processing-instruction\"=\"style href=\\u0022s.css\\u0022\" "
    "\"r\"=~[\"a\"=\"1\" ]{"
    "\"#text\"=\"\\u000A  \" "
    "\"p\"=~{\"#text\"=\"  two  \" \"b\"=~{\"#text\"=\"words\" } \"#text\"=\" \" "
    "\"#cdata-section\"=\" <raw> & \" \"#cdata-section\"=\"\" \"#text\"=\"E&\" } "
    "\"#text\"=\"\\u000A  \" \"#comment\"=\"\" \"#text\"=\"\\u000A  \" "
    "\"#processing-instruction\"=\"t\" \"#text\"=\"\\u000A\" } "
    "\"#comment\"=\" after \" }";

// The same document as the verbatim write gives it: the declaration and
// the white space outside the document element are its own, the spacing
// in the document type between its parts is one space, the entity is
// expanded.
const std::string kFullWritten = kDecl + "\n<!DOCTYPE r PUBLIC \"-//x//y\" \"r.dtd\" [\n" + kSubset +
                                 "]>\n" + kBefore + element("E&amp;") + kAfter;

class DomVerbatim : public kbtest::dom::ReadInto {
protected:
    void SetUp() override {
        ReadInto::SetUp();
        node_ = domnode_new(u"old", nullptr);
    }
    int read(const std::string &doc, unsigned opts = DOMNODE_VERBATIM) {
        FILE *f = open_source(doc);
        const int r = domnode_read_opts(node_, f, opts);
        const int err = errno;
        fclose(f);
        errno = err;
        return r;
    }
    std::string write(domnode *n, int *rc = nullptr, unsigned opts = DOMNODE_VERBATIM) {
        kbtest::MemoryOut sink;
        const int r = domnode_write_opts(n, sink.stream(), opts);
        std::string out = sink.take();
        if (rc != nullptr) {
            *rc = r;
        }
        return out;
    }
    // A document node holding a document element r, the node returned.
    static domnode *document(domnode **root = nullptr) {
        domnode *d = domnode_new(u"#document", nullptr);
        domnode *r = add(d, elem(u"r"));
        if (root != nullptr) {
            *root = r;
        }
        return d;
    }
    // The write of n fails with err and the report why, then the lines the
    // failure adds; what was written before stays, and is `before`.
    void expect_refused(domnode *n, int err, const std::string &why, const std::string &before) {
        clear_lines();
        errno = 0;
        int rc = 0;
        const std::string out = write(n, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, err);
        EXPECT_EQ(lines(), (std::vector<std::string>{why, line(EIO), ""}));
        EXPECT_EQ(out, before);
    }
};

TEST_F(DomVerbatim, ReadKeepsTheDocument) {
    EXPECT_EQ(read(kFull), static_cast<int>(kFull.size()));
    EXPECT_EQ(show(node_), kFullTree);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(linkedlist_is_empty(node_->attrs));
    EXPECT_EQ(write(node_), kFullWritten);

    // The default read of the same document is what it always was.
    EXPECT_EQ(read(kFull, 0), static_cast<int>(kFull.size()));
    EXPECT_EQ(show(node_), "\"r\"=~[\"a\"=\"1\" \"d\"=\"dflt\" ]{\"p\"=~{\"#text\"=\"two\" \"b\"=~{\"#text\"=\"words\" } "
                           "\"#text\"=\"<raw> & E&\" } }");
}

// Read and written verbatim, a document comes back byte for byte but for
// its declaration, the white space outside its element (each node of the
// top level on a line of its own) and the quotes of attribute values.
TEST_F(DomVerbatim, RoundTripIsExact) {
    const struct {
        const char *in;
        const char *out; // after the declaration
    } cases[] = {
        {"<a/>", "\n<a/>\n"},
        {"<a>\n\t<b x='1' y=\"&quot;&lt;\">t</b>\n\n</a>", "\n<a>\n\t<b x=\"1\" y=\"&quot;&lt;\">t</b>\n\n</a>\n"},
        {"<a>mixed <b>bold</b>, <i>it</i>.</a>", "\n<a>mixed <b>bold</b>, <i>it</i>.</a>\n"},
        {"<a>  </a>", "\n<a>  </a>\n"},
        {"<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>", "\n<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>\n"},
        {"<?pi?><!--x--><a/>  <?pi after?>", "\n<?pi?>\n<!--x-->\n<a/>\n<?pi after?>\n"},
        {"<!DOCTYPE a><a/>", "\n<!DOCTYPE a>\n<a/>\n"},
        // The system literal keeps the quote that can hold it.
        {"<!DOCTYPE a SYSTEM 'it\"s.dtd'><a/>", "\n<!DOCTYPE a SYSTEM 'it\"s.dtd'>\n<a/>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        const std::string in = c.in;
        ASSERT_EQ(read(in), static_cast<int>(in.size()));
        EXPECT_EQ(write(node_), kDecl + c.out);
    }
    EXPECT_TRUE(lines().empty());
}

// The indented write takes the new kinds too: each on a line of its own.
TEST_F(DomVerbatim, IndentedWriteOfADocument) {
    domnode *r = nullptr;
    domnode *d = document(&r);
    linkedlist_insert(d->children, 0, leaf(u"#doctype", u"r"));
    linkedlist_insert(d->children, 1, leaf(u"#processing-instruction", u"pi x"));
    add(r, leaf(u"#cdata-section", u"a<b"));
    add(r, leaf(u"#text", u"t"));
    add(d, leaf(u"#comment", u"end"));
    EXPECT_EQ(write(d, nullptr, 0),
              kDecl + "\n\n\n<!DOCTYPE r>\n<?pi x?>\n<r>\n    <![CDATA[a<b]]>\n    t\n</r>\n<!--end-->\n");
    EXPECT_EQ(write(d), kDecl + "\n<!DOCTYPE r>\n<?pi x?>\n<r><![CDATA[a<b]]>t</r>\n<!--end-->\n");
    EXPECT_TRUE(lines().empty());
    domnode_del(d);
}

// A document type, a CDATA section or a processing instruction whose value
// would end it early could put markup of its own into the document: each
// is refused before a byte of it is written, as are nodes out of place.
TEST_F(DomVerbatim, IllFormedNodesAreRefused) {
    struct Case {
        const char16_t *kind;
        const char16_t *value;
        int err;
        const char *why; // after ": node=%p: "
    } cases[] = {
        {u"#cdata-section", u"a]]><evil/><![CDATA[", EILSEQ, "\"]]>\" in #cdata-section"},
        {u"#processing-instruction", u"p ?><evil/><?q", EILSEQ, "\"?>\" in #processing-instruction"},
        {u"#processing-instruction", u"", EINVAL, "not a processing instruction target"},
        {u"#processing-instruction", u" p", EINVAL, "not a processing instruction target"},
        {u"#processing-instruction", u"1p", EINVAL, "not a processing instruction target"},
        {u"#processing-instruction", u"p<q", EINVAL, "not a processing instruction target"},
        {u"#processing-instruction", u"xml version='1.0'", EINVAL, "the target xml is reserved"},
        {u"#processing-instruction", u"XmL", EINVAL, "the target xml is reserved"},
        {u"#processing-instruction", u"p\u0001", EINVAL, "not a processing instruction target"},
        {u"#processing-instruction", u"p \u0001", EILSEQ, nullptr},
        {u"#cdata-section", u"\xd800", EILSEQ, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(u16(c.value)));
        domnode *r = nullptr;
        domnode *d = document(&r);
        add(r, elem(u"first"));
        domnode *n = add(r, leaf(c.kind, c.value));
        const std::string why = c.why == nullptr
                                    ? line(c.err)
                                    : line(c.err, ": node=%p: %s", static_cast<void *>(n), c.why);
        expect_refused(d, c.err, why, kDecl + "\n<r><first/>");
        domnode_del(d);
    }
    // Document types that do not end where they seem to.
    const char16_t *doctypes[] = {u"", u"r><evil/><!DOCTYPE r", u"r> <?pi ok?", u"r [ ]> <!-- ",
                                  u"r [ <!ENTITY e 'x'> ", u"r SYSTEM", u"r [ <!ELEMENT r ANY> ]] >"};
    for (const char16_t *v : doctypes) {
        SCOPED_TRACE(testing::PrintToString(u16(v)));
        domnode *d = document();
        domnode *n = leaf(u"#doctype", v);
        linkedlist_insert(d->children, 0, n);
        expect_refused(d, EINVAL,
                       line(EINVAL, ": node=%p: not a document type declaration", static_cast<void *>(n)),
                       kDecl);
        domnode_del(d);
    }
    // One that does, with an internal subset, is written as it stands.
    domnode *d = document();
    linkedlist_insert(d->children, 0, leaf(u"#doctype", u"r [ <!ENTITY e '>'> <!-- ]> --> ]"));
    clear_lines();
    EXPECT_EQ(write(d), kDecl + "\n<!DOCTYPE r [ <!ENTITY e '>'> <!-- ]> --> ]>\n<r/>\n");
    EXPECT_TRUE(lines().empty());
    domnode_del(d);
}

TEST_F(DomVerbatim, NodesOutOfPlaceAreRefused) {
    auto misplaced = [](const domnode *n) {
        return line(EINVAL, ": node=%p: %s cannot stand here", static_cast<const void *>(n),
                    n->name[1] == 'd' && n->name[2] == 'o' && n->name[3] == 'c' && n->name[4] == 't'
                        ? "#doctype"
                        : n->name[1] == 'd' ? "#document" : n->name[1] == 't' ? "#text" : "#cdata-section");
    };
    // At the top level of a document: nothing is written.
    for (const char16_t *kind : {u"#text", u"#cdata-section", u"#document", u"#doctype"}) {
        SCOPED_TRACE(testing::PrintToString(u16(kind)));
        domnode *d = document();
        // A document type after the element, the others anywhere.
        domnode *n = add(d, leaf(kind, u"r"));
        expect_refused(d, EINVAL, misplaced(n), "");
        domnode_del(d);
    }
    domnode *d = document();
    linkedlist_insert(d->children, 0, leaf(u"#doctype", u"r"));
    domnode *second = leaf(u"#doctype", u"r");
    linkedlist_insert(d->children, 1, second);
    expect_refused(d, EINVAL, misplaced(second), "");
    domnode_del(d);

    // How many elements a document holds.
    for (int elements : {0, 2}) {
        d = domnode_new(u"#document", nullptr);
        add(d, leaf(u"#comment", u"c"));
        for (int i = 0; i < elements; ++i) {
            add(d, elem(u"r"));
        }
        expect_refused(d, EINVAL,
                       line(EINVAL, ": this=%p: a document holds %d elements, not one",
                            static_cast<void *>(d), elements),
                       "");
        domnode_del(d);
    }
    d = document();
    attr(d, u"k", u"v");
    expect_refused(d, EINVAL, line(EINVAL, ": this=%p: a document with attributes", static_cast<void *>(d)), "");
    domnode_del(d);

    // Inside the element: a document type or a document.
    for (const char16_t *kind : {u"#doctype", u"#document"}) {
        domnode *r = nullptr;
        d = document(&r);
        domnode *n = add(r, domnode_new(kind, u"r"));
        expect_refused(d, EINVAL, misplaced(n), kDecl + "\n<r>");
        domnode_del(d);
    }
    // Leaves of every kind hold no nodes.
    for (const char16_t *kind : {u"#cdata-section", u"#processing-instruction"}) {
        domnode *r = nullptr;
        d = document(&r);
        domnode *n = add(r, leaf(kind, u"v"));
        add(n, elem(u"lost"));
        expect_refused(d, EINVAL,
                       line(EINVAL, ": node=%p: %s with children or attributes", static_cast<void *>(n),
                            kind[1] == 'c' ? "#cdata-section" : "#processing-instruction"),
                       kDecl + "\n<r>");
        domnode_del(d);
    }
}

// Options that the calls do not know are refused before anything is done:
// no file is opened, so none is truncated.
TEST_F(DomVerbatim, UnknownOptions) {
    const std::string dir = kbtest::make_temp_dir("kitbag_verbatim");
    ASSERT_NE(dir, "");
    const std::string path = dir + "/keep.xml";
    std::ofstream(path, std::ios::binary) << "<kept/>";
    domnode *a = elem(u"a");
    const std::string bad = line(EINVAL, ": opts=%#x", 2u);
    EXPECT_EQ(domnode_store_opts(a, path.c_str(), 2), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(domnode_load_opts(node_, path.c_str(), 2), -1);
    EXPECT_EQ(read("<a/>", 2), -1);
    EXPECT_EQ(write(a, nullptr, 2), "");
    EXPECT_EQ(lines(), (std::vector<std::string>{bad, bad, bad, bad}));
    EXPECT_EQ(show(node_), "\"old\"=~");
    std::stringstream kept;
    kept << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), "<kept/>");

    // The files themselves, both ways.
    clear_lines();
    ASSERT_EQ(domnode_load_opts(node_, path.c_str(), DOMNODE_VERBATIM), 0);
    EXPECT_EQ(show(node_), "\"#document\"=~{\"kept\"=~ }");
    EXPECT_EQ(domnode_store_opts(node_, path.c_str(), DOMNODE_VERBATIM), 0);
    std::stringstream again;
    again << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(again.str(), kDecl + "\n<kept/>\n");
    EXPECT_TRUE(lines().empty());
    domnode_del(a);
    std::filesystem::remove_all(dir);
}

// After a failure the node keeps its content when the document element was
// not reached, and otherwise holds the document as far as it was read.
TEST_F(DomVerbatim, FailedReads) {
    EXPECT_EQ(read("<!-- c --><?p?><!DOCTYPE"), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(show(node_), "\"old\"=~");
    EXPECT_EQ(read("<!-- c --><a>text <![CDATA[x]]><b>"), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(show(node_), "\"#document\"=~{\"#comment\"=\" c \" \"a\"=~{\"#text\"=\"text \" "
                           "\"#cdata-section\"=\"x\" \"b\"=~ } }");
    clear_lines();
    // A character the tree cannot hold fails in a processing instruction,
    // a CDATA section and the document type as it does elsewhere.
    for (const char *doc : {"<a><?p \xef\xbf\xbe?></a>", "<a><![CDATA[\xed\xa0\x80]]></a>",
                            "<!DOCTYPE a [<!-- \xc0\x80 -->]><a/>"}) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(read(doc), -1);
    }
}

// A reference to an entity that the reader does not expand (an external
// one, or one the unread external subset may declare) stays a reference:
// its content is nowhere to be had, and dropping it would lose it.
TEST_F(DomVerbatim, EntityReferencesThatAreNotExpanded) {
    const std::string doc = "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY ext SYSTEM \"ext.xml\">]>"
                            "<r>a&ext;b&undeclared;c&amp;</r>";
    ASSERT_EQ(read(doc), static_cast<int>(doc.size()));
    EXPECT_EQ(show(node_), "\"#document\"=~{\"#doctype\"=\"r SYSTEM \\u0022r.dtd\\u0022 [<!ENTITY ext SYSTEM "
                           "\\u0022ext.xml\\u0022>]\" \"r\"=~{\"#text\"=\"a\" \"#entity-reference\"=\"ext\" "
                           "\"#text\"=\"b\" \"#entity-reference\"=\"undeclared\" \"#text\"=\"c&\" } }");
    EXPECT_EQ(write(node_), kDecl + "\n<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY ext SYSTEM \"ext.xml\">]>\n"
                                    "<r>a&ext;b&undeclared;c&amp;</r>\n");
    // The default read drops them, as it always has.
    ASSERT_EQ(read(doc, 0), static_cast<int>(doc.size()));
    EXPECT_EQ(show(node_), "\"r\"=~{\"#text\"=\"abc&\" }");
    EXPECT_TRUE(lines().empty());
}

// The writer writes a reference only where it is well-formed: to one of
// the five predefined entities, or under a document type that declares the
// entity or may (through an external subset).
TEST_F(DomVerbatim, EntityReferencesMustBeDeclared) {
    struct Case {
        const char16_t *doctype; // null: an element written alone
        const char16_t *name;
        const char *written;     // null: refused
    } cases[] = {
        {nullptr, u"amp", "<r>&amp;</r>"},
        {nullptr, u"x", nullptr},
        {u"r", u"x", nullptr},
        {u"r [<!ENTITY x 'y'>]", u"x", "<r>&x;</r>"},
        {u"r [<!ENTITY x '<a>'>]", u"x", nullptr}, // its text is not well-formed
        {u"r SYSTEM 'r.dtd'", u"x", "<r>&x;</r>"},
        {u"r [<!ENTITY % p SYSTEM 'p.ent'> %p;]", u"x", "<r>&x;</r>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(u16(c.doctype != nullptr ? c.doctype : u"")) + " " +
                     testing::PrintToString(u16(c.name)));
        domnode *r = elem(u"r");
        domnode *ref = add(r, leaf(u"#entity-reference", c.name));
        domnode *top = r;
        std::string before = kDecl;
        if (c.doctype != nullptr) {
            top = domnode_new(u"#document", nullptr);
            add(top, leaf(u"#doctype", c.doctype));
            add(top, r);
            before += "\n<!DOCTYPE " + std::string(c.doctype, c.doctype + kb::chars::wcslen(c.doctype)) + ">";
        }
        if (c.written != nullptr) {
            clear_lines();
            EXPECT_EQ(write(top), before + "\n" + c.written + "\n");
            EXPECT_TRUE(lines().empty());
        } else {
            expect_refused(top, EINVAL,
                           line(EINVAL, ": node=%p: entity not declared: %s", static_cast<void *>(ref),
                                kb::chars::Rendered<32>(c.name).c_str()),
                           before + "\n<r>");
        }
        domnode_del(top);
    }
    // Not a name; not at the top level.
    domnode *r = elem(u"r");
    domnode *bad = add(r, leaf(u"#entity-reference", u"1x"));
    expect_refused(r, EINVAL, line(EINVAL, ": node=%p: not an XML name: 1x", static_cast<void *>(bad)),
                   kDecl + "\n<r>");
    domnode_del(r);
    domnode *d = document();
    domnode *top_ref = add(d, leaf(u"#entity-reference", u"amp"));
    expect_refused(d, EINVAL,
                   line(EINVAL, ": node=%p: #entity-reference cannot stand here", static_cast<void *>(top_ref)), "");
    domnode_del(d);
}

// A document in UTF-16 keeps its document type as well: expat hands the
// internal subset over converted.
TEST_F(DomVerbatim, Utf16DocumentType) {
    const std::u16string doc = u"\ufeff<!DOCTYPE a [<!ENTITY e '\u00e9'>]><a>&e;</a>";
    std::string bytes;
    for (char16_t u : doc) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    ASSERT_EQ(read(bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(show(node_), "\"#document\"=~{\"#doctype\"=\"a [<!ENTITY e '\\u00E9'>]\" \"a\"=~{\"#text\"=\"\\u00E9\" } }");
}

// ---- Generated trees ----------------------------------------------------------

// A random tree of every kind that the two modes carry unchanged: no two
// texts side by side, no empty text, no carriage return outside texts and
// attribute values, no comment ending in '-'.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    domnode *document() {
        domnode *d = domnode_new(u"#document", nullptr);
        if (pick(2) == 0) {
            // An external subset lets references to entities stand unread.
            external_ = pick(2) == 0;
            add(d, leaf(u"#doctype", external_ ? u"r SYSTEM \"r.dtd\" [ <!ENTITY e 'x'> ]" : u"r"));
        }
        outside(d);
        domnode *r = add(d, elem(name().c_str()));
        content(r, 0);
        outside(d);
        return d;
    }

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    u16 name() {
        static const char16_t *names[] = {u"a", u"b", u"x:y", u"\u00e9l", u"_n-1.2"};
        return names[pick(5)];
    }

    // Text of the given pool of characters, never empty.
    u16 text(bool raw_ok) {
        static const char16_t chars[] = u"ab <>&\"'\t\n\u00e9\u20ac]-?";
        u16 s;
        const unsigned n = 1 + pick(8);
        for (unsigned i = 0; i < n; ++i) {
            s += chars[pick(sizeof chars / sizeof chars[0] - 1)];
        }
        if (pick(8) == 0) {
            s += u"\U0001F600";
        }
        if (raw_ok && pick(6) == 0) {
            s += u'\r';
        }
        return s;
    }

    // A value that a comment, CDATA section or processing instruction can
    // hold as it is.
    u16 unchanged(const char *end_mark) {
        u16 s = text(false);
        for (size_t at; (at = s.find(u'-')) != u16::npos;) {
            s[at] = u'_';
        }
        if (end_mark[0] == ']') {
            for (size_t at; (at = s.find(u"]]>")) != u16::npos;) {
                s[at] = u'_';
            }
        } else {
            for (size_t at; (at = s.find(u"?>")) != u16::npos;) {
                s[at] = u'_';
            }
        }
        return s;
    }

    void outside(domnode *d) {
        for (unsigned i = pick(3); i > 0; --i) {
            if (pick(2) == 0) {
                add(d, leaf(u"#comment", unchanged("--").c_str()));
            } else {
                add(d, leaf(u"#processing-instruction", (u"pi d" + unchanged("?>")).c_str()));
            }
        }
    }

    void content(domnode *el, int depth) {
        for (unsigned i = pick(3); i > 0; --i) {
            attr(el, (u"k" + std::u16string(1, static_cast<char16_t>(u'0' + i))).c_str(), text(true).c_str());
        }
        bool after_text = false;
        for (unsigned i = pick(depth < 4 ? 6 : 2); i > 0; --i) {
            const unsigned what = pick(6);
            if (what == 0 && !after_text) {
                add(el, leaf(u"#text", text(true).c_str()));
            } else if (what == 1) {
                add(el, leaf(u"#cdata-section", pick(4) == 0 ? u"" : unchanged("]]>").c_str()));
            } else if (what == 2) {
                add(el, leaf(u"#comment", pick(4) == 0 ? u"" : unchanged("--").c_str()));
            } else if (what == 3) {
                add(el, leaf(u"#processing-instruction", pick(2) == 0 ? u"p" : (u"p d" + unchanged("?>")).c_str()));
            } else if (what == 5 && external_) {
                add(el, leaf(u"#entity-reference", pick(2) == 0 ? u"ext" : u"x:y"));
            } else if (what == 4 && depth < 6) {
                content(add(el, elem(name().c_str())), depth + 1);
            } else {
                continue; // nothing added: the last node is still the last
            }
            after_text = what == 0;
        }
    }

    std::mt19937 rng_;
    bool external_ = false;
};

TEST_F(DomVerbatim, GeneratedTreesComeBack) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        Generator gen(seed);
        domnode *d = gen.document();
        int rc = -1;
        const std::string out = write(d, &rc);
        ASSERT_EQ(rc, 0) << (lines().empty() ? "" : lines()[0]);
        ASSERT_EQ(read(out), static_cast<int>(out.size())) << out;
        EXPECT_EQ(show(node_), show(d)) << out;
        // Written again, the same bytes.
        EXPECT_EQ(write(node_), out);
        domnode_del(d);
    }
    EXPECT_TRUE(lines().empty());
}

} // namespace
