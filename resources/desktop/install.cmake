# What `cmake --install` puts under the prefix: the program and its three
# libraries (in a folder of their own, found through a run path relative
# to the program), the desktop entry, the arpeggio file type, the icons,
# the AppStream metadata, the manual page and the help pages. The folder
# share/tarvel also tells the program that it runs from an install, so it
# keeps its settings in the user's configuration directory.
include(GNUInstallDirs)

set(TARVEL_DESKTOP_ID net.mossgrove.tarvel)
set(TARVEL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tarvel)
set(desktop_dir ${CMAKE_SOURCE_DIR}/resources/desktop)

set_target_properties(tarvelmain PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${TARVEL_PRIVATE_LIBDIR}")
set_target_properties(tarveltick tarvelplatform tarvelsystem PROPERTIES
  INSTALL_RPATH "$ORIGIN")

install(TARGETS tarvelmain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarveltick tarvelplatform tarvelsystem
        LIBRARY DESTINATION ${TARVEL_PRIVATE_LIBDIR})

install(FILES ${desktop_dir}/${TARVEL_DESKTOP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${TARVEL_DESKTOP_ID}.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${desktop_dir}/${TARVEL_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/icons/${TARVEL_DESKTOP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${desktop_dir}/icons/${TARVEL_DESKTOP_ID}-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TARVEL_DESKTOP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/tarvelmain.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvel/help
        FILES_MATCHING PATTERN "*.html")

# Straight into a live prefix (no DESTDIR, as packagers use), the desktop
# learns the new file type and entry at once; missing tools are no error.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    if(update_mime)
      execute_process(COMMAND ${update_mime}
                      "${CMAKE_INSTALL_PREFIX}/share/mime" ERROR_QUIET)
    endif()
    if(update_desktop)
      execute_process(COMMAND ${update_desktop}
                      "${CMAKE_INSTALL_PREFIX}/share/applications" ERROR_QUIET)
    endif()
  endif()
]])
