// What the terminal's terminfo entry says, for what the environment leaves open.
#pragma once

namespace ifsdrift::terminal {

// Whether the terminfo entry of this terminal type claims direct (24-bit)
// colour: the RGB capability in any of its forms, or tmux's Tc. False where
// term is empty or has no entry.
bool terminfo_describes_direct_colour(const char* term);

}  // namespace ifsdrift::terminal
