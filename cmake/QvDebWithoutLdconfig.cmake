# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS, which
# sets CPACK_PACKAGE_FILES): takes the postinst and postrm out of each Debian
# package. cpack writes them for a package that holds a library in or below
# /usr/lib, and all they do is run ldconfig. The package's libraries are the
# program's own modules in /usr/lib/quorvel, a folder the loader never
# searches and its cache never lists (the program opens them by path), so
# ldconfig has nothing to do for them; and where it would, dpkg's trigger runs
# it, not a maintainer script. Scripts that do anything else stop the build.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(folder ${package} DIRECTORY)
  set(control ${folder}/control.tar.gz)
  execute_process(COMMAND ar p ${package} control.tar.gz OUTPUT_FILE ${control} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND tar -tzf ${control} OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
  set(scripts)
  foreach(script postinst postrm)
    if(NOT members MATCHES "(^|\n)\\./${script}\n")
      continue()
    endif()
    execute_process(COMMAND tar -xzOf ${control} ./${script} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
    if(NOT text MATCHES "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
      message(FATAL_ERROR "${package}: its ${script} does more than run ldconfig:\n${text}")
    endif()
    list(APPEND scripts ./${script})
  endforeach()
  if(scripts)
    # The control member again without them, in its place in the archive.
    execute_process(COMMAND gzip -dc ${control}
      COMMAND tar --delete -f - ${scripts}
      COMMAND gzip -9n
      OUTPUT_FILE ${control}.new COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${control}.new ${control})
    execute_process(COMMAND ar r ${package} control.tar.gz WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE ${control})
endforeach()
