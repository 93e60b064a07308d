# The icons: a square out of one frame of the program, as ifsdrift-render draws
# it, shrunk by tools/picture_tool to each size of the hicolor theme, and those
# pictures embedded in ifsdrift as its window's icon. Seed 24's frame 201
# is a bright vortex whose ring still reads at 16 pixels.
find_package(PNG REQUIRED)
find_package(SDL2 REQUIRED)
find_package(X11 REQUIRED)
add_executable(picture_tool ${PROJECT_SOURCE_DIR}/tools/picture_tool.cpp)
target_link_libraries(picture_tool PRIVATE PNG::PNG)
set_target_properties(picture_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(icon_seed 24)
set(icon_frame 201)
set(icon_square 340 40 300)  # x, y and side of the square within the 640 x 480 frame
set(icon_sizes 16 22 24 32 48 64 128 256)

math(EXPR icon_skip "${icon_frame} - 1")
set(icon_directory ${CMAKE_BINARY_DIR}/icons)
string(LENGTH "${icon_frame}" icon_frame_digits)
math(EXPR icon_zeros "6 - ${icon_frame_digits}")
string(REPEAT "0" ${icon_zeros} icon_padding)
set(icon_source ${icon_directory}/frame/frame-${icon_padding}${icon_frame}.png)
add_custom_command(
  OUTPUT ${icon_source}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icon_directory}/frame
  COMMAND ifsdrift-render --seed ${icon_seed} --frames ${icon_frame} --skip ${icon_skip} --quiet
          --png ${icon_directory}/frame
  DEPENDS ifsdrift-render
  COMMENT "Drawing the icon's frame with ifsdrift-render")
# One target owns the frame: two targets that named it each would draw it at
# once in a parallel build, into the same folder.
add_custom_target(icon_frame DEPENDS ${icon_source})

set(icon_files "")
foreach(size ${icon_sizes})
  list(APPEND icon_files ${icon_directory}/hicolor/${size}x${size}/apps/ifsdrift.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND picture_tool icon ${icon_source} ${icon_square} ${icon_directory}/hicolor ${icon_sizes}
  DEPENDS picture_tool ${icon_source}
  COMMENT "Cutting the icons")
add_custom_target(icons ALL DEPENDS ${icon_files})
add_dependencies(icons icon_frame)

# The window's icon is the installed pictures themselves, every size.
set(window_icon_source ${icon_directory}/window_icon_pixels.cpp)
add_custom_command(
  OUTPUT ${window_icon_source}
  COMMAND picture_tool embed ${window_icon_source} ${icon_files}
  DEPENDS picture_tool ${icon_files})
add_library(ifsdrift_window_icon STATIC ${PROJECT_SOURCE_DIR}/hosts/desktop/window_icon.cpp ${window_icon_source})
target_include_directories(ifsdrift_window_icon PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ifsdrift_window_icon PUBLIC SDL2::SDL2 X11::X11)
add_dependencies(ifsdrift_window_icon icons)
target_link_libraries(ifsdrift_desktop PUBLIC ifsdrift_window_icon)
