// Standard input, output and error as a program started with one of them
// closed finds them.
#pragma once

namespace ifsdrift::host {

// Which of descriptors 0, 1 and 2 the program was started without.
struct closed_streams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later takes that number (a message for standard
// error would go into it), and says which were. Called first in main; what
// cannot be opened stays closed.
closed_streams open_closed_standard_streams();

}  // namespace ifsdrift::host
