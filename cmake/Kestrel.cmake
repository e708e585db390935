# Shared helpers for the project's targets.

# Qt headers every translation unit uses: precompiled once per target.
set(KESTREL_PCH_HEADERS <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray>
    <QtCore/QVector> <QtCore/QHash> <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir>
    <vector> <string> <memory> <functional> <algorithm> <cmath>)

# kestrel_library(<name> <folder> [LIBS ...])
# A static library made of every .cpp below <folder>, except main.cpp files.
function(kestrel_library name folder)
  cmake_parse_arguments(K "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    message(FATAL_ERROR "kestrel_library(${name}): no sources below ${folder}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  target_precompile_headers(${name} PRIVATE ${KESTREL_PCH_HEADERS})
endfunction()

# kestrel_test(<name> SOURCES ... [LIBS ...] [ENV ...] [GUI])
# One GoogleTest (or QtTest with GUI) executable registered with CTest.
function(kestrel_test name)
  cmake_parse_arguments(K "GUI" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_LIBS})
  target_precompile_headers(${name} PRIVATE ${KESTREL_PCH_HEADERS})
  if(NOT K_TIMEOUT)
    set(K_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen"
          "KESTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "KESTREL_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "EMBERLINE_EXE=${CMAKE_BINARY_DIR}/bin/emberline"
          ${K_ENV})
  if(K_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${K_TIMEOUT})
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${K_TIMEOUT})
    # gtest_discover_tests keeps only the first entry of a list-valued
    # property; a script run after the discovered tests sets the whole list.
    set(envfile ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${envfile} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${envfile})
  endif()
endfunction()

# kestrel_bench(<name> SOURCES ... [LIBS ...])
function(kestrel_bench name)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_LIBS} benchmark::benchmark)
endfunction()

# Adds every CMakeLists.txt found below <folder> (not nested in each other).
function(kestrel_add_children folder)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*/CMakeLists.txt)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${folder} ${d})
    if(NOT rel MATCHES "^fuzz")
      add_subdirectory(${d} ${CMAKE_BINARY_DIR}/${folder}/${rel})
    endif()
  endforeach()
endfunction()
