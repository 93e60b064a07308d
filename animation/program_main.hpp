// The program's entry routine: start-up, the frame loop with its keyboard
// commands, and shutdown, all on the given machine.
#pragma once

#include <array>
#include <cstdint>

#include "animation/maps.hpp"
#include "machine/machine.hpp"

namespace ifsdrift {

// Told about every frame after it has been shown, before the keyboard poll:
// the locked-map count and the maps the frame was drawn with. Hosts that
// record a run use it; the program works the same without one.
class frame_observer {
public:
    virtual ~frame_observer() = default;
    virtual void frame_shown(int locked_maps, const std::array<affine_map, 3>& maps) = 0;
};

inline constexpr char video_buffer_message[] = "Could not allocate video buffer.";
inline constexpr char rand_table_message[] = "Could not allocate rand_table.";

// Whether the program acts on the key and runs on (0 ... 3, N, the weight
// letters); any other key read ends it, a 0 (an extended key's) too.
bool is_command_key(std::uint8_t character);

// Returns the exit status: 0 after a normal quit, 1 after an allocation failure.
int program_main(pc::machine& pc, frame_observer* observer = nullptr);

}  // namespace ifsdrift
