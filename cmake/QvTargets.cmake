# Helpers shared by every folder's CMakeLists.

# Warnings as errors on our own code only; generated code is built without them.
# The fuzz build (clang, see QvFuzz.cmake) keeps them warnings: the tree is held
# to GCC's.
function(qv_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(NOT QV_FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QV_ASAN)
    # The sanitizers' instrumentation makes GCC 12 report false uses of
    # uninitialised values inside the standard library.
    target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
  endif()
endfunction()

# qv_function_sections(<target>): each function of the target's own files in a
# section of its own, so that a relink with --gc-sections names every function
# the program never reaches (scripts/check-unreached, the test
# check_unreached). The program itself is linked as before, every section
# kept.
function(qv_function_sections target)
  target_compile_options(${target} PRIVATE -ffunction-sections)
endfunction()

# qv_glob_sources(<var> <dir>): the .cpp files of one folder, tests left out.
function(qv_glob_sources var dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "_test\\.cpp$")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# qv_unity(<target>): the library's sources compiled QV_UNITY_BATCH_SIZE to a
# unit. A file alone spends most of its time parsing the headers it shares with
# its neighbours (the schema's, the standard library's, Qt's) and emitting the
# same inline code; file-local names of one library's files must therefore not
# meet. Thirty-two files to a unit take about a fifth less CPU time than two
# units of sixteen (the core's and the model's most, whose units emit the same
# schema and JSON code).
set(QV_UNITY_BATCH_SIZE 32 CACHE STRING "Source files of a library compiled as one unit")
function(qv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
endfunction()

# Test files compiled together as one unit: the headers they share (the core's,
# the schema's, the test framework's) are parsed once per unit instead of once per
# file, which is most of a test file's compile time. Sixteen files to a unit compile in
# about 70 % of the time that two units of eight take.
set(QV_TEST_UNIT_SIZE 16 CACHE STRING "Test files compiled as one unit (1: each alone)")
# The code under test is built as the deliverables are; the tests' own code needs
# no more than -Og, which compiles a unit in about three quarters of the time of
# -O1 (and -O1 in half that of -O2): the whole build takes 10 % less CPU time.
set(QV_TEST_OPTIMIZATION -Og CACHE STRING "Optimisation of the test programs' own code")

# qv_test_units(<var> <program> <tests...>): the sources that compile <tests>,
# QV_TEST_UNIT_SIZE to a generated unit. A file that opens a named namespace at
# file scope (to reach the core's names unqualified) cannot be wrapped in a
# namespace of its own and is compiled alone.
function(qv_test_units var program)
  set(units)
  set(batch)
  foreach(src ${ARGN})
    file(STRINGS ${src} named REGEX "^namespace [A-Za-z_:]+ {" LIMIT_COUNT 1)
    if(named OR QV_TEST_UNIT_SIZE LESS 2)
      list(APPEND units ${src})
    else()
      list(APPEND batch ${src})
    endif()
  endforeach()
  while(batch)
    list(LENGTH batch left)
    if(left GREATER QV_TEST_UNIT_SIZE)
      list(SUBLIST batch 0 ${QV_TEST_UNIT_SIZE} members)
      list(SUBLIST batch ${QV_TEST_UNIT_SIZE} -1 batch)
    else()
      set(members ${batch})
      set(batch)
    endif()
    list(GET members 0 first)
    get_filename_component(first ${first} NAME_WE)
    set(unit ${CMAKE_BINARY_DIR}/test-units/${program}/${first}_unit.cpp)
    add_custom_command(OUTPUT ${unit}
      COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/cmake/TestBatch.py ${unit} ${members}
      DEPENDS ${members} ${CMAKE_SOURCE_DIR}/cmake/TestBatch.py
      COMMENT "Test unit ${program}/${first}_unit.cpp" VERBATIM)
    list(APPEND units ${unit})
  endwhile()
  set(${var} ${units} PARENT_SCOPE)
endfunction()

# A test's name is also its home's (test-home/<name>): two tests of one name,
# in two folders, would share it, so each name is taken once.
function(qv_claim_test_name name)
  get_property(taken GLOBAL PROPERTY QV_TEST_NAMES)
  if(name IN_LIST taken)
    message(FATAL_ERROR "two tests are named ${name}: they would share test-home/${name}")
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_TEST_NAMES ${name})
endfunction()

# What every test and benchmark process adds to its environment. No sound
# server runs for them, so a media player's automatic sink would try JACK's
# next, whose library leaves a database of the user's in /dev/shm.
set(QV_TEST_ENVIRONMENT "GST_PLUGIN_FEATURE_RANK=jackaudiosink:NONE,jackaudiosrc:NONE")
# The socket of the protocol test servers' starter (testing/server/starter.py),
# in the home of the test that starts it: every test and benchmark requires
# that fixture, so CTest starts it first and stops it last.
set(QV_SERVER_STARTER ${CMAKE_BINARY_DIR}/test-home/server_starter/starter/socket)

# qv_add_tests(DIR <dirs...> LIBS <libs...> [PCH <target>] [PROGRAM <name>]): the
# <Name>_test.cpp files of <dirs> link into one test program, <name> (by default
# the first folder's path below the source root, "/" as "_", then "_tests"),
# compiled QV_TEST_UNIT_SIZE to a unit across the folders (a folder with few
# tests does not make a unit of its own); calls of one CMakeLists that name the
# same program share it. Few programs instead of one per file keep
# the core linked a few times instead of a few hundred. Each file stays a CTest
# test of its own name, run in a process of its own (`--test-file`). The label is
# `unit` unless the file says otherwise in a line "// test-label: peer" (or gui,
# e2e). A line "// test-timeout: N" raises the default time limit of 120 seconds.
# A line "// test-scales: 1 2" runs a file of widgets again at each further
# scale, as the test <name>_<scale>x with QT_SCALE_FACTOR set. A line
# "// test-split: cases" makes each case of the file a CTest test of its own,
# <name>.<Suite>.<Case>, with the file's time limit and a home of its own, for
# files whose cases each take long: one slow case then cannot use up the others'
# time, and the cases run side by side.
function(qv_add_tests)
  cmake_parse_arguments(T "" "PCH;PROGRAM" "DIR;LIBS" ${ARGN})
  set(tests)
  foreach(dir ${T_DIR})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND tests ${found})
  endforeach()
  if(NOT tests)
    return()
  endif()
  set(program ${T_PROGRAM})
  if(NOT program)
    list(GET T_DIR 0 first_dir)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${first_dir})
    string(REPLACE "/" "_" program "${folder}_tests")
  endif()
  qv_test_units(units ${program} ${tests})
  if(TARGET ${program})
    target_sources(${program} PRIVATE ${units})
    target_link_libraries(${program} PRIVATE ${T_LIBS})
  else()
    add_executable(${program} ${units})
    qv_strict(${program})
    # A test fixture in an anonymous namespace is the base of gtest's test
    # classes; inside a unit, GCC warns of that as it does for headers, though
    # each test file is included only once.
    target_compile_options(${program} PRIVATE -Wno-subobject-linkage ${QV_TEST_OPTIMIZATION})
    target_link_libraries(${program} PRIVATE ${T_LIBS} qvtestmain GTest::gtest GTest::gmock)
    if(T_PCH)
      # A precompiled header only fits programs built with its own optimisation.
      target_compile_options(${T_PCH} PRIVATE ${QV_TEST_OPTIMIZATION})
      target_precompile_headers(${program} REUSE_FROM ${T_PCH})
      # With the schema precompiled, GCC 12 reports out-of-bounds copies inside
      # libstdc++'s own string concatenation that cannot happen: keep them
      # warnings.
      target_compile_options(${program} PRIVATE -Wno-error=array-bounds)
    endif()
    target_compile_definitions(${program} PRIVATE
      QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # Test programs load the real tracing library from <build>/lib/quorvel, as
    # the deliverables do: never run one before the library is built.
    add_dependencies(${program} qvtracer)
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(file ${src} NAME)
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
    set(cases "")
    file(STRINGS ${src} split_line REGEX "^// test-split: cases" LIMIT_COUNT 1)
    if(split_line)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
      file(STRINGS ${src} declared REGEX "^TEST(_F)?\\(")
      file(STRINGS ${src} cases REGEX "^TEST(_F)?\\([A-Za-z0-9_]+, *[A-Za-z0-9_]+\\)")
      list(LENGTH declared declared_count)
      list(LENGTH cases case_count)
      if(NOT declared_count EQUAL case_count)
        message(FATAL_ERROR "${src}: a file split into its cases declares each case on one line")
      endif()
      list(TRANSFORM cases REPLACE "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\).*" "\\2.\\3")
    endif()
    file(STRINGS ${src} scales_line REGEX "^// test-scales: " LIMIT_COUNT 1)
    set(scales 1)
    if(scales_line)
      string(REGEX REPLACE "^// test-scales: *" "" scales "${scales_line}")
      separate_arguments(scales UNIX_COMMAND "${scales}")
    endif()
    foreach(scale ${scales})
      set(test ${name})
      set(scaled)
      if(NOT scale STREQUAL "1")
        set(test ${name}_${scale}x)
        set(scaled ";QT_SCALE_FACTOR=${scale}")
      endif()
      set(runs ${test})
      set(commands "--test-file=${file}")
      if(cases)
        list(TRANSFORM cases PREPEND "${test}." OUTPUT_VARIABLE runs)
        list(TRANSFORM cases PREPEND "--gtest_filter=" OUTPUT_VARIABLE commands)
      endif()
      foreach(run argument IN ZIP_LISTS runs commands)
        qv_claim_test_name(${run})
        add_test(NAME ${run} COMMAND ${program} ${argument})
        # Every test process gets its own state, cache and data folders, so the
        # tracing library (which opens its log as soon as it is loaded) never
        # writes into the developer's home.
        set(home ${CMAKE_BINARY_DIR}/test-home/${run})
        # A longer limit marks a longer test: those start first, so that a
        # fresh build (no timings of an earlier run) does not end on one.
        # A run whose tests skipped shows as not run (testing/main says so).
        set_tests_properties(${run} PROPERTIES LABELS ${label} TIMEOUT ${timeout} COST ${timeout}
          SKIP_REGULAR_EXPRESSION "QV-SKIPPED: " FIXTURES_REQUIRED server_starter
          ENVIRONMENT "XDG_STATE_HOME=${home}/state;XDG_CACHE_HOME=${home}/cache;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;QV_TEST_HOME=${home}${scaled};${QV_TEST_ENVIRONMENT}")
      endforeach()
    endforeach()
  endforeach()
endfunction()

# qv_add_benches(<program> FILES <benches...> LIBS <libs...> [SOURCES <more...>]
# [PCH <target>] [OWN_MAIN]): benchmark files in bench/ that link into one
# program, built with the rest and run once briefly by the tests. As with the
# tests, the files are compiled QV_TEST_UNIT_SIZE to a unit, each inside a
# namespace of its own, and each stays a CTest test of its own name, which runs
# the program with a filter for the benchmarks the file registers. A program with
# OWN_MAIN holds one file with its own main, run whole; it and its further
# sources compile as one unit, as a library's do.
function(qv_add_benches program)
  cmake_parse_arguments(B "OWN_MAIN" "PCH" "FILES;SOURCES;LIBS" ${ARGN})
  if(B_OWN_MAIN)
    add_executable(${program} ${B_FILES} ${B_SOURCES})
    qv_unity(${program})
    target_link_libraries(${program} PRIVATE ${B_LIBS} benchmark::benchmark)
  else()
    qv_test_units(units ${program} ${B_FILES})
    add_executable(${program} ${units} ${B_SOURCES})
    # Helpers in anonymous namespaces inside a unit: see qv_add_tests.
    target_compile_options(${program} PRIVATE -Wno-subobject-linkage)
    target_link_libraries(${program} PRIVATE ${B_LIBS} qvbenchmain)
  endif()
  qv_strict(${program})
  if(B_PCH)
    target_precompile_headers(${program} REUSE_FROM ${B_PCH})
  endif()
  add_dependencies(${program} qvtracer)
  foreach(src ${B_FILES})
    get_filename_component(name ${src} NAME_WE)
    set(filter)
    if(NOT B_OWN_MAIN)
      file(STRINGS ${src} registered REGEX "^BENCHMARK\\([A-Za-z0-9_]+\\)")
      list(TRANSFORM registered REPLACE "^BENCHMARK\\(([A-Za-z0-9_]+)\\).*" "\\1")
      list(JOIN registered "|" names)
      set(filter "--benchmark_filter=^(${names})(/|$)")
    endif()
    qv_claim_test_name(${name})
    add_test(NAME ${name} COMMAND ${program} --benchmark_min_time=0.01 ${filter})
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 300 FIXTURES_REQUIRED server_starter
      ENVIRONMENT "XDG_STATE_HOME=${home}/state;XDG_CACHE_HOME=${home}/cache;XDG_DATA_HOME=${home}/data;QV_TEST_HOME=${home};${QV_TEST_ENVIRONMENT}")
  endforeach()
endfunction()

# The run-time libraries export only their C entry points.
function(qv_module_library target version_script)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    PREFIX "lib")
  target_link_options(${target} PRIVATE -Wl,--version-script=${version_script})
  # In the fuzz build the sanitizers' run time is the loading program's.
  if(NOT QV_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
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
