# Shared helpers for the project's targets.

# Qt headers every translation unit uses: precompiled once for the libraries
# by kestrel_pch_host, which links only Qt Core, so that it defines nothing a
# library lacks (a library with headers of its own to precompile, and every
# library of the fuzz build, whose flags differ, makes its own).
set(KESTREL_PCH_HEADERS <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray>
    <QtCore/QVector> <QtCore/QHash> <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir>
    <vector> <string> <memory> <functional> <algorithm> <cmath>)
if(NOT KESTREL_FUZZ)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kestrel_pch_host.cpp
       CONTENT "// The unit that makes the libraries' shared precompiled header.\n")
  add_library(kestrel_pch_host OBJECT ${CMAKE_BINARY_DIR}/kestrel_pch_host.cpp)
  target_link_libraries(kestrel_pch_host PRIVATE Qt6::Core)
  target_precompile_headers(kestrel_pch_host PRIVATE ${KESTREL_PCH_HEADERS})
endif()

# kestrel_library(<name> <folder> [EXCLUDE <paths>...] [FILES <paths>...] [LIBS ...]
#                 [PCH <headers>...])
# A static library made of every .cpp below <folder>, except main.cpp files
# and the files and folders EXCLUDE names, with the FILES added (paths below
# the source tree). Sources go to exactly one library. A library whose units
# share headers beyond Qt Core (PCH) precompiles them, with the shared ones,
# for itself.
function(kestrel_library name folder)
  cmake_parse_arguments(K "" "" "LIBS;EXCLUDE;FILES;PCH" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(x IN LISTS K_EXCLUDE)
    string(REGEX REPLACE "\\.(cpp|h)$" "" stem ${x})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${stem}(/|\\.cpp$|\\.h$)")
  endforeach()
  foreach(f IN LISTS K_FILES)
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "kestrel_library(${name}): no sources below ${folder}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K_LIBS})
  if(KESTREL_FUZZ OR K_PCH)
    target_precompile_headers(${name} PRIVATE ${KESTREL_PCH_HEADERS} ${K_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM kestrel_pch_host)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/KestrelQtTestDiscovery.cmake)

# Folders whose sources make up the project's libraries (kestrel_library).
set(KESTREL_LIBRARY_FOLDERS common interface platform sim server ui)

# Headers the test programs and benchmarks precompile once and reuse: the
# PCH is made by kestrel_test_pch_host (tests/support/CMakeLists.txt), which
# defines only what every user of it defines too (GCC refuses a PCH made with
# a macro its user lacks), so it links only Qt Core and GoogleTest.
set(KESTREL_TEST_PCH_HEADERS ${KESTREL_PCH_HEADERS} <gtest/gtest.h>)

# The page tests (QtTest programs on the ui library) share a second one,
# made by kestrel_test_ui_pch_host with the defines of the ui library and Qt
# Test: Qt Test with the widgets the tests drive and the forms most of them
# include, which every page test would otherwise parse again.
set(KESTREL_TEST_UI_PCH_HEADERS ${KESTREL_TEST_PCH_HEADERS}
    <QtTest/QtTest> <QtCore/QTemporaryDir> <QtCore/QTimer> <QtCore/QRegularExpression>
    <QtCore/QJsonArray> <QtCore/QJsonObject> <QtCore/QDirIterator> <QtCore/QDeadlineTimer>
    <QtCore/QProcess> <QtCore/QEventLoop> <QtCore/QFileInfo>
    <QtGui/QImage> <QtGui/QPainter> <QtGui/QScreen> <QtGui/QWindow> <QtGui/QTextDocument>
    <QtGui/QTextCursor> <QtGui/QTextBlock>
    <QtWidgets/QApplication> <QtWidgets/QLabel> <QtWidgets/QGroupBox> <QtWidgets/QTableWidget>
    <QtWidgets/QListWidget> <QtWidgets/QPlainTextEdit> <QtWidgets/QMenu> <QtWidgets/QRadioButton>
    <QtWidgets/QMessageBox> <QtWidgets/QLineEdit> <QtWidgets/QCheckBox> <QtWidgets/QToolButton>
    <QtWidgets/QPushButton> <QtWidgets/QComboBox> <QtWidgets/QHeaderView> <QtWidgets/QVBoxLayout>
    <QtWidgets/QFileDialog> <QtWidgets/QDialog> <QtWidgets/QMainWindow> <QtWidgets/QSpinBox>
    <QtWidgets/QStyleOptionButton>
    <interface/generated/Enums.h> <ui/forms/StatusBar.h> <ui/forms/OptionButton.h> <ui/forms/TextBox.h>
    <ui/forms/SonicClickButton.h> <ui/forms/UpDown.h> <ui/forms/SSDBGrid.h> <ui/forms/ComboBox.h>
    <ui/graphing/ChartControl.h>)

# Test programs, their support libraries and benchmarks are not shipped: their
# own sources build with less optimisation and no debug information (the
# libraries they link keep the programs' flags), and they link without the
# libraries' debug information. Every target that shares the test PCH gets the
# same flags, since a PCH is only used with the options it was made with.
set(KESTREL_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1$<SEMICOLON>-g0>)
set(KESTREL_TEST_LINK_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Wl,--strip-debug>)
set(KESTREL_BENCH_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-g0>)

# Qt Test defines the folders of each test program for QFINDTESTDATA (which
# no test uses); they differ between programs, and GCC does not use a PCH
# whose headers test a macro its user defines otherwise.
set(KESTREL_TEST_UNDEFINES -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# kestrel_test_pch(<target> [UI]): the shared test precompiled header (UI:
# the page tests' one), and the test-side compile and link options.
function(kestrel_test_pch target)
  cmake_parse_arguments(K "UI" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${KESTREL_TEST_COMPILE_OPTIONS} ${KESTREL_TEST_UNDEFINES})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE ${KESTREL_TEST_LINK_OPTIONS})
  endif()
  # The unit AUTOMOC adds is empty where the sources include their own moc
  # output: loading a precompiled header would be all its work.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(target STREQUAL "kestrel_test_pch_host")
    target_precompile_headers(${target} PRIVATE ${KESTREL_TEST_PCH_HEADERS})
  elseif(target STREQUAL "kestrel_test_ui_pch_host")
    target_precompile_headers(${target} PRIVATE ${KESTREL_TEST_UI_PCH_HEADERS})
  elseif(K_UI)
    target_link_libraries(${target} PRIVATE GTest::gtest)
    target_precompile_headers(${target} REUSE_FROM kestrel_test_ui_pch_host)
  else()
    target_link_libraries(${target} PRIVATE GTest::gtest)
    target_precompile_headers(${target} REUSE_FROM kestrel_test_pch_host)
  endif()
endfunction()

# _kestrel_test_sources(<name> <out-sources> <out-libs> <sources...>)
# A test or benchmark links the libraries and the test-support library; a
# source of either listed among its sources is dropped (with a message) and
# the library it belongs to linked in its place, so nothing compiles twice.
function(_kestrel_test_sources name out_srcs out_libs)
  set(srcs)
  set(libs)
  foreach(s IN LISTS ARGN)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(REPLACE ";" "|" folders "${KESTREL_LIBRARY_FOLDERS}")
    if(rel MATCHES "^(${folders})/" AND NOT rel MATCHES "/main\\.cpp$")
      set(lib ${CMAKE_MATCH_1})
      message(STATUS "${name}: ${rel} is a source of library '${lib}': dropped, ${name} links ${lib}")
      list(APPEND libs ${lib})
    elseif(rel MATCHES "^tests/support/")
      if(rel MATCHES "QtCoreTestEnvironment\\.cpp$")
        list(APPEND libs kestrel_test_qtapp)
      else()
        message(STATUS "${name}: ${rel} is in the test-support library: dropped, ${name} links it")
      endif()
    else()
      list(APPEND srcs ${s})
    endif()
  endforeach()
  list(APPEND libs kestrel_test_support)
  list(REMOVE_DUPLICATES libs)
  set(${out_srcs} ${srcs} PARENT_SCOPE)
  set(${out_libs} ${libs} PARENT_SCOPE)
endfunction()

# kestrel_test(<name> [GUI] [QTAPP] SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT <s>])
# One test program of a tests/ folder, registered with CTest one entry per
# test: GoogleTest by default (Suite.Test entries), QtTest with GUI
# (Class.function entries, see KestrelQtTestDiscovery.cmake). QTAPP gives a
# GoogleTest program a QCoreApplication for all its tests. Every entry has a
# time-out of 60 s unless TIMEOUT says otherwise (say why beside it).
function(kestrel_test name)
  cmake_parse_arguments(K "GUI;QTAPP" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  _kestrel_test_sources(${name} srcs extra_libs ${K_SOURCES})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${K_LIBS} ${extra_libs})
  if(K_QTAPP)
    target_link_libraries(${name} PRIVATE kestrel_test_qtapp)
  endif()
  # A page test has the defines of the page tests' PCH: it links the ui
  # library, Qt Test and the widgets' test support.
  if(K_GUI AND "ui" IN_LIST K_LIBS)
    kestrel_test_pch(${name} UI)
  else()
    kestrel_test_pch(${name})
  endif()
  if(NOT K_TIMEOUT)
    set(K_TIMEOUT 60)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen"
          "KESTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "KESTREL_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "EMBERLINE_EXE=${CMAKE_BINARY_DIR}/bin/emberline"
          # The servers the tests start wait for the tests' simulated serial devices.
          "KESTREL_SIM_PEERS=1"
          ${K_ENV})
  if(K_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Test kestrel_test_widgets)
    # QtTest's watchdog ends a hung function, with its name, before CTest does.
    math(EXPR watchdog_ms "${K_TIMEOUT} * 1000 - 5000")
    kestrel_qtest_discover(${name} TIMEOUT ${K_TIMEOUT}
                           ENV ${env} "QTEST_FUNCTION_TIMEOUT=${watchdog_ms}")
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${K_TIMEOUT})
    # gtest_discover_tests keeps only the first entry of a list-valued
    # property; a script run after the discovered tests sets the whole list.
    set(envfile ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${envfile} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${envfile})
  endif()
endfunction()

# kestrel_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program, named bench_<area>; it links the libraries
# (library sources listed are dropped, as for kestrel_test).
function(kestrel_bench name)
  if(NOT name MATCHES "^bench_[a-z0-9_]+$")
    message(FATAL_ERROR "kestrel_bench(${name}): a benchmark is named bench_<area> (lower case), "
                        "so that build/bin/bench_* lists every benchmark")
  endif()
  cmake_parse_arguments(K "" "" "SOURCES;LIBS" ${ARGN})
  _kestrel_test_sources(${name} srcs extra_libs ${K_SOURCES})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${K_LIBS} ${extra_libs} benchmark::benchmark)
  # What a benchmark measures against (std::fill, a bare polyline) is compiled
  # here: at the programs' optimisation, so the ratios compare like with like.
  # GCC cannot use a PCH made at another optimisation level, so the
  # benchmarks share a precompiled header of their own (bench/CMakeLists.txt).
  target_compile_options(${name} PRIVATE ${KESTREL_BENCH_COMPILE_OPTIONS})
  target_link_options(${name} PRIVATE ${KESTREL_TEST_LINK_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM kestrel_bench_pch_host)
endfunction()

# Adds every CMakeLists.txt found below <folder> (not nested in each other).
function(kestrel_add_children folder)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*/CMakeLists.txt)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${folder} ${d})
    if(NOT rel MATCHES "^support(/|$)")
      add_subdirectory(${d} ${CMAKE_BINARY_DIR}/${folder}/${rel})
    endif()
  endforeach()
endfunction()
