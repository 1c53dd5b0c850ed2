# velmora_library(<target> DEPS <targets...>)
# One static library per source folder: every .cpp/.h/.qrc below the folder's CMakeLists.
# Headers are included from the repository root ("platform/core/Scheduler.h").
function(velmora_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT srcs MATCHES "\\.cpp")
    return() # the folder has no code yet
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  # The client links every library; each declares its own DEPS, so static link order holds.
  set_property(GLOBAL APPEND PROPERTY VELMORA_LIBS ${name})
endfunction()

# velmora_test(<target> LIBS <targets...>)
# One GoogleTest program per source folder. Suites named Peer* get the label "peer" (a real local
# server), Ui* the label "ui" (widgets on the offscreen platform), every other suite "unit".
function(velmora_test name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(lib IN LISTS A_LIBS)
    if(NOT TARGET ${lib} OR NOT srcs MATCHES "\\.cpp")
      return() # the folder under test has no code yet
    endif()
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} test_support)
  gtest_discover_tests(${name} TEST_FILTER "-Peer*:Ui*" PROPERTIES LABELS unit TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} TEST_FILTER "Ui*" PROPERTIES LABELS ui TIMEOUT 120 DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${name} TEST_FILTER "Peer*" PROPERTIES LABELS peer TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
endfunction()

# velmora_bench(<target> LIBS <targets...>): a Google Benchmark program from the folder's sources.
function(velmora_bench name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()
