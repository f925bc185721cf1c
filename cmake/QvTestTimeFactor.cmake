# Read by CTest before the tests' files: each test's TIMEOUT, as the build set
# it, grows by QV_TEST_TIME_FACTOR (a number of at least 1) when the run's
# environment has it, as the tests' own deadlines do (testing/TestTime.h).
if(DEFINED ENV{QV_TEST_TIME_FACTOR} AND "$ENV{QV_TEST_TIME_FACTOR}" MATCHES "^([0-9]+)(\\.([0-9]+))?$")
  # CMake counts in integers: the factor in thousandths.
  set(qv_fraction "${CMAKE_MATCH_3}000")
  string(SUBSTRING "${qv_fraction}" 0 3 qv_fraction)
  math(EXPR qv_time_factor_milli "${CMAKE_MATCH_1} * 1000 + 1${qv_fraction} - 1000")
  if(qv_time_factor_milli GREATER 1000)
    # Each argument is passed on as it came, one bracket argument each: a
    # value that is a list (ENVIRONMENT's) would otherwise be split into
    # property names and values of its own.
    function(set_tests_properties)
      set(call "_set_tests_properties(")
      set(timeout_next FALSE)
      math(EXPR last "${ARGC} - 1")
      foreach(i RANGE ${last})
        set(arg "${ARGV${i}}")
        if(timeout_next)
          math(EXPR arg "(${arg} * ${qv_time_factor_milli} + 999) / 1000")
          set(timeout_next FALSE)
        elseif(arg STREQUAL "TIMEOUT")
          set(timeout_next TRUE)
        endif()
        string(APPEND call " [==[${arg}]==]")
      endforeach()
      cmake_language(EVAL CODE "${call})")
    endfunction()
  endif()
endif()
