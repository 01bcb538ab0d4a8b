// Text in C++: UTF-8 and UTF-16 both ways, bounded copies, display width
// and hex dumps.
#include <kitbag/kitbag.hpp>

#include <cstdio>
#include <iostream>

int main() try {
    // The last character takes four bytes but a surrogate pair, so 15 bytes become 10 units.
    const std::u16string wide = kitbag::utf16("cr\xC3\xA8me \xE2\x82\xAC \xF0\x9F\x98\x80");
    std::cout << wide.size() << " UTF-16 units, back to " << kitbag::utf8(wide).size()
              << " bytes of UTF-8\n";

    char small[4];
    // With its NUL the word needs seven bytes, so the first copy is empty; the limit of 3 gives
    // "kit".
    std::cout << "copy into 4 bytes: \"" << kitbag::copy("kitbag", small) << "\"; with a limit of 3: \""
              << kitbag::copy("kitbag", small, 3) << "\"\n";

    std::cout << "width of \"columns\": " << kitbag::width(std::string_view("columns")).value_or(-1)
              << "\n";
    // The view leaves out the closing NUL: six bytes, one row.
    std::cout << kitbag::hexdump(std::string_view("Hi!\n\x01\x02"), 8);
    return 0;
} catch (const kitbag::error &e) {
    std::cerr << "text: " << e.what() << "\n";
    return 1;
}
