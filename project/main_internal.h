#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "dialogue.h"
#include "file_passes.h"

// What the dialogue's tests reach beyond dialogue.h, the installed header.

// Which answer was refused, and for what.
enum class Refused {
    CountEnded,
    CountNotANumber,
    CountList,
    CountNotWhole,
    CountNotInDigits,
    CountNegative,
    CountBeyondSizeT,
    CountBeyondMemory,
    ValuesEnded,
    ValueNotANumber,
    ValueOutOfRange,
    ValueDecimalComma,
    ValueList,
    BinsZero,
    BinsEnded,
    BinsNotANumber,
    BinsNotWhole,
    BinsNotInDigits,
    BinsNegative,
    BinsBeyondSizeT,
    BinsBeyondMemory,
    ReadFailed,
    OutOfMemory,
};

// A refused answer: which refusal, and its words, one line.
struct Refusal {
    Refused why;
    std::string message;
};

// How the dialogue ended: the answers, or why they were refused; and how
// many reads standard input had made when the last prompt was written, which
// tells whether the user's line closed the prompt's line (input_buffer.h).
struct DialogueEnd {
    std::variant<Input, Refusal> outcome;
    std::size_t reads_at_prompt = 0;
    // Where the values were read twice (file_passes.h): what the first pass
    // found, the numbers then empty.
    std::optional<FirstPass> first_pass;
};

// The dialogue with `fixed_memory` bytes for the values and the bins, where
// given; otherwise what the machine and the process allow when each is
// reserved, as input_data takes. With `may_read_twice`, values that would
// not fit in memory, of a file that can be read again, are not refused: the
// first pass reads them.
DialogueEnd input_data(const std::optional<std::uint64_t>& fixed_memory,
                       bool may_read_twice = false);
