# kestrel_qtest_discover(<target> TIMEOUT <s> ENV <var=value>...)
# Registers every QtTest function of <target> as its own CTest entry named
# Class.function, as gtest_discover_tests does for GoogleTest: when CTest
# starts (and the program is newer than the list it made last), it runs
# `<target> --list-tests` (tests/support/QtTestRunner.h) and adds one entry
# per line, each running `<target> Class.function`. A program with a plain
# QTEST_MAIN, which does not know --list-tests, is listed with QtTest's
# -functions instead and its entries are named <target>.function.
set(KESTREL_QTEST_DISCOVERY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KestrelQtTestDiscoveryRun.cmake)

function(kestrel_qtest_discover target)
  cmake_parse_arguments(K "" "TIMEOUT" "ENV" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qtests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qtests_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(KESTREL_QTEST_TARGET [==[${target}]==])
set(KESTREL_QTEST_EXE [==[$<TARGET_FILE:${target}>]==])
set(KESTREL_QTEST_LIST [==[${list_file}]==])
set(KESTREL_QTEST_TIMEOUT ${K_TIMEOUT})
set(KESTREL_QTEST_ENV [==[${K_ENV}]==])
set(KESTREL_QTEST_CMAKE [==[${CMAKE_COMMAND}]==])
set(KESTREL_QTEST_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${KESTREL_QTEST_DISCOVERY_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
