# `make install PREFIX=...` (cmake --install build --prefix ...): both programs, the asset
# catalogue with the font rules (found by the programs beside themselves, in
# PREFIX/share/tessary/assets), a systemd user unit that runs the live page and a desktop
# entry that opens it.
include(GNUInstallDirs)

set(TESSARY_SERVE_PORT 47520)  # the serve_port setting's default (platform/settings.h)

install(TARGETS tessary-widget tessaryctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TESSARY_ROOT}/assets/colors.json ${TESSARY_ROOT}/assets/Icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessary/assets)
install(FILES ${TESSARY_ROOT}/assets/fonts/fonts.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessary/assets/fonts)
if(EXISTS ${TESSARY_ROOT}/assets/locale)
  install(DIRECTORY ${TESSARY_ROOT}/assets/locale DESTINATION ${CMAKE_INSTALL_DATADIR}/tessary/assets)
endif()

# The unit and the desktop entry name the installed program, so they are written at install
# time, when the prefix is known (cmake --install --prefix may differ from the configured one).
install(CODE "
  set(TESSARY_SERVE_PORT ${TESSARY_SERVE_PORT})
  set(TESSARY_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(TESSARY_INSTALL_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  configure_file(${TESSARY_ROOT}/packaging/tessary-widget.service.in
                 ${CMAKE_BINARY_DIR}/packaging/tessary-widget.service @ONLY)
  configure_file(${TESSARY_ROOT}/packaging/tessary-widget.desktop.in
                 ${CMAKE_BINARY_DIR}/packaging/tessary-widget.desktop @ONLY)
")
# share/systemd/user is on the user manager's path for /usr, /usr/local and ~/.local alike.
install(FILES ${CMAKE_BINARY_DIR}/packaging/tessary-widget.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tessary-widget.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Man pages and bash completion, written from the programs' own --help after they are built
# (scripts/command-docs), so that they always list what the programs accept.
foreach(program tessary-widget tessaryctl)
  set(page ${CMAKE_BINARY_DIR}/share/man/man1/${program}.1)
  set(completion ${CMAKE_BINARY_DIR}/share/bash-completion/completions/${program})
  add_custom_command(
    OUTPUT ${page} ${completion}
    COMMAND /usr/bin/python3 ${TESSARY_ROOT}/scripts/command-docs man $<TARGET_FILE:${program}> ${page}
    COMMAND /usr/bin/python3 ${TESSARY_ROOT}/scripts/command-docs completion
            $<TARGET_FILE:${program}> ${completion}
    DEPENDS ${program} ${TESSARY_ROOT}/scripts/command-docs
    COMMENT "Writing ${program}'s man page and bash completion")
  add_custom_target(${program}_docs ALL DEPENDS ${page} ${completion})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
