# SuiteSparse AMD and METIS as the yardsticks of the ordering benchmark.
find_path(ZV_AMD_INCLUDE amd.h PATH_SUFFIXES suitesparse)
target_include_directories(${name} PRIVATE ${ZV_AMD_INCLUDE})
target_link_libraries(${name} PRIVATE amd metis)
