# Oracles of the random-number tests: Random123's published known-answer
# vectors (decompressed into the build tree) and pcg-cpp's headers.
set(_kat_gz /usr/share/doc/librandom123-dev/tests/kat_vectors.gz)
set(_kat ${CMAKE_CURRENT_BINARY_DIR}/random123_kat_vectors.txt)
if(EXISTS ${_kat_gz})
  execute_process(COMMAND gzip -dc ${_kat_gz} OUTPUT_FILE ${_kat})
endif()
target_compile_definitions(${target} PRIVATE RNG_KAT_VECTORS="${_kat}")
