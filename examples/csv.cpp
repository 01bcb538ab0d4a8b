// CSV in C++: the rows of a file (or of a text in memory) by range-for.
// Usage: csv_cpp [FILE]
#include <kitbag/kitbag.hpp>

#include <iostream>

int main(int argc, char **argv) try {
    auto print = [](const kitbag::csv::row &row) {
        std::cout << "row " << row.number() << " (line " << row.line() << "):";
        for (std::string_view e : row) {
            std::cout << " [" << e << "]";
        }
        std::cout << "\n";
    };
    if (argc > 1) {
        for (const auto &row : kitbag::csv::reader::open(argv[1], {u',', true})) {
            print(row);
        }
        return 0;
    }
    const std::string_view text = "id;label\n1;\"semi;colon\"\n2;\"say \"\"hi\"\"\"\n";
    for (const auto &row : kitbag::csv::reader(text, {u';'})) {
        print(row);
    }
    return 0;
} catch (const kitbag::error &e) { // a malformed row: the library's report
    std::cerr << "csv: " << e.what() << "\n";
    return 1;
}
