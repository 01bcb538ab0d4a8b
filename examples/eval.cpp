// Expressions in C++: names from a capturing lambda. Usage: eval_cpp [EXPRESSION]
#include <kitbag/kitbag.hpp>

#include <iostream>
#include <map>

int main(int argc, char **argv) try {
    std::map<std::u16string, uint32_t> names{{u"width", 640}, {u"height", 480}, {u"depth", 3}};
    // The lambda keeps a reference to names, so the map must outlive ev; an empty optional reports
    // a name it lacks.
    kitbag::evaluator ev([&](std::u16string_view name) -> std::optional<uint32_t> {
        // The map's find needs a u16string key, so the view is copied.
        auto it = names.find(std::u16string(name));
        return it != names.end() ? std::optional<uint32_t>(it->second) : std::nullopt;
    });
    // The first expression gives 640 * 480 * 3 = 921600.
    for (const char *e : {"width * height * depth", "(0x100 + 010) / 3", "7 - 9"}) {
        std::cout << ev(e) << "\n"; // 7 - 9 wraps to 4294967294
    }
    if (argc > 1) {
        std::cout << argv[1] << " = " << ev(argv[1]) << "\n";
    }
    return 0;
} catch (const kitbag::error &e) {
    std::cerr << "eval: " << e.what() << "\n";
    return 1;
}
