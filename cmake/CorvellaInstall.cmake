# SPDX-License-Identifier: GPL-3.0-or-later
# Installation: `cmake --install build --prefix P` (DESTDIR is honoured) puts the
# programs into P/bin, the manual, the licence and the changelog into
# P/share/doc/corvella (where Help looks, relative to the program), and the
# launcher, icons, AppStream metadata and manual pages where desktops, software
# centres and man look for them.
include(GNUInstallDirs)

# The reverse-DNS name of the application: launcher, icons and metadata file.
set(CORVELLA_APP_ID org.corvella.corvella)
set(CORVELLA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvella)
set(CORVELLA_LINUX_DIR ${CMAKE_SOURCE_DIR}/resources/linux)

install(TARGETS corvella-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The licence in Debian's machine-readable form, and the history of releases,
# compressed as Debian keeps it (-n: no time stamp, so that builds are reproducible).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CORVELLA_LINUX_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog
  COMMAND ${GZIP_EXECUTABLE} -9nf ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${CORVELLA_LINUX_DIR}/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CORVELLA_LINUX_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CORVELLA_DOC_DIR})

if(CORVELLA_GUI)
  install(TARGETS corvella RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/docs/manual.html DESTINATION ${CORVELLA_DOC_DIR})
  # Help finds the manual from the program's own folder, so that any prefix works.
  file(RELATIVE_PATH doc_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CORVELLA_DOC_DIR})
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/platform/Manual.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS CORVELLA_DOC_FROM_BIN="${doc_from_bin}")

  install(FILES ${CORVELLA_LINUX_DIR}/${CORVELLA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  configure_file(${CORVELLA_LINUX_DIR}/${CORVELLA_APP_ID}.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/${CORVELLA_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${CORVELLA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  # Drawn by resources/make_skin.py --icons, like the window's own icon.
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/icon_${size}.png
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME ${CORVELLA_APP_ID}.png)
  endforeach()
endif()

# Manual pages, made from each program's --help by help2man, so that they never
# drift from what the programs say. Without help2man there are none.
find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE)
  set(man_pages)
  set(programs corvella-cli "edit MP3 and WAV files from the command line without re-encoding")
  if(CORVELLA_GUI)
    list(APPEND programs corvella "edit MP3 and WAV files without re-encoding")
  endif()
  while(programs)
    list(POP_FRONT programs program description)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      # The usage text needs no display; without one the window program never starts its toolkit.
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              ${HELP2MAN_EXECUTABLE} --no-info --version-string=${PROJECT_VERSION} --name=${description}
              --include=${CORVELLA_LINUX_DIR}/${program}.h2m --output=${CMAKE_BINARY_DIR}/man/${program}.1
              $<TARGET_FILE:${program}>
      COMMAND ${GZIP_EXECUTABLE} -9nf ${CMAKE_BINARY_DIR}/man/${program}.1
      DEPENDS ${program} ${CORVELLA_LINUX_DIR}/${program}.h2m
      COMMENT "Manual page ${program}.1"
      VERBATIM)
    list(APPEND man_pages ${page})
  endwhile()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages are made")
endif()
