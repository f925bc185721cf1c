# Read by CTest before the tests' files: each test's TIMEOUT, as the build set
# it, grows by QV_TEST_TIME_FACTOR (a number of at least 1) when the run's
# environment has it, as the tests' own deadlines do (testing/TestTime.h).
if(DEFINED ENV{QV_TEST_TIME_FACTOR} AND "$ENV{QV_TEST_TIME_FACTOR}" MATCHES "^([0-9]+)(\\.([0-9]+))?$")
  # CMake counts in integers: the factor in thousandths.
  set(qv_fraction "${CMAKE_MATCH_3}000")
  string(SUBSTRING "${qv_fraction}" 0 3 qv_fraction)
  math(EXPR qv_time_factor_milli "${CMAKE_MATCH_1} * 1000 + 1${qv_fraction} - 1000")
  if(qv_time_factor_milli GREATER 1000)
    function(set_tests_properties)
      set(args ${ARGV})
      list(FIND args TIMEOUT at)
      if(at GREATER -1)
        math(EXPR at "${at} + 1")
        list(GET args ${at} seconds)
        math(EXPR seconds "(${seconds} * ${qv_time_factor_milli} + 999) / 1000")
        list(REMOVE_AT args ${at})
        list(INSERT args ${at} ${seconds})
      endif()
      _set_tests_properties(${args})
    endfunction()
  endif()
endif()
