# SuiteSparse AMD as the oracle of the minimum-degree tests.
find_path(ZV_AMD_INCLUDE amd.h PATH_SUFFIXES suitesparse)
target_include_directories(${target} PRIVATE ${ZV_AMD_INCLUDE})
target_link_libraries(${target} PRIVATE amd)
