# The Windows users' zip: the three .exe files and a short README (with Windows
# line ends), as `cmake --build --preset windows-zip` (target windows_zip).
set(stage_zip_readme "${CMAKE_BINARY_DIR}/README-Windows.txt")
file(READ "${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt" stage_readme_text)
string(REPLACE "\n" "\r\n" stage_readme_text "${stage_readme_text}")
file(WRITE "${stage_zip_readme}.new" "${stage_readme_text}")
file(COPY_FILE "${stage_zip_readme}.new" "${stage_zip_readme}" ONLY_IF_DIFFERENT)
file(REMOVE "${stage_zip_readme}.new")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/README-Windows.txt")

set(stage_zip "${CMAKE_BINARY_DIR}/drug-scenes-windows.zip")
set(stage_zip_dir "${CMAKE_BINARY_DIR}/zip/drug-scenes")
set(stage_zip_files "")
set(stage_zip_programs "")
foreach(prog lsd_scene alcohol_scene ecstasy_scene)
  if(TARGET ${prog})
    list(APPEND stage_zip_files $<TARGET_FILE:${prog}>)
    list(APPEND stage_zip_programs ${prog})
  endif()
endforeach()
add_custom_command(OUTPUT "${stage_zip}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${CMAKE_BINARY_DIR}/zip"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${stage_zip_dir}"
  COMMAND ${CMAKE_COMMAND} -E copy ${stage_zip_files} "${stage_zip_readme}" "${stage_zip_dir}"
  COMMAND ${CMAKE_COMMAND} -E chdir "${CMAKE_BINARY_DIR}/zip" ${CMAKE_COMMAND} -E tar cf "${stage_zip}" --format=zip drug-scenes
  DEPENDS ${stage_zip_files} "${stage_zip_readme}"
  COMMENT "Packing ${stage_zip}")
add_custom_target(windows_zip DEPENDS "${stage_zip}")
add_dependencies(windows_zip ${stage_zip_programs})
