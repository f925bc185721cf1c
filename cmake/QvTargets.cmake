# Helpers shared by every folder's CMakeLists.

# Warnings as errors on our own code only; generated code is built without them.
function(qv_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(QV_ASAN)
    # The sanitizers' instrumentation makes GCC 12 report false uses of
    # uninitialised values inside the standard library.
    target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# qv_glob_sources(<var> <dir>): the .cpp files of one folder, tests left out.
function(qv_glob_sources var dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "_test\\.cpp$")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# qv_add_tests(DIR <dir> LIBS <libs...> [PCH <target>]): one test program per
# <Name>_test.cpp in <dir>, each reusing the precompiled header of <target> when
# given. The CTest label is `unit` unless the file says otherwise in a line
# "// test-label: peer" (or gui, e2e). A line "// test-timeout: N" raises the
# default time limit of 120 seconds.
function(qv_add_tests)
  cmake_parse_arguments(T "" "DIR;PCH" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    file(STRINGS ${src} label_line REGEX "^// test-label: " LIMIT_COUNT 1)
    set(label unit)
    if(label_line)
      string(REGEX REPLACE "^// test-label: *([a-z0-9]+).*" "\\1" label "${label_line}")
    endif()
    file(STRINGS ${src} timeout_line REGEX "^// test-timeout: " LIMIT_COUNT 1)
    set(timeout 120)
    if(timeout_line)
      string(REGEX REPLACE "^// test-timeout: *([0-9]+).*" "\\1" timeout "${timeout_line}")
    endif()
    add_executable(${name} ${src})
    qv_strict(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    if(T_PCH)
      target_precompile_headers(${name} REUSE_FROM ${T_PCH})
      # With the schema precompiled, GCC 12 reports out-of-bounds copies inside
      # libstdc++'s own string concatenation that cannot happen: keep them
      # warnings.
      target_compile_options(${name} PRIVATE -Wno-error=array-bounds)
    endif()
    target_compile_definitions(${name} PRIVATE
      QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Test programs load the real tracing library from <build>/lib/quorvel, as
    # the deliverables do: never run one before the library is built.
    add_dependencies(${name} qvtracer)
    add_test(NAME ${name} COMMAND ${name})
    # Every test process gets its own state, cache and data folders, so the
    # tracing library (which opens its log as soon as it is loaded) never
    # writes into the developer's home.
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${timeout}
      ENVIRONMENT "XDG_STATE_HOME=${home}/state;XDG_CACHE_HOME=${home}/cache;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;QV_TEST_HOME=${home}")
  endforeach()
endfunction()

# A benchmark program in bench/, built with the rest and run once briefly by the
# tests, reusing the precompiled header of PCH <target> when given.
function(qv_add_bench name)
  cmake_parse_arguments(B "" "PCH" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  qv_strict(${name})
  if(B_PCH)
    target_precompile_headers(${name} REUSE_FROM ${B_PCH})
  endif()
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_dependencies(${name} qvtracer)
  add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.01)
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 300
    ENVIRONMENT "XDG_STATE_HOME=${home}/state;XDG_CACHE_HOME=${home}/cache;XDG_DATA_HOME=${home}/data;QV_TEST_HOME=${home}")
endfunction()

# The run-time libraries export only their C entry points.
function(qv_module_library target version_script)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib")
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${version_script} -Wl,--no-undefined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
endfunction()

# qv_program_pch(<target> LIBS <libs...> HEADERS <headers...>): a target that only
# holds a precompiled header for programs to reuse. Programs are compiled as
# position-independent executables, which a library's precompiled header does not
# match, so they cannot share the core's. A mismatch is an error (-Winvalid-pch
# under -Werror), never a silent fallback to parsing.
function(qv_program_pch target)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  add_library(${target} OBJECT ${CMAKE_SOURCE_DIR}/cmake/ProgramPch.cpp)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE -fPIE)
  qv_strict(${target})
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  target_precompile_headers(${target} PRIVATE ${P_HEADERS})
endfunction()
