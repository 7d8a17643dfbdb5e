# Runs one of the guide's examples for CTest and judges it by both its exit
# status and its output: an example that prints the promised line and then
# crashes, leaks (under a sanitizer) or returns non-zero fails.
#   cmake -DPROGRAM=<path> [-DEXPECT=<regex>] [-DTIME_LIMIT=<s>] -P run-example.cmake
# EXPECT is a CMake regular expression matched against standard output and
# standard error together.
if(NOT DEFINED TIME_LIMIT)
  set(TIME_LIMIT 50)
endif()
execute_process(COMMAND "${PROGRAM}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output
                RESULT_VARIABLE status TIMEOUT ${TIME_LIMIT})
message("${output}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with status: ${status}")
endif()
if(DEFINED EXPECT AND NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM}: the output lacks /${EXPECT}/")
endif()
