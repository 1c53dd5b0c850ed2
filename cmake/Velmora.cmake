# velmora_pch(<target> [TEST]): with VELMORA_PCH, precompiles the Qt headers nearly every file of
# the target includes (Widgets ones when the target links Qt Widgets), and GoogleTest for a test.
function(velmora_pch name)
  if(NOT VELMORA_PCH)
    return()
  endif()
  cmake_parse_arguments(A "TEST" "" "" ${ARGN})
  set(headers <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QVariant>
    <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QSharedPointer> <QtCore/QPointer>
    <functional> <memory>)
  get_target_property(links ${name} LINK_LIBRARIES)
  if(A_TEST OR "Qt6::Widgets" IN_LIST links OR "platform_ui" IN_LIST links OR "kit" IN_LIST links)
    list(APPEND headers <QtGui/QImage> <QtWidgets/QWidget>)
  endif()
  if(A_TEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# velmora_test_code(<target>): the target's own sources (a test program's, the test fixtures', a
# fuzz driver's) compile without optimisation. They are half of what a build compiles, and twice as
# slow to compile optimised under the sanitizers, while what the tests exercise is the libraries'
# code, which keeps the build type's level.
function(velmora_test_code name)
  target_compile_options(${name} PRIVATE -O0)
endfunction()

# velmora_unity_alone(<sources...>): keeps out of the unity batches the sources listed in
# VELMORA_UNITY_ALONE and every main.cpp (in a library, a batch holding main would bring it into
# every program that links the library for another symbol).
function(velmora_unity_alone)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST VELMORA_UNITY_ALONE OR rel MATCHES "(^|/)main\\.cpp$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# velmora_library(<target> DEPS <targets...>)
# One static library per source folder: every .cpp/.h/.qrc below the folder's CMakeLists.
# Headers are included from the repository root ("platform/core/Scheduler.h").
function(velmora_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${name} STATIC ${srcs})
  velmora_unity_alone(${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  velmora_pch(${name})
  # The client links every library; each declares its own DEPS, so static link order holds.
  set_property(GLOBAL APPEND PROPERTY VELMORA_LIBS ${name})
endfunction()

# velmora_test(<target> LIBS <targets...>)
# One GoogleTest program per source folder. Suites named Peer* get the label "peer" (a real local
# server), Ui* the label "ui" (widgets on the offscreen platform), every other suite "unit";
# suites named *Child (a child process's entry point) and disabled tests (reproducers run by hand)
# are not registered. A suite whose tests open a web page (start the browser engine) is named UiWeb*.
# The sanitizer build runs no peer test, so it leaves out the files that hold only Peer suites,
# and a program left with none.
function(velmora_test name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(VELMORA_SANITIZE)
    set(kept)
    foreach(src IN LISTS srcs)
      if(src MATCHES "\\.cpp$")
        file(STRINGS ${src} tests REGEX "^TEST(_F|_P)?\\(")
        list(FILTER tests EXCLUDE REGEX "^TEST(_F|_P)?\\(Peer")
        if(NOT tests AND src MATCHES "/Peer[^/]*\\.cpp$")
          continue()
        endif()
      endif()
      list(APPEND kept ${src})
    endforeach()
    set(srcs ${kept})
    if(NOT srcs MATCHES "\\.cpp")
      return()
    endif()
  endif()
  add_executable(${name} ${srcs})
  velmora_unity_alone(${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} test_support)
  velmora_pch(${name} TEST)
  velmora_test_code(${name})
  # Suites named *Child are what a test runs in a child process of its own: never tests themselves.
  # The program lists its tests once; the script below then labels each by its suite's name (a
  # listing per label cost a start of the program each, seconds a program under the sanitizers).
  gtest_discover_tests(${name} TEST_FILTER "-*Child.*:*.DISABLED_*" TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 120 DISCOVERY_TIMEOUT 60)
  set(web_environment)
  if(VELMORA_SANITIZE)
    # Suites named UiWeb* open web pages in the browser engine (Qt WebEngine), whose own library
    # AddressSanitizer stops on (a new-delete-type-mismatch inside it) and whose allocations
    # LeakSanitizer reports as leaks: those two checks are off for these suites only; every other
    # check, and our code's own, stays on.
    set(web_environment "ENVIRONMENT_MODIFICATION \"ASAN_OPTIONS=string_append::new_delete_type_mismatch=0:detect_leaks=0\"")
  endif()
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels} "foreach(test IN LISTS ${name}_TESTS)
  if(test MATCHES \"^Peer\")
    set_tests_properties(\"\${test}\" PROPERTIES LABELS peer TIMEOUT 300)
  elseif(test MATCHES \"^UiWeb\")
    set_tests_properties(\"\${test}\" PROPERTIES LABELS ui ${web_environment})
  elseif(test MATCHES \"^Ui\")
    set_tests_properties(\"\${test}\" PROPERTIES LABELS ui)
  else()
    set_tests_properties(\"\${test}\" PROPERTIES LABELS unit)
  endif()
endforeach()
")
  # Read by ctest after the listing's own script, which this call follows.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endfunction()

# velmora_bench(<target> LIBS <targets...>): a Google Benchmark program from the folder's sources.
function(velmora_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  # A benchmark's files each hold their own constants and targets: compiled one by one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  velmora_pch(${name})
endfunction()
