// Property files in C++: load, read typed values with defaults, walk.
// Usage: config_cpp [FILE]
#include <kitbag/kitbag.hpp>

#include <iostream>

int main(int argc, char **argv) try {
    kitbag::properties cfg;
    if (argc > 1) {
        cfg.load(argv[1]); // a bad line throws, with its line number
    } else {
        cfg.load_string("app.name = demo\napp.port = 0x1F90\n# a comment\n");
    }
    std::cout << "app.name: " << cfg.get("app.name", "unnamed") << "\n";
    std::cout << "app.port: " << cfg.get("app.port", 80) << "\n";
    std::cout << "no.such.name: " << (cfg.get<int>("no.such.name") ? "found" : "absent") << "\n";
    for (const kitbag::property &p : cfg) {
        std::cout << "name: " << kitbag::narrow(p.name) << "\n";
    }
    return 0;
} catch (const kitbag::error &e) {
    std::cerr << "config: " << e.what() << "\n";
    return 1;
}
