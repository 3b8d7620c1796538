#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The lines and words of the kernel's text files (/proc/meminfo, mountinfo,
// the control groups' files), which the program reads without a stream: a
// stream's buffer is memory that a tight limit may not leave.

// The next line of `text`, taken off its front.
std::string_view next_line(std::string_view& text);

// The next word of `line`, taken off its front with the white space before it.
std::string_view next_word(std::string_view& line);

// A whole word of digits as a number; none for anything else or beyond 64 bits.
std::optional<std::uint64_t> number_in(std::string_view word);

// Whether the comma-separated `list` has the item `wanted`.
bool has_item(std::string_view list, std::string_view wanted);
