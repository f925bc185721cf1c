# Fuzz harnesses: each a LLVMFuzzerTestOneInput over one reader of outside bytes.
#
# In the normal build a harness links a replay main that feeds it every file of
# its corpus, and runs as the CTest test fuzz_<name> (label fuzz): crashes and
# broken promises of the committed inputs fail there without any sanitizer.
# With QV_FUZZ (clang only, see scripts/fuzz) the same harness links libFuzzer,
# and everything it links is built with AddressSanitizer and
# UndefinedBehaviorSanitizer and the fuzzer's coverage counters. With
# QV_FUZZ_REPLAY as well it keeps the replay main and its test, without the
# coverage counters: the sanitizers' build of a harness for one replay (CI).
option(QV_FUZZ "Build the fuzz harnesses for libFuzzer with the sanitizers (clang)" OFF)
option(QV_FUZZ_REPLAY "With QV_FUZZ: the harnesses replay their corpora instead of fuzzing" OFF)
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (scripts/fuzz configures clang-16)")
  endif()
  set(sanitizers address,undefined)
  if(NOT QV_FUZZ_REPLAY)
    string(APPEND sanitizers ",fuzzer-no-link")
  endif()
  # Any undefined behaviour stops the run, so the fuzzer keeps the input.
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
set(QV_FUZZ_ENGINE OFF)
if(QV_FUZZ AND NOT QV_FUZZ_REPLAY)
  set(QV_FUZZ_ENGINE ON)
endif()

# qv_add_fuzz_harness(NAME <name> SOURCES <files...> LIBS <libs...> [CORPUS <dir>]):
# the harness fuzz_<name>; its corpus is fuzz/corpus/<name>/ unless CORPUS says
# otherwise. Inputs that once found a fault stay in the corpus as its tests.
function(qv_add_fuzz_harness)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_NAME OR NOT F_SOURCES)
    message(FATAL_ERROR "qv_add_fuzz_harness needs NAME and SOURCES")
  endif()
  set(corpus ${F_CORPUS})
  if(NOT corpus)
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME})
  endif()
  set(target fuzz_${F_NAME})
  add_executable(${target} ${F_SOURCES})
  qv_strict(${target})
  target_link_libraries(${target} PRIVATE ${F_LIBS} qvfuzzcheck)
  # The tracing library the harness logs through (fuzz/common/QvFuzzTracer.cpp).
  add_dependencies(${target} qvtracer)
  target_compile_definitions(${target} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(QV_FUZZ_ENGINE)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_link_libraries(${target} PRIVATE qvfuzzreplay)
  if(NOT QV_FUZZ)
    # The replay's own code, as a test program's: the readers it feeds are
    # built as the deliverables are.
    target_compile_options(${target} PRIVATE ${QV_TEST_OPTIMIZATION})
  endif()
  add_test(NAME ${target} COMMAND ${target} ${corpus})
  set(home ${CMAKE_BINARY_DIR}/test-home/${target})
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 60
    ENVIRONMENT "XDG_STATE_HOME=${home}/state;XDG_CACHE_HOME=${home}/cache;XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;QV_TEST_HOME=${home}")
endfunction()
