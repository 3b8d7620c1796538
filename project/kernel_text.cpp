/*
 * Cuts lines, words and list items off the front of string views without copying, so each result
 * lives only as long as the text behind it.
 */
#include "kernel_text.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "number_grammar.h"

std::string_view next_line(std::string_view& text) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The cap covers a last line without a line break, where end + 1 would pass the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

std::string_view next_word(std::string_view& line) {
    while (!line.empty() && is_space(line.front())) {
        line.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < line.size() && !is_space(line[end])) {
        ++end;
    }
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

std::optional<std::uint64_t> number_in(std::string_view word) {
    if (word.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : word) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so nothing wraps: after 1844674407370955161 a 5 still fits, a
        // 6 gives none.
        if (c < '0' || c > '9' ||
            value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool has_item(std::string_view list, std::string_view wanted) {
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (list.substr(0, comma) == wanted) {
            return true;
        }
        // After "a," the list is empty, so an empty last item is never compared.
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}
