// The bare minimum of the program's reading: takes standard input in chunks
// of 1 MiB and converts every white-space separated token with
// std::from_chars. Prints how many tokens were numbers and their sum, so that
// nothing is optimised away. The end-to-end benchmark times the program
// against it.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int main() {
    constexpr std::size_t CHUNK = std::size_t{1} << 20;
    std::vector<char> buffer(2 * CHUNK);
    std::size_t kept = 0;  // the start of a token cut by the chunk's end
    std::size_t count = 0;
    double sum = 0;
    for (;;) {
        const ssize_t got = read(0, buffer.data() + kept, CHUNK);
        const bool at_end = got <= 0;
        const char* p = buffer.data();
        const char* const end = p + kept + (at_end ? 0 : static_cast<std::size_t>(got));
        while (p != end) {
            if (is_space(*p)) {
                ++p;
                continue;
            }
            const char* token_end = p;
            while (token_end != end && !is_space(*token_end)) {
                ++token_end;
            }
            if (token_end == end && !at_end) {
                break;  // may go on in the next chunk
            }
            double value = 0;
            if (std::from_chars(p, token_end, value).ec == std::errc{}) {
                ++count;
                sum += value;
            }
            p = token_end;
        }
        if (at_end) {
            break;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
        if (kept > CHUNK) {
            buffer.resize(kept + CHUNK);
        }
    }
    std::printf("%zu numbers, sum %g\n", count, sum);
    return 0;
}
