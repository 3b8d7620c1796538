#pragma once

#include <cstdint>
#include <string>

// An amount of memory as a person reads it: "512 bytes", "1.5 KiB", "2.1 GiB"
// (binary units, `decimals` decimals, 1 unless given). An amount that rounds
// to 1024 of a unit is written in the next one: "1.0 MiB", never "1024.0 KiB".
std::string memory_text(double bytes, int decimals = 1);

// What the program needs against what there is, for a refusal: "they need
// 1.5 GiB of memory, and 1.0 GiB is available" ("more than" when `at_least`
// says the need is larger still). The two amounts never read alike: they get
// as many decimals as make them differ (up to 3), or are written in bytes.
// `needed` is in floating point: a count typed with a minus sign wraps around
// to nearly 2^64, whose bytes no integer holds.
std::string memory_needs(double needed, std::uint64_t available, bool at_least = false);
