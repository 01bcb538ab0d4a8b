// Display width per character of mixed Latin, CJK and combining text:
// kitbag's char_width against glibc's wcwidth in a UTF-8 locale. The width
// function is internal to the library, so this program links the static
// archive.
#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_common.h"
#include "width_internal.h"

namespace {

// The text's characters, decoded from UTF-8 (all lie below U+10000).
const std::vector<char32_t> &chars() {
    static const std::vector<char32_t> out = [] {
        std::vector<char32_t> v;
        const std::string t = kbbench::slurp(kbbench::input("mixed.txt"));
        for (size_t i = 0; i < t.size();) {
            const auto c = static_cast<unsigned char>(t[i]);
            char32_t u;
            int n;
            if (c < 0x80) {
                u = c, n = 1;
            } else if (c < 0xE0) {
                u = c & 0x1F, n = 2;
            } else {
                u = c & 0x0F, n = 3;
            }
            for (int k = 1; k < n && i + static_cast<size_t>(k) < t.size(); ++k) {
                u = (u << 6) | (static_cast<unsigned char>(t[i + static_cast<size_t>(k)]) & 0x3F);
            }
            v.push_back(u);
            i += static_cast<size_t>(n);
        }
        return v;
    }();
    return out;
}

void width_kitbag(benchmark::State &state) {
    std::vector<char16_t> text(chars().begin(), chars().end());
    for (auto _ : state) {
        long sum = 0;
        for (char16_t c : text) {
            sum += kb::char_width(c);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void width_glibc(benchmark::State &state) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        state.SkipWithError("no C.UTF-8 locale");
        return;
    }
    std::vector<wchar_t> text(chars().begin(), chars().end());
    for (auto _ : state) {
        long sum = 0;
        for (wchar_t c : text) {
            sum += wcwidth(c);
        }
        benchmark::DoNotOptimize(sum);
    }
    std::setlocale(LC_CTYPE, "C");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void once_in_smoke(benchmark::internal::Benchmark *b) {
    if (kbbench::smoke()) {
        b->Iterations(1);
    }
}

} // namespace

BENCHMARK(width_kitbag)->Name("width/kitbag")->Apply(once_in_smoke);
BENCHMARK(width_glibc)->Name("width/glibc")->Apply(once_in_smoke);
