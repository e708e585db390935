# Run by CTest (through a test include file of kestrel_qtest_discover): lists
# the QtTest functions of one program and adds a CTest entry for each.
if(NOT EXISTS "${KESTREL_QTEST_EXE}")
  # Not built yet: one entry that fails and says so.
  add_test("${KESTREL_QTEST_TARGET}_NOT_BUILT" "${KESTREL_QTEST_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KESTREL_QTEST_LIST}" OR "${KESTREL_QTEST_EXE}" IS_NEWER_THAN "${KESTREL_QTEST_LIST}")
  set(listing_env ${KESTREL_QTEST_ENV})
  execute_process(COMMAND "${KESTREL_QTEST_CMAKE}" -E env ${listing_env} "${KESTREL_QTEST_EXE}" --list-tests
                  WORKING_DIRECTORY "${KESTREL_QTEST_WORKDIR}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  set(prefix "")
  if(NOT rc EQUAL 0)
    # A plain QTEST_MAIN program: QtTest lists its functions as name().
    execute_process(COMMAND "${KESTREL_QTEST_CMAKE}" -E env ${listing_env} "${KESTREL_QTEST_EXE}" -functions
                    WORKING_DIRECTORY "${KESTREL_QTEST_WORKDIR}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
    set(prefix "${KESTREL_QTEST_TARGET}.")
  endif()
  set(content "")
  if(NOT rc EQUAL 0)
    # The program cannot list its tests: one entry runs the listing, so the
    # failure and its output show in the test log.
    string(APPEND content "add_test([==[${KESTREL_QTEST_TARGET}.list]==] [==[${KESTREL_QTEST_EXE}]==] --list-tests)\n")
    set(names "${KESTREL_QTEST_TARGET}.list")
  else()
    string(REPLACE "\n" ";" lines "${out}")
    set(names "")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(prefix)
        if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
          set(function "${CMAKE_MATCH_1}")
          set(name "${prefix}${function}")
          string(APPEND content "add_test([==[${name}]==] [==[${KESTREL_QTEST_EXE}]==] [==[${function}]==])\n")
          list(APPEND names "${name}")
        endif()
      elseif(line MATCHES "^[A-Za-z_][A-Za-z0-9_:]*\\.[A-Za-z_][A-Za-z0-9_]*$")
        string(APPEND content "add_test([==[${line}]==] [==[${KESTREL_QTEST_EXE}]==] [==[${line}]==])\n")
        list(APPEND names "${line}")
      endif()
    endforeach()
  endif()
  foreach(name IN LISTS names)
    string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${KESTREL_QTEST_TIMEOUT} "
                          "WORKING_DIRECTORY [==[${KESTREL_QTEST_WORKDIR}]==] ENVIRONMENT [==[${KESTREL_QTEST_ENV}]==])\n")
  endforeach()
  file(WRITE "${KESTREL_QTEST_LIST}" "${content}")
endif()
include("${KESTREL_QTEST_LIST}")
