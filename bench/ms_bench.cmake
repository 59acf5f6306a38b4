# ms_bench --distributed runs itself under the launcher MPI was found with.
target_compile_definitions(${name} PRIVATE ZV_MPIEXEC="${MPIEXEC_EXECUTABLE}")
