# SuiteSparse LDL (elimination tree and column counts oracle).
target_link_libraries(${target} PRIVATE ldl)
target_include_directories(${target} PRIVATE /usr/include/suitesparse)
