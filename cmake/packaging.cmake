# What `cmake --install` puts beside the programs, and the packages CPack makes of it:
#   Linux:   cmake --build --preset release --target package   -> delver_VERSION_ARCH.deb
#   Windows: cmake --build --preset mingw-release --target package
#                                                -> delver-VERSION-windows-x64.zip
include(GNUInstallDirs)

set(DELVER_DATA "${PROJECT_SOURCE_DIR}/data")
set(DELVER_PACKAGE_MAINTAINER "The Delver developers <delver@horinuki.invalid>" CACHE STRING
    "Maintainer of the Debian package: a name and an address")

if(UNIX AND NOT APPLE)
  # --- Linux: the desktop's menus, the icon theme, AppStream, manual pages, the file
  # managers' context menus.
  set(share ${CMAKE_INSTALL_DATADIR})
  set(generated "${PROJECT_BINARY_DIR}/packaging")
  file(MAKE_DIRECTORY "${generated}")

  if(TARGET delver)
    # The help button finds the text in PREFIX/share/delver.
    install(FILES "${DELVER_DATA}/how to use DV.txt" DESTINATION ${share}/delver)
    install(FILES "${DELVER_DATA}/delver.desktop" DESTINATION ${share}/applications
            RENAME ${DELVER_APP_ID}.desktop)
    foreach(size 16 22 24 32 48 64 128 256)
      install(FILES "${DELVER_DATA}/icons/${size}x${size}/delver.png"
              DESTINATION ${share}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    configure_file("${DELVER_DATA}/linux/delver.metainfo.xml.in"
                   "${generated}/${DELVER_APP_ID}.metainfo.xml" @ONLY)
    install(FILES "${generated}/${DELVER_APP_ID}.metainfo.xml" DESTINATION ${share}/metainfo)

    # "Make folders here with Delver" on a folder or file and on a folder's background.
    # Dolphin and Nemo read these system-wide; the Nautilus extension needs
    # nautilus-python. Thunar keeps its actions in the user's own file (see the README).
    install(FILES "${DELVER_DATA}/file-managers/delver-dolphin.desktop"
            DESTINATION ${share}/kio/servicemenus RENAME delver-make-here.desktop)
    # Dolphin takes a service menu from the user's own folders only when it is
    # executable (the system's folders need no such mark): `cmake --install` into a
    # prefix under the home folder sets it.
    install(CODE [[
      set(menu "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/kio/servicemenus/delver-make-here.desktop")
      if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "/" AND
         CMAKE_INSTALL_PREFIX MATCHES "^$ENV{HOME}/" AND EXISTS "${menu}")
        file(CHMOD "${menu}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
             GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    ]])
    install(FILES "${DELVER_DATA}/file-managers/delver-item.nemo_action"
                  "${DELVER_DATA}/file-managers/delver-background.nemo_action"
            DESTINATION ${share}/nemo/actions)
    install(FILES "${DELVER_DATA}/file-managers/delver_nautilus.py"
            DESTINATION ${share}/nautilus-python/extensions)
  endif()

  # Manual pages, compressed as Debian keeps them (-n: no name or time stamp inside,
  # so the same page gives the same bytes).
  find_program(DELVER_GZIP gzip REQUIRED)
  set(pages)
  foreach(program delver delver-cli)
    if(TARGET ${program})
      configure_file("${DELVER_DATA}/linux/${program}.1" "${generated}/${program}.1" @ONLY)
      add_custom_command(OUTPUT "${generated}/${program}.1.gz"
                         COMMAND ${DELVER_GZIP} -9n -c "${generated}/${program}.1"
                                 > "${generated}/${program}.1.gz"
                         DEPENDS "${generated}/${program}.1" VERBATIM)
      list(APPEND pages "${generated}/${program}.1.gz")
    endif()
  endforeach()
  add_custom_target(delver_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Completions of delver-cli's options, where bash-completion and zsh look for them.
  if(TARGET delver-cli)
    install(FILES "${DELVER_DATA}/linux/completions/delver-cli.bash"
            DESTINATION ${share}/bash-completion/completions RENAME delver-cli)
    install(FILES "${DELVER_DATA}/linux/completions/_delver-cli"
            DESTINATION ${share}/zsh/vendor-completions)
  endif()

  # Debian's place for the copyright and the changelog of a package, and the changes
  # of each release for people (CHANGELOG.md, newest first).
  configure_file("${DELVER_DATA}/linux/changelog" "${generated}/changelog" @ONLY)
  add_custom_command(OUTPUT "${generated}/changelog.gz"
                     COMMAND ${DELVER_GZIP} -9n -c "${generated}/changelog"
                             > "${generated}/changelog.gz"
                     DEPENDS "${generated}/changelog" VERBATIM)
  add_custom_target(delver_changelog ALL DEPENDS "${generated}/changelog.gz")
  configure_file("${DELVER_DATA}/linux/copyright" "${generated}/copyright" @ONLY)
  install(FILES "${generated}/copyright" "${generated}/changelog.gz"
                "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
          DESTINATION ${share}/doc/delver)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME delver)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DELVER_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link, as dpkg-shlibdeps finds them (Qt 6, libstdc++).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The window's captions are Japanese: without a Japanese face a desktop that has only
  # DejaVu shows boxes. IPA Gothic comes first, a small package (3.5 MB) with a
  # proportional Gothic (IPAPGothic) close to the design's; VL Gothic and IPA fonts are
  # what Debian's Japanese desktop task installs, and Noto Sans CJK what many desktops
  # have already, so any of them satisfies the dependency without a download.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "fonts-ipafont-gothic | fonts-vlgothic | fonts-noto-cjk | fonts-takao-gothic")
  # The help button opens the text with the desktop's viewer, through xdg-open; the
  # Nautilus menu entry needs nautilus-python.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus")
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY below; this is the text under it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Delver (Horinuki) reproduces the part of a folder path that you mark as
nested folders inside a destination folder, and on request the source
folder's direct subfolders or its whole subfolder tree below them. Only
folders are ever created: no file is read, copied, moved or deleted.

This package holds the window program delver (in Japanese), the
command-line program delver-cli, and the entries that put delver on the
desktop's menu and on the context menus of Dolphin, Nemo and Nautilus.")
  set(CPACK_STRIP_FILES ON)
  # Debian's modes whatever the umask of the machine that builds the package.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
elseif(WIN32)
  # --- Windows: one folder, Delver, with both programs, the help text, a readme, the
  # licence and the two files that add and remove the right-click menu entry.
  set(generated "${PROJECT_BINARY_DIR}/packaging")
  file(MAKE_DIRECTORY "${generated}")
  # The registry editor reads a .reg file with Japanese text only as UTF-16 with a byte
  # order mark; the readme and the licence get one too, and Windows's line ends.
  find_program(DELVER_ICONV iconv)
  set(windows_texts)
  foreach(name add-context-menu.reg remove-context-menu.reg readme.txt LICENSE.txt)
    set(source "${DELVER_DATA}/windows/${name}")
    set(to UTF-16LE)
    set(bom "\\377\\376")
    if(name MATCHES "\\.txt$")
      set(to UTF-8)
      set(bom "\\357\\273\\277")
    endif()
    if(name STREQUAL "LICENSE.txt")
      set(source "${PROJECT_SOURCE_DIR}/LICENSE")
    endif()
    add_custom_command(
      OUTPUT "${generated}/${name}"
      COMMAND sh -c "{ printf '${bom}'; sed 's/$/\\r/' \"$1\" | \"$2\" -f UTF-8 -t ${to}; } > \"$3\""
              sh "${source}" "${DELVER_ICONV}" "${generated}/${name}"
      DEPENDS "${source}" VERBATIM)
    list(APPEND windows_texts "${generated}/${name}")
  endforeach()
  if(DELVER_ICONV)
    add_custom_target(delver_windows_texts ALL DEPENDS ${windows_texts})
    install(FILES ${windows_texts} DESTINATION .)
  else()
    message(STATUS "iconv not found: the Windows zip leaves out the readme and .reg files")
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME delver)
  set(CPACK_PACKAGE_FILE_NAME "delver-${PROJECT_VERSION}-windows-x64")
  # The zip holds one folder, Delver, which the .reg files expect in
  # %LOCALAPPDATA%\Programs.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /Delver)
endif()

set(CPACK_PACKAGE_VENDOR "The Delver developers")
set(CPACK_PACKAGE_CONTACT "${DELVER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reproduce the marked part of a folder path as nested folders")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
