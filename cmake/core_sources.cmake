# The program and the machine it runs on, relative to the source root: the
# native core library and the browser's module are built from this one list.
set(ifsdrift_core_sources
  machine/vga_adapter.cpp
  machine/scan_out.cpp
  machine/host_cpu.cpp
  machine/video_bios.cpp
  machine/dos_console.cpp
  machine/keyboard.cpp
  machine/memory.cpp
  machine/machine.cpp
  display/display.cpp
  animation/rand_table.cpp
  animation/maps.cpp
  animation/plane_gathering.cpp
  animation/plotter.cpp
  animation/program_main.cpp
)
