# The desktop entry of the program: the template with @QV_DESKTOP_EXEC@ set to
# the program's path as the first argument of Exec=, quoted only when the
# freedesktop.org rules for Exec= ask for it. Desktops whose xdg-open reads the
# first word of Exec= as it stands (Debian 12's on a desktop it does not
# recognise) then start a program whose path needs no quotes.
#
# Included by the build and by the install script; run with -P to write one
# entry: cmake -DQV_DESKTOP_TEMPLATE=... -DQV_DESKTOP_PROGRAM=... -DQV_DESKTOP_OUTPUT=... -P QvDesktopEntry.cmake

# out = path as one argument of Exec=: in double quotes (", `, $ and \
# escaped) when it holds a reserved character; then the string escapes of a
# desktop entry value (\ doubled, tab and newline written out) and % doubled,
# since a single % starts a field code.
function(qv_desktop_exec_argument path out)
  set(argument "${path}")
  if(argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" argument "${argument}")
    set(argument "\"${argument}\"")
  endif()
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "\t" "\\t" argument "${argument}")
  string(REPLACE "\n" "\\n" argument "${argument}")
  string(REPLACE "%" "%%" argument "${argument}")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

function(qv_write_desktop_entry template program output)
  qv_desktop_exec_argument("${program}" QV_DESKTOP_EXEC)
  configure_file("${template}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  qv_write_desktop_entry("${QV_DESKTOP_TEMPLATE}" "${QV_DESKTOP_PROGRAM}" "${QV_DESKTOP_OUTPUT}")
endif()
