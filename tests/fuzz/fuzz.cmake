# Fuzz drivers (tests/fuzz/fuzz_<name>.cpp, each one LLVMFuzzerTestOneInput) with a
# seed corpus each (tests/fuzz/corpus/<name>/).  With clang and ZV_FUZZ=ON every
# driver is a libFuzzer program, and test fuzz_<name> runs it for ZV_FUZZ_SECONDS
# seconds from its seeds (new inputs go to the build directory, never the sources);
# scripts/fuzz.sh builds and runs them.  Every other build replays the seeds through
# the same drivers (test fuzz_<name>_seeds), so the drivers always compile and their
# seeds always pass.
set(ZV_FUZZ_SECONDS 3 CACHE STRING "Seconds each fuzz driver runs as a test")
file(GLOB _fuzz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
foreach(src ${_fuzz})
  get_filename_component(stem ${src} NAME_WE)
  string(REPLACE "fuzz_" "" name ${stem})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  set(extra)
  if(name STREQUAL "rng")
    set(extra ${CMAKE_CURRENT_SOURCE_DIR}/rng/RngFakeHost.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/FakeHost.cpp)
  endif()
  if(ZV_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${stem} ${src} ${extra})
    target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${out})
    add_test(NAME ${stem} COMMAND ${stem} ${out} ${corpus} -max_total_time=${ZV_FUZZ_SECONDS}
                                  -timeout=10 -rss_limit_mb=2048)
    set_tests_properties(${stem} PROPERTIES LABELS fuzz)
  else()
    add_executable(${stem} ${src} ${extra} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay/Replay.cpp)
    add_test(NAME ${stem}_seeds COMMAND ${stem} ${corpus})
    set_tests_properties(${stem}_seeds PROPERTIES LABELS unit)
  endif()
  target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(${stem} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zvkavedi_core>" zvhost)
endforeach()
