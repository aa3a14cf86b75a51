# Runs the Windows test executables of a cross build under Wine: every test command
# that names one of our executables goes through wine-run.sh, which keeps its own Wine
# prefix inside the build tree.
find_program(DELVER_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(DELVER_WINE64 wine64)
if(NOT DELVER_WINE64)
  message(STATUS "wine64 not found: the Windows tests can be built but not run here")
  return()
endif()
get_filename_component(DELVER_WINE_DIR "${DELVER_WINE64}" DIRECTORY)
set(DELVER_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
set(DELVER_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
