# MUMPS (sequential, symmetric mode) as the yardstick of the sparse LDL^T engine.
target_include_directories(${name} PRIVATE /usr/include/mumps_seq)
target_link_libraries(${name} PRIVATE dmumps_seq mumps_common_seq mpiseq_seq pord_seq)
