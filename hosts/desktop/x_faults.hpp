// What goes wrong between ifsdrift and an X server, and how it ends: the
// window destroyed by another client, or the connection lost (the server
// ended or the network went). Xlib's own handlers print a dump and end the
// process from inside the library; these record the fault, say it in one
// line on standard error, and let the host end the program as for any other
// stop. One set of handlers serves every connection in the process, SDL's
// included.
#pragma once

#include "hosts/common/session.hpp"

// Xlib's Display, without Xlib's macros for those who include this.
struct _XDisplay;

namespace ifsdrift::desktop {

enum class x_fault { none, window_destroyed, connection_lost };

// Takes Xlib's error handlers for the process. Called before a connection is
// opened (so that SDL's own handler passes errors on to these) and again
// after, should a library have put its own in place.
void take_x_errors();

// A broken connection then returns to the program instead of
// ending the process (where libX11 allows it: 1.8 and later). A connection
// that is not watched still ends the process, with the one line first.
void watch_connection(_XDisplay* connection);

// The window whose errors (BadWindow, BadDrawable) mean that another client
// destroyed it; 0 for none. Unwatched before the window is destroyed here.
void watch_window(unsigned long window);

// Another client destroyed the watched window, as its DestroyNotify says.
void note_window_destroyed();

// The first fault, or connection_lost once the connection is gone whatever came first.
x_fault current_x_fault();

// Why a fault ends the run: the window destroyed is an end as closing it is
// (status 0); the connection lost is a host that cannot go on (status 1).
host::stop_cause stop_cause_of(x_fault fault);

// The errors the server has reported so far, for code that checks whether
// one request failed.
unsigned long x_error_count();

}  // namespace ifsdrift::desktop
