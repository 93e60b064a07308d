#include "hosts/desktop/desktop_host.hpp"

namespace ifsdrift::desktop {

int run_desktop_host(const host::host_options&) { return no_display; }

}  // namespace ifsdrift::desktop
