# Shared build settings and the two helpers every folder uses.

add_library(tabrin_options INTERFACE)
target_compile_options(tabrin_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 enables <expected> only when __cpp_concepts says C++20 concepts are complete;
  # clang 16 implements what it needs but still reports the older value.
  target_compile_options(tabrin_options INTERFACE -D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
if(TABRIN_SANITIZE)
  target_compile_options(tabrin_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(tabrin_options INTERFACE -fsanitize=address,undefined)
endif()
if(TABRIN_FUZZ)
  # Instrument the libraries for coverage; the fuzz targets add the libFuzzer driver themselves.
  target_compile_options(tabrin_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(tabrin_options INTERFACE -fsanitize=address,undefined)
endif()

# tabrin_library(<target> [SOURCES f...] [DEPS d...] [INCLUDE dir])
# Sources default to the *.cpp files of the calling folder; the public include root defaults to the
# folder's parent, so that headers are included as "<unit>/<file>.hpp".
function(tabrin_library name)
  cmake_parse_arguments(A "" "INCLUDE" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_INCLUDE)
    get_filename_component(A_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${A_INCLUDE})
  target_link_libraries(${name} PUBLIC tabrin_options ${A_DEPS})
endfunction()

# tabrin_test(<target> [SOURCES f...] [DEPS d...])
# One GoogleTest program run by CTest; sources default to the calling folder's *.cpp files.
function(tabrin_test name)
  if(NOT TABRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tabrin_options GTest::gtest GTest::gtest_main GTest::gmock ${A_DEPS})
  target_compile_definitions(${name} PRIVATE
    TABRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TABRIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# tabrin_bench(<target> SOURCES f... [DEPS d...]): a Google Benchmark program (or a plain
# program when it brings its own main) built into bin/.
function(tabrin_bench name)
  if(NOT TABRIN_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "PLAIN" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tabrin_options ${A_DEPS})
  if(NOT A_PLAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()

# tabrin_fuzz(<target> SOURCES f... [DEPS d...]): a libFuzzer target, built only with TABRIN_FUZZ.
function(tabrin_fuzz name)
  if(NOT TABRIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tabrin_options ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
