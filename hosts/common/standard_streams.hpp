// Standard input, output and error as a program started with one of them
// closed finds them.
#pragma once

namespace ifsdrift::host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later takes that number (a message for standard
// error would go into it). Called first in main; what cannot be opened
// stays closed.
void open_closed_standard_streams();

}  // namespace ifsdrift::host
