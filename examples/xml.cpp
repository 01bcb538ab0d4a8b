// XML in C++: read a document, walk it with range-for, look nodes up,
// extend it and write it back. Usage: xml_cpp [FILE]
#include <kitbag/kitbag.hpp>

#include <cstdio>
#include <iostream>

int main(int argc, char **argv) try {
    using namespace kitbag::xml;
    const document doc = argc > 1 ? document::load(argv[1])
                                  : document::read_string("<catalog><book id=\"b1\"><title>Kitbag"
                                                          "</title></book></catalog>");
    int books = 0;
    for (node child : doc.root().children()) {
        books += child.attribute("id").has_value();
    }
    std::cout << books << " elements with an id under the document element\n";

    if (auto title = doc.root().find("title")) {
        if (auto text = title->find("#text")) {
            std::cout << "first title: " << text->value_utf8() << "\n";
        }
    }

    node note = doc.root().append_element("note");
    note.set_attribute("lang", "en");
    note.append_text("Written by the example");
    doc.write(stdout); // indented, UTF-8
    return 0;
} catch (const kitbag::error &e) { // expat's message and the line
    std::cerr << "xml: " << e.what() << "\n";
    return 1;
}
