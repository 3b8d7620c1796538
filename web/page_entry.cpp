// The page's second run of the program on the same answers: the text chart
// of their bins, which the command-line program does not draw. The page
// calls it after main() has drawn the chart, with standard input reopened at
// the answers' start (std::cin gets its good state back with its buffer).
#include <exception>
#include <iostream>

#include "dialogue.h"
#include "histogram.h"
#include "input_buffer.h"
#include "output_buffer.h"
#include "stream_swap.h"
#include "text.h"

// Returns 0 when the whole text chart reached standard output.
extern "C" int histogram_text_chart() {
    InputBuffer input;
    OutputBuffer output;
    const StreamSwap standard_input(std::cin, standard_input_buffer(std::cin, input));
    const StreamSwap standard_output(std::cout, standard_output_buffer(std::cout, output));
    int status = 1;
    try {
        const Input in = input_data();
        show_histogram_text(make_histogram(in.numbers, in.bin_count), in.bin_count);
        std::cout.flush();
        status = std::cout ? 0 : 1;
    } catch (const std::exception&) {
        // A refused answer: main() has said why.
    }
    return status;
}
