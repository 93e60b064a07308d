/*
 * Probes descriptors 0 to 2 in rising order and fills the closed ones.
 */
#include "hosts/common/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ifsdrift::host {

closed_streams open_closed_standard_streams() {
    closed_streams closed;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Only EBADF means closed.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        (descriptor == STDIN_FILENO ? closed.input : descriptor == STDOUT_FILENO ? closed.output : closed.error) = true;
        // The lowest free number: this one, as those below are open.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // A lower number is still closed: if opening 0 failed, the open for 1 can return 0, and 1
        // stays closed.
        if (opened >= 0 && opened != descriptor) ::close(opened);
    }
    return closed;
}

}  // namespace ifsdrift::host
