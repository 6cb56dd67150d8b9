# Small helpers so every component declares its library and tests the same way.

# vantelle_library(NAME <target> DIRS <dir>... [PUBLIC_INCLUDE <dir>...] [LIBS <lib>...])
# Builds a static library from every .cpp under DIRS; an INTERFACE target while
# the component has no sources yet, so dependants can already link it. PUBLIC_INCLUDE
# folders hold for the build tree only; the installed package names its own (VantellePackage).
function(vantelle_library)
  cmake_parse_arguments(A "" "NAME" "DIRS;PUBLIC_INCLUDE;LIBS" ${ARGN})
  list(TRANSFORM A_PUBLIC_INCLUDE PREPEND "$<BUILD_INTERFACE:")
  list(TRANSFORM A_PUBLIC_INCLUDE APPEND ">")
  set(sources)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${A_NAME} STATIC ${sources})
    target_include_directories(${A_NAME} PUBLIC ${A_PUBLIC_INCLUDE})
    target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_PUBLIC_INCLUDE})
    target_link_libraries(${A_NAME} INTERFACE ${A_LIBS})
  endif()
endfunction()

find_package(GTest REQUIRED)

# The suites marked TSAN; ./run tsan builds only these under ThreadSanitizer.
add_custom_target(tsan_suites)

# vantelle_test(NAME <exe> LABEL <component> SOURCES <file>... LIBS <lib>... [TSAN] [WIDGETS])
# One executable per component; TSAN marks suites that ./run tsan runs; WIDGETS suites run in a
# QApplication and save screenshots (tests/widget_support).
function(vantelle_test)
  cmake_parse_arguments(A "TSAN;WIDGETS" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  if(A_WIDGETS)
    set(main widget_test_support)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gmock ${main} Threads::Threads)
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${A_NAME} PRIVATE
    VANTELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTELLE_SHARED_DATA_DIR="${VANTELLE_SHARED_DATA_DIR}")
  # One CTest entry per suite executable: starting a process that loads OpenCV costs far more
  # than most cases, and shared fixtures render their scenes once per process.
  add_test(NAME ${A_NAME} COMMAND ${A_NAME} --gtest_brief=1)
  set(labels ${A_LABEL})
  if(A_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_suites ${A_NAME})
  endif()
  # A temporary folder per suite inside the build tree: suites of other checkouts on the same machine
  # write the same file names under ::testing::TempDir().
  set(temporary ${CMAKE_BINARY_DIR}/test-tmp/${A_NAME})
  file(MAKE_DIRECTORY ${temporary})
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${labels}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TEST_TMPDIR=${temporary}")
endfunction()
