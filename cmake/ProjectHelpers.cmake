# Warnings and sanitizer flags live in one interface target that every target links.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE -Wall -Wextra)
if("$ENV{CI}" STREQUAL "true")
  target_compile_options(project_options INTERFACE -Werror)
endif()
if(SANITIZE)
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()
if(PDF_FUZZ)
  # Coverage for the libraries; the fuzz executables add the libFuzzer driver.
  target_compile_options(project_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

include(GoogleTest)

# add_project_test(NAME <name> LABEL <area> SOURCES <files...> [LIBS <libs...>] [GUI]
#                  [RESOURCE_LOCK <name>])   tests sharing a lock name never run at the same time
function(add_project_test)
  cmake_parse_arguments(T "GUI" "NAME;LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(PDF_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/ignore_sigxfsz.cpp)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main project_options)
  target_compile_definitions(${T_NAME} PRIVATE
    TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  set(env "")
  if(T_GUI)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  set(lock "")
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}" ${lock})
endfunction()

# add_fuzz_target(NAME <name> SOURCES <files...> [LIBS <libs...>])
# In the fuzz build (clang, PDF_FUZZ=ON) this makes the libFuzzer program. In the normal build it
# registers a ctest test with label "fuzz" that runs the program for FUZZ_SECONDS (the environment
# variable of that name, when set at run time, wins over the cache value). One setup test configures and
# builds every fuzz program first: the fuzz tests run in parallel and must not build the same folder.
set(FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz test runs")
function(add_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(PDF_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} project_options)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  get_property(build_registered GLOBAL PROPERTY PROJECT_FUZZ_BUILD_TEST)
  if(NOT build_registered)
    set_property(GLOBAL PROPERTY PROJECT_FUZZ_BUILD_TEST TRUE)
    add_test(NAME fuzz_build COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz --build)
    set_tests_properties(fuzz_build PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_programs TIMEOUT 3600)
  endif()
  add_test(NAME ${F_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz --no-build ${F_NAME})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 3600 FIXTURES_REQUIRED fuzz_programs
    ENVIRONMENT "FUZZ_SECONDS_DEFAULT=${FUZZ_SECONDS}")
endfunction()
