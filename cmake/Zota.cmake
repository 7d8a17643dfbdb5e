# Build helpers shared by the libraries, tests and exercisers.

set(ZOTA_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# zota_glob_sources(<var> <dir>...): every .cpp/.c below the given folders.
function(zota_glob_sources var)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND all ${found})
  endforeach()
  list(SORT all)
  set(${var} ${all} PARENT_SCOPE)
endfunction()

# zota_shared_library(<target> SOVERSION <n> SOURCES ... [LIBS ...])
# A shared library with hidden visibility; only names marked ZT_EXPORT or
# ZL_EXPORT leave it.
function(zota_shared_library target)
  cmake_parse_arguments(A "" "SOVERSION" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES
    VERSION ${A_SOVERSION}.0.0 SOVERSION ${A_SOVERSION})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${ZOTA_ROOT}/include> $<INSTALL_INTERFACE:include>)
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  # clang links its sanitizer runtimes into executables only, so a sanitized
  # shared object has undefined references until the program is linked.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND ZOTA_SANITIZE))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # Keeps C++ names from the standard library's templates out of the export
  # table; the exported names themselves are chosen by visibility.
  target_link_options(${target} PRIVATE -Wl,--version-script=${ZOTA_ROOT}/cmake/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZOTA_ROOT}/cmake/exports.map)
  if(ZOTA_ASSERTIONS)
    target_compile_definitions(${target} PRIVATE ZT_DEBUG=1)
  endif()
  if(ZOTA_FAULT_INJECTION)
    target_compile_definitions(${target} PRIVATE ZT_FAULT_INJECTION=1)
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Exercisers
#
# zota_exerciser(<name> [LIBS ...] [SOURCES ...])
#   Builds exercisers/<name>/main.cpp (or the given sources) into bin/<name>.
#
# zota_exerciser_case(<case> PROGRAM <name> [ARGS ...] [STATUS <n>]
#                     [EXPECT <regex>] [REJECT <regex>] [EXPECT_STDERR <regex>]
#                     [TIMEOUT <s>]
#                     [LOCKS <name>...] [SETUP <shell>] [PEER <shell>]
#                     [SERVER <shell> | CLIENT <shell>] [PORT <n>] [WAIT <s>]
#                     [PEER_STATUS <n>] [PEER_EXPECT <regex>] [PEER_GRACE <s>]
#                     [VERIFY <shell>]
#                     [ENV <VAR=value>...] [LABELS ...])
#   Registers one run of a program with its expected verdict: the exit status
#   (default 0) and, optionally, an extended regular expression that standard
#   output must match (EXPECT) or must not match (REJECT), and one that standard
#   error must match (EXPECT_STDERR). Each run happens in
#   a fresh temporary directory; SETUP runs there first, PEER is started there
#   in the background and killed afterwards. Runs that share a LOCKS name
#   (a fixed port, say) never run at the same time.
#   Client/server runs: SERVER is a peer the program connects to; the program
#   starts once the peer listens on PORT. CLIENT is a peer started once the
#   program listens on PORT. Either waits at most WAIT seconds (30) for the
#   port and takes the lock "port-<n>". With PEER_STATUS or PEER_EXPECT the
#   peer gets PEER_GRACE seconds (10) after the program ends to finish by
#   itself; its exit status and its output (both streams) join the verdict.
#   VERIFY is a shell line run last in the run's directory (the program's
#   output is in the files stdout and stderr); it must succeed.
#   Shell lines see $ZOTA_BIN (the program folder) and $ZOTA_TOOLS (tools/,
#   where `wait-port <port> [seconds]` waits for a listening port).
# ---------------------------------------------------------------------------

set(ZOTA_EXRUN ${ZOTA_ROOT}/tools/exrun-case)
set(ZOTA_EXCASE_DIR ${CMAKE_BINARY_DIR}/exercisers/cases)
file(MAKE_DIRECTORY ${ZOTA_EXCASE_DIR})

function(zota_exerciser name)
  cmake_parse_arguments(A "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT A_SOURCES)
    set(A_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${ZOTA_ROOT}/include)
  # A program checks the same things in every build: its expectations are
  # ZT_Assert calls (exercisers/check.h), and a ZT_ASSERT stays live too.
  target_compile_definitions(${name} PRIVATE ZT_DEBUG=1)
  set_property(GLOBAL APPEND PROPERTY ZOTA_EXERCISER_PROGRAMS ${name})
endfunction()

function(zota_exerciser_case case)
  cmake_parse_arguments(A ""
    "PROGRAM;STATUS;EXPECT;REJECT;EXPECT_STDERR;TIMEOUT;SETUP;PEER;SERVER;CLIENT;PORT;WAIT;PEER_STATUS;PEER_EXPECT;PEER_GRACE;VERIFY"
    "ARGS;LOCKS;ENV;LABELS" ${ARGN})
  if(NOT DEFINED A_STATUS)
    set(A_STATUS 0)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(NOT A_WAIT)
    set(A_WAIT 30)
  endif()
  if(NOT A_PEER_GRACE)
    set(A_PEER_GRACE 10)
  endif()
  set(npeers 0)
  foreach(p PEER SERVER CLIENT)
    if(A_${p})
      math(EXPR npeers "${npeers} + 1")
    endif()
  endforeach()
  if(npeers GREATER 1)
    message(FATAL_ERROR "exerciser case ${case}: give only one of PEER, SERVER and CLIENT")
  endif()
  if((A_SERVER OR A_CLIENT) AND NOT A_PORT)
    message(FATAL_ERROR "exerciser case ${case}: SERVER and CLIENT need PORT")
  endif()
  # The runner's own limit ends the program; CTest's limit is the backstop
  # for the whole case, peers and port waits included.
  set(limit ${A_TIMEOUT})
  if(npeers GREATER 0)
    math(EXPR limit "${limit} + ${A_WAIT} + ${A_PEER_GRACE}")
  endif()
  math(EXPR limit "${limit} + 15")
  if(A_PORT)
    list(APPEND A_LOCKS port-${A_PORT})
    list(REMOVE_DUPLICATES A_LOCKS)
  endif()
  # One small shell file per case: the runner sources it. Text values are
  # single-quoted for the shell.
  set(body "program=${A_PROGRAM}\nstatus=${A_STATUS}\ntimeout=${A_TIMEOUT}\n")
  string(APPEND body "port=${A_PORT}\nwait=${A_WAIT}\npeer_grace=${A_PEER_GRACE}\n")
  string(APPEND body "peer_status=${A_PEER_STATUS}\n")
  foreach(pair expect:EXPECT reject:REJECT expect_err:EXPECT_STDERR setup:SETUP peer:PEER
               server:SERVER client:CLIENT peer_expect:PEER_EXPECT verify:VERIFY)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 var)
    list(GET pair 1 key)
    string(REPLACE "'" "'\\''" escaped "${A_${key}}")
    string(APPEND body "${var}='${escaped}'\n")
  endforeach()
  set(argtext "")
  foreach(a IN LISTS A_ARGS)
    string(REPLACE "'" "'\\''" ea "${a}")
    string(APPEND argtext " '${ea}'")
  endforeach()
  string(APPEND body "args=(${argtext})\n")
  set(envtext "")
  foreach(e IN LISTS A_ENV)
    string(REPLACE "'" "'\\''" ee "${e}")
    string(APPEND envtext " '${ee}'")
  endforeach()
  string(APPEND body "envs=(${envtext})\n")
  file(WRITE ${ZOTA_EXCASE_DIR}/${case}.case "${body}")

  add_test(NAME ex.${case}
           COMMAND ${ZOTA_EXRUN} ${ZOTA_EXCASE_DIR}/${case}.case
                   $<TARGET_FILE_DIR:${A_PROGRAM}> ${CMAKE_BINARY_DIR}/exercisers/results)
  set_tests_properties(ex.${case} PROPERTIES
    LABELS "exerciser;${A_LABELS}"
    TIMEOUT ${limit})
  if(A_LOCKS)
    set_tests_properties(ex.${case} PROPERTIES RESOURCE_LOCK "${A_LOCKS}")
  endif()
  # Long runs start first, so that on a fresh machine (no timing history
  # yet) the short tests fill the other cores beside them instead of
  # queueing a long run at the end.
  if("long" IN_LIST A_LABELS)
    set_tests_properties(ex.${case} PROPERTIES COST ${A_TIMEOUT})
  endif()
endfunction()

# zota_gtest(<target> DIR <dir> LIBS ...): one GoogleTest binary per test
# folder; every test becomes its own CTest test (own process), so tests that
# initialise and shut the runtime down do not see each other. Tests carry the
# one label "unit-<folder>" (a list does not survive test discovery);
# `ctest -L unit` and `ctest -L <folder>` both select by regular expression.
function(zota_gtest target)
  cmake_parse_arguments(A "" "DIR" "LIBS;LABELS" ${ARGN})
  zota_glob_sources(srcs ${A_DIR})
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${target} PRIVATE ${ZOTA_ROOT}/include ${ZOTA_ROOT}/tests)
  if(ZOTA_ASSERTIONS)
    target_compile_definitions(${target} PRIVATE ZT_DEBUG=1)
  endif()
  # The tests' own code builds at -O1: it halves their compile time next to
  # -O2, and the libraries they test keep the build's optimisation.
  target_compile_options(${target} PRIVATE -O1)
  # Every test source includes GoogleTest and the public header: parsed once
  # for all test binaries with the same compile options, they no longer
  # dominate the tests' build time. White-box tests (zota21_testing) get the
  # runtime's own definitions, so they share a header of their own.
  if("zota21_testing" IN_LIST A_LIBS)
    set(pch_group WHITEBOX)
  else()
    set(pch_group PUBLIC)
  endif()
  get_property(pch_owner GLOBAL PROPERTY ZOTA_GTEST_PCH_OWNER_${pch_group})
  if(pch_owner)
    target_precompile_headers(${target} REUSE_FROM ${pch_owner})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <zota.h>)
    set_property(GLOBAL PROPERTY ZOTA_GTEST_PCH_OWNER_${pch_group} ${target})
  endif()
  # The slowest unit test takes seconds even under a sanitizer; the limit
  # turns a hang into a quick failure instead of CTest's 25-minute default.
  gtest_discover_tests(${target}
    PROPERTIES LABELS "unit-${A_LABELS}" TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()

# zota_version_source(<file>): gives the file that defines a library's
# libVersionPoint the build instant.
function(zota_version_source file)
  string(TIMESTAMP epoch "%s" UTC)
  string(TIMESTAMP text "%a %b %d %H:%M:%S utc %Y" UTC)
  set_source_files_properties(${file} PROPERTIES COMPILE_DEFINITIONS
    "ZOTA_BUILD_EPOCH=${epoch};ZOTA_BUILD_TEXT=\"${text}\"")
endfunction()
