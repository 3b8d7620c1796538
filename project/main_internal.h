#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file_passes.h"
#include "main.h"

// What the dialogue's tests reach beyond main.h, the installed header.

// Why the dialogue stopped, and where: the message (empty when it did not),
// and how many reads standard input had made when the prompt before it was
// written, which tells whether the user's line closed the prompt's line
// (input_buffer.h).
struct Refusal {
    std::string message;
    std::size_t reads_at_prompt = 0;
};

// The dialogue with `fixed_memory` bytes for the values and the bins, where
// given; otherwise what the machine and the process allow when each is
// reserved, as input_data takes. Given `twice`, values that would not fit in
// memory, of a file that can be read again (file_passes.h), are not
// refused: the first pass reads them into `twice`, and the numbers stay
// empty.
Input input_data(const std::optional<std::uint64_t>& fixed_memory, Refusal& refusal,
                 std::optional<FirstPass>* twice = nullptr);
