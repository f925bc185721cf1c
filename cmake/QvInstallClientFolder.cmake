# Run by `cmake --install` (and by cpack) after the client's folder is filled:
# the bin link, the desktop entry whose Exec= is the installed program, and the
# install manifest that lists every file of <prefix>/lib/quorvel. An upgrade
# replaces the folder only when this manifest is there, and removes the old
# folder by it.
set(qv_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(qv_folder "${qv_root}/lib/quorvel")

file(MAKE_DIRECTORY "${qv_root}/bin")
file(REMOVE "${qv_root}/bin/quorvel")
file(CREATE_LINK ../lib/quorvel/quorvel "${qv_root}/bin/quorvel" SYMBOLIC)
message(STATUS "Installing: ${qv_root}/bin/quorvel -> ../lib/quorvel/quorvel")

include("${CMAKE_CURRENT_LIST_DIR}/QvDesktopEntry.cmake")
qv_write_desktop_entry("${QV_DESKTOP_TEMPLATE}" "${CMAKE_INSTALL_PREFIX}/lib/quorvel/quorvel"
  "${qv_root}/share/applications/quorvel.desktop")
message(STATUS "Installing: ${qv_root}/share/applications/quorvel.desktop")

file(GLOB_RECURSE qv_files LIST_DIRECTORIES false RELATIVE "${qv_folder}" "${qv_folder}/*")
list(REMOVE_ITEM qv_files install-manifest self-upgrade)
list(SORT qv_files)
set(qv_manifest "# quorvel install manifest 1\n")
foreach(qv_file IN LISTS qv_files)
  string(APPEND qv_manifest "${qv_file}\n")
endforeach()
file(WRITE "${qv_folder}/install-manifest" "${qv_manifest}")
message(STATUS "Installing: ${qv_folder}/install-manifest")
