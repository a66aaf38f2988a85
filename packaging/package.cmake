# The Debian package of the three programs. In a build folder, `cpack -G DEB` (or the
# `package` target) makes desktop-scenes_<version>_<arch>.deb from the install rules:
# the programs, their menu entries and icons (platform/desktop/install.cmake), and
# from here a manual page for each program, the copyright file and the changelog.
# Depends comes from dpkg-shlibdeps over what the programs link, plus the two data
# packages they read at run time and the two font libraries the menu loads when it
# is first made.
include(GNUInstallDirs)

set(stage_package_name desktop-scenes)
if(PROJECT_VERSION)
  set(stage_package_version ${PROJECT_VERSION})
else()
  set(stage_package_version 1.0)
endif()
set(stage_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${stage_package_name})
set(stage_man_dir ${CMAKE_BINARY_DIR}/man)
find_program(STAGE_GZIP gzip REQUIRED)

# ---- manual pages ------------------------------------------------------------
# name|summary|page|seconds from the sign at rest to the page|length of a run in
# seconds|what happens (no semicolons: the rows are a CMake list)
set(stage_scene_rows
  "lsd_scene|a boy's LSD trip, played over your own desktop|lsd.html|4|28|A boy walks in along the bottom of the screen, swallows something and stands tripping while the desktop's colours shift. A big mouth spits out a duck, the taskbar's start button turns into a cannon that shoots two more, a winged elephant flies across, and a giant made of start buttons assembles and walks off. Then the boy walks off."
  "alcohol_scene|a drinker's evening, played over your own desktop|alcohol.html|5|42|A drinker walks in, drinks with gargling sounds and staggers to the middle while the desktop is seen double. He stands queasy, is sick while the desktop is upside down, hiccups and walks off."
  "ecstasy_scene|a dancer on ecstasy, played over your own desktop|ecstasy.html|5|45|A dancer walks in, takes a pill and asks in a speech bubble for music in the CD tray, while the computer's CD tray opens and closes (when it has one). He then dances to looping music while the desktop bounces to the beat and more speech bubbles appear, and walks off.")
set(stage_man_pages)
set(stage_programs)
foreach(row ${stage_scene_rows})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 prog)
  if(TARGET ${prog})
    list(APPEND stage_programs ${prog})
  endif()
endforeach()
string(TIMESTAMP DATE "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH when set
set(VERSION ${stage_package_version})
foreach(row ${stage_scene_rows})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 PROG)
  if(NOT TARGET ${PROG})
    continue()
  endif()
  list(GET row 1 SUMMARY)
  list(GET row 2 page)
  list(GET row 3 DELAY)
  list(GET row 4 LENGTH)
  list(GET row 5 STORY)
  set(PAGE "${CAMPAIGN_HOST}/${page}")
  set(ADDRESS "http://${CAMPAIGN_HOST}/${page}")
  set(OTHERS "")
  foreach(other ${stage_programs})
    if(NOT other STREQUAL PROG)
      if(OTHERS)
        string(APPEND OTHERS ",\n")
      endif()
      string(APPEND OTHERS ".BR ${other} (1)")
    endif()
  endforeach()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/scene.1.in ${stage_man_dir}/${PROG}.1 @ONLY)
  add_custom_command(OUTPUT ${stage_man_dir}/${PROG}.1.gz
    COMMAND ${STAGE_GZIP} -9n -c ${PROG}.1 > ${PROG}.1.gz
    DEPENDS ${stage_man_dir}/${PROG}.1
    WORKING_DIRECTORY ${stage_man_dir}
    COMMENT "Manual page of ${PROG}")
  list(APPEND stage_man_pages ${stage_man_dir}/${PROG}.1.gz)
endforeach()
if(NOT stage_man_pages)
  return()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${stage_man_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${stage_man_dir}/changelog.gz
  COMMAND ${STAGE_GZIP} -9n -c changelog > changelog.gz
  DEPENDS ${stage_man_dir}/changelog
  WORKING_DIRECTORY ${stage_man_dir}
  COMMENT "Package changelog")
add_custom_target(stage_package_docs ALL DEPENDS ${stage_man_pages} ${stage_man_dir}/changelog.gz)
install(FILES ${stage_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT scenes)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${stage_man_dir}/changelog.gz DESTINATION ${stage_doc_dir}
  COMPONENT scenes)

# ---- the package -------------------------------------------------------------
set(CPACK_GENERATOR DEB)
# Everything is in the one component "scenes" (install.cmake): installing it alone
# writes install_manifest_scenes.txt, not the manifest of `cmake --install`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};scenes;/")
set(CPACK_PACKAGE_NAME ${stage_package_name})
set(CPACK_PACKAGE_VERSION ${stage_package_version})
set(CPACK_PACKAGE_VENDOR "Desktop scenes maintainers")
set(CPACK_PACKAGE_CONTACT "Desktop scenes maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three short drug-information cartoons played over the desktop")
set(CPACK_PACKAGE_DESCRIPTION "lsd_scene, alcohol_scene and ecstasy_scene each take a picture of the
desktop, cover the primary monitor with it and play a short cartoon with
sounds on top, so that it seems to happen on the desktop itself. Each ends
on an info sign that opens the campaign's page about that drug in the web
browser. A right click offers to tell a friend by e-mail, the page and
Exit; Escape ends a program at any time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Read at run time, not linked: the MIME database through which GIO finds the
# browser and mail program, and a font for the menu's texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info, fonts-dejavu-core, libsdl2-ttf-2.0-0, libfontconfig1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "x-www-browser, mail-reader")
set(CPACK_PACKAGE_FILE_NAME ${stage_package_name}_${stage_package_version})
include(CPack)

# The package, made and taken apart again (tests/package/check_deb.sh).
add_test(NAME package_deb COMMAND ${PROJECT_SOURCE_DIR}/tests/package/check_deb.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300)
