# `cmake --install` of the three programs into the freedesktop places: the programs
# in bin, a menu entry each in share/applications, and their icons in
# share/icons/hicolor: 16 and 32 pixels written at build time from each program's
# icon resource, 48 to 256 pixels and the scalable one drawn by tools/art and kept
# under icons/ here. The programs are
# made in scenes/, which is read after this folder: the rules are added once the
# whole tree has been read.
function(stage_desktop_install_rules)
  # Called in the top folder's scope, which has its own variables.
  include(GNUInstallDirs)
  # One named component, so that the package (packaging/package.cmake) installs
  # through its own manifest file and never writes the one of `cmake --install`.
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME scenes)
  set(icon_root "${CMAKE_BINARY_DIR}/desktop_icons/hicolor")
  set(theme_root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/icons/hicolor")
  foreach(entry "lsd_scene|LSD scene|LSD" "alcohol_scene|Alcohol scene|alcohol" "ecstasy_scene|Ecstasy scene|ecstasy")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 prog)
    list(GET entry 1 title)
    list(GET entry 2 drug)
    if(NOT TARGET ${prog})
      continue()
    endif()
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    set(entry_file "${CMAKE_BINARY_DIR}/desktop_entries/${prog}.desktop")
    stage_write_if_changed("${entry_file}" "[Desktop Entry]
Type=Application
Name=${title}
Comment=A short cartoon about ${drug}, played over your own desktop
Exec=${prog}
TryExec=${prog}
Icon=${prog}
Terminal=false
StartupNotify=false
StartupWMClass=${prog}
Categories=Education;
Keywords=drugs;${drug};campaign;cartoon;
")
    install(FILES "${entry_file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

    string(REPLACE "_scene" "" scene "${prog}")
    set(ico "${PROJECT_SOURCE_DIR}/scenes/${scene}/res/icon.ico")
    foreach(theme_file 48x48/apps/${prog}.png 64x64/apps/${prog}.png 128x128/apps/${prog}.png
                       256x256/apps/${prog}.png scalable/apps/${prog}.svg)
      if(NOT EXISTS "${theme_root}/${theme_file}")
        message(FATAL_ERROR "install: ${theme_root}/${theme_file} does not exist (tools/art draws it)")
      endif()
      get_filename_component(theme_dir "${theme_file}" DIRECTORY)
      install(FILES "${theme_root}/${theme_file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${theme_dir})
    endforeach()
    if(NOT EXISTS "${ico}")
      message(FATAL_ERROR "install: ${ico} does not exist; ${prog} would have no icon")
    endif()
    set(stamp "${CMAKE_BINARY_DIR}/desktop_icons/${prog}.stamp")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND stage_icon_export "${ico}" "${icon_root}" ${prog}
      COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
      DEPENDS "${ico}" stage_icon_export
      COMMENT "Icon theme files of ${prog}")
    add_custom_target(${prog}_icons ALL DEPENDS "${stamp}")
  endforeach()
  install(DIRECTORY "${icon_root}/" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL stage_desktop_install_rules)
