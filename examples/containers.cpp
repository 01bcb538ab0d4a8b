// Containers in C++: a hash map counting words, a list, a variable array
// and an object pool, each owning what it holds.
#include <kitbag/kitbag.hpp>

#include <iostream>
#include <sstream>
#include <string>

int main() try {
    kitbag::hash_map<std::string, int> counts(64);
    std::istringstream words("the cat and the hat and the bat");
    for (std::string w; words >> w;) {
        if (int *n = counts.find(w)) {
            ++*n;
        } else {
            counts.emplace(w, 1);
        }
    }
    std::cout << counts.size() << " distinct words; \"the\" " << *counts.find("the")
              << " times, \"and\" " << *counts.find("and") << " times\n";

    kitbag::list<std::string> names;
    names.emplace_back("ada");
    names.emplace_back("grace");
    for (const std::string &n : names) {
        std::cout << "name: " << n << "\n";
    }

    struct point {
        int x, y;
    };
    kitbag::varray<point> points; // zero-filled on first use; elements never move
    for (uint32_t i = 0; i < 100; ++i) {
        points[i] = {int(i), int(i * i)};
    }
    std::cout << "point 99: " << points[99].x << "," << points[99].y << "\n";

    kitbag::pool<std::string> buffers(4);
    std::string &b = buffers.acquire();
    b = "reused";
    buffers.give_back(b);
    std::cout << "pool: " << buffers.acquire() << ", " << buffers.size() << " made\n";
    return 0;
} catch (const kitbag::error &e) {
    std::cerr << "containers: " << e.what() << "\n";
    return 1;
}
