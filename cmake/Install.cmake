# `make install PREFIX=...` (cmake --install build --prefix ...) and the Debian package alike:
# both programs, the asset catalogue with the font rules (found by the programs beside
# themselves, in PREFIX/share/tessary/assets), a systemd user unit that runs the live page, the
# launcher that starts it with the session, a desktop entry, an XDG autostart entry, the icon in
# the hicolor theme, the AppStream metainfo a software centre reads, and the GNOME Shell
# extension that shows the running widget on the desktop.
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

# The unit, the launcher and the entries name the installed programs, so they are written at
# install time, when the prefix is known (cmake --install --prefix may differ from the
# configured one).
install(CODE "
  set(TESSARY_SERVE_PORT ${TESSARY_SERVE_PORT})
  set(TESSARY_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(TESSARY_INSTALL_LIBEXECDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/tessary\")
  foreach(file tessary-widget.service tessary-widget.desktop tessary-widget-autostart.desktop
               tessary-widget-launch)
    configure_file(${TESSARY_ROOT}/packaging/\${file}.in ${CMAKE_BINARY_DIR}/packaging/\${file} @ONLY)
  endforeach()
")
# share/systemd/user is on the user manager's path for /usr, /usr/local and ~/.local alike.
install(FILES ${CMAKE_BINARY_DIR}/packaging/tessary-widget.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tessary-widget.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/tessary-widget-launch
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessary)
# The layer-surface helper the widget starts on Wayland compositors with the layer shell.
install(TARGETS tessary-layer-surfaces RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessary)
install(FILES ${TESSARY_ROOT}/packaging/tessary-widget.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${TESSARY_ROOT}/packaging/com.tessarysocial.widget.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The autostart entry goes where sessions look for one (the XDG autostart folders), which is
# outside the prefix: /etc/xdg/autostart for /usr and /usr/local (the Debian package's
# /etc/xdg/autostart too), the user's own autostart folder for ~/.local, and PREFIX/etc/xdg/
# autostart for any other prefix (a staging folder, or one named in XDG_CONFIG_DIRS). Decided
# at install time, when the prefix is known; DESTDIR applies as to every other file.
install(CODE "set(tessary_autostart_entry ${CMAKE_BINARY_DIR}/packaging/tessary-widget-autostart.desktop)")
install(CODE [[
  set(home "$ENV{HOME}")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(autostart /etc/xdg/autostart)
  elseif(home AND CMAKE_INSTALL_PREFIX STREQUAL "${home}/.local")
    set(autostart "$ENV{XDG_CONFIG_HOME}")
    if(NOT autostart)
      set(autostart "${home}/.config")
    endif()
    string(APPEND autostart /autostart)
  else()
    set(autostart "${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart")
  endif()
  file(INSTALL "${tessary_autostart_entry}" DESTINATION "${autostart}" RENAME tessary-widget.desktop
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]])

# The GNOME Shell extension, where the Shell looks for extensions of every user under the
# prefix (a user enables it with `gnome-extensions enable`).
set(TESSARY_GNOME_EXTENSION_UUID tessary-widget@tessarysocial.com)
install(FILES ${TESSARY_ROOT}/gnome-extension/metadata.json
              ${TESSARY_ROOT}/gnome-extension/extension.js
              ${TESSARY_ROOT}/gnome-extension/liveWidget.js
              ${TESSARY_ROOT}/gnome-extension/stylesheet.css
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/${TESSARY_GNOME_EXTENSION_UUID})

# Man pages and bash completion, written from the programs' own --help and the settings table
# after they are built (scripts/command-docs), so that they always list what the programs accept.
foreach(program tessary-widget tessaryctl)
  set(page ${CMAKE_BINARY_DIR}/share/man/man1/${program}.1)
  set(completion ${CMAKE_BINARY_DIR}/share/bash-completion/completions/${program})
  add_custom_command(
    OUTPUT ${page} ${completion}
    COMMAND /usr/bin/python3 ${TESSARY_ROOT}/scripts/command-docs man $<TARGET_FILE:${program}>
            $<TARGET_FILE:tessary-settings-table> ${page}
    COMMAND /usr/bin/python3 ${TESSARY_ROOT}/scripts/command-docs completion
            $<TARGET_FILE:${program}> $<TARGET_FILE:tessary-settings-table> ${completion}
    DEPENDS ${program} tessary-settings-table ${TESSARY_ROOT}/scripts/command-docs
    COMMENT "Writing ${program}'s man page and bash completion")
  add_custom_target(${program}_docs ALL DEPENDS ${page} ${completion})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()
