# What every host shares, relative to the source root, one file a line: the
# native hosts' library and the browser's module are built from these lists.
# The page's part: what runs a session in the browser, and the replay files
# it reads and writes.
set(ifsdrift_host_common_page_sources
  hosts/common/session.cpp
  hosts/common/ways_out.cpp
  hosts/common/stop_signals.cpp
  hosts/common/key_script.cpp
  hosts/common/outside_text.cpp
  hosts/common/trace_line.cpp
  hosts/common/sinks_at_once.cpp
  hosts/common/plane_copy.cpp
  hosts/common/replay_check.cpp
  hosts/common/formats/crc32.cpp
  hosts/common/formats/screen_crc.cpp
  hosts/common/formats/frame_text.cpp
  hosts/common/formats/json_object.cpp
  hosts/common/formats/replay_file.cpp
)
# The rest, for the native hosts only: the command line, pacing, the
# environment and the files the page has no use for (it has no file system).
set(ifsdrift_host_common_native_sources
  hosts/common/frame_pacer.cpp
  hosts/common/command_line.cpp
  hosts/common/host_options.cpp
  hosts/common/frame_stats.cpp
  hosts/common/run_plan.cpp
  hosts/common/print_screen.cpp
  hosts/common/replay_writer.cpp
  hosts/common/vector_path_setting.cpp
  hosts/common/standard_streams.cpp
  hosts/common/formats/output_file.cpp
  hosts/common/formats/png_file.cpp
)
