# Shared build settings and the helpers every folder uses.
include(GoogleTest)

add_library(tabrin_options INTERFACE)
# Aggregates are initialised by naming only the fields that differ from their defaults
# (`ActionContext{.label = "Push"}`); g++ warns about every field left out even then.
target_compile_options(tabrin_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12's optimiser reports impossible sizes inside libstdc++'s own string and vector copies
  # (std::string concatenation, vector::insert of a byte range): -Wrestrict, -Wstringop-overread,
  # -Wstringop-overflow and -Warray-bounds name offsets near 2^63 or "region of size 0" in
  # char_traits.h and stl_algobase.h, never in this project's code (known g++ 12 false positives).
  target_compile_options(tabrin_options INTERFACE
    -Wno-restrict -Wno-stringop-overread -Wno-stringop-overflow -Wno-array-bounds)
endif()
if(TABRIN_WERROR)
  target_compile_options(tabrin_options INTERFACE -Werror)
endif()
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
if(TABRIN_TSAN)
  target_compile_options(tabrin_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tabrin_options INTERFACE -fsanitize=thread)
endif()
if(TABRIN_FUZZ)
  # Instrument the libraries for coverage; the fuzz targets add the libFuzzer driver themselves.
  target_compile_options(tabrin_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(tabrin_options INTERFACE -fsanitize=address,undefined)
endif()

# tabrin_library(<target> [SOURCES f...] [DEPS d...] [PRIVATE_DEPS d...] [INCLUDE dir])
# DEPS are the libraries the unit's public headers include (its users see them too); PRIVATE_DEPS
# are used only by its sources, so a user that includes their headers must name them itself.
# Sources default to the *.cpp files of the calling folder; the public include root defaults to the
# folder's include/, which holds include/<unit>/<file>.hpp: a unit sees only the headers of the units
# it links, so an include against the direction of the dependencies fails to compile.
function(tabrin_library name)
  cmake_parse_arguments(A "" "INCLUDE" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT A_INCLUDE)
    set(A_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${A_INCLUDE})
  target_link_libraries(${name} PUBLIC tabrin_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# tabrin_test(<target> [SOURCES f...] [DEPS d...])
# One GoogleTest program; sources default to the calling folder's *.cpp files. CTest lists each of
# its cases by name, <target>.<Suite>.<Case> (found when CTest starts, so a skipped case shows as
# skipped), each run in its own process from the calling folder's build directory.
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
  gtest_discover_tests(${name} TEST_PREFIX ${name}. WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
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

# tabrin_fuzz(<target> SOURCES f... [DEPS d...] [INPUTS dir...]): a libFuzzer target. With
# TABRIN_FUZZ it is built for libFuzzer (clang). Otherwise, when tests are built, the same sources
# become a program that replays the target's inputs once, run by CTest as <target>_replay: the seed
# corpus corpus_<name>/ and the kept crash inputs regressions_<name>/ beside the target (<name> is
# the target without its fuzz_ prefix), and any further INPUTS.
function(tabrin_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INPUTS" ${ARGN})
  if(TABRIN_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE tabrin_options ${A_DEPS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT TABRIN_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(${name} PRIVATE tabrin_options ${A_DEPS})
  string(REGEX REPLACE "^fuzz_" "" short ${name})
  set(inputs ${CMAKE_CURRENT_SOURCE_DIR}/corpus_${short})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/regressions_${short})
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/regressions_${short})
  endif()
  add_test(NAME ${name}_replay COMMAND ${name} ${inputs} ${A_INPUTS})
endfunction()
