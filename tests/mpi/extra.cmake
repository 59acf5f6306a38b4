# zvsolve --distributed under mpirun: the run ends on every process and the lead prints
# one JSON object.
foreach(np 3 4)
  add_test(NAME zvsolve_distributed_np${np}
           COMMAND ${MPIEXEC_EXECUTABLE} --oversubscribe -np ${np} --mca btl self,vader --mca pml ob1
                   --mca oob_tcp_if_include lo $<TARGET_FILE:zvsolve> hs071 --distributed --json)
  set_tests_properties(zvsolve_distributed_np${np} PROPERTIES LABELS mpi TIMEOUT 300
    ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1;OPENBLAS_NUM_THREADS=1"
    PASS_REGULAR_EXPRESSION "\"problem\": \"hs071\".*\"return_code\": ")
endforeach()

# The distributed multistart on the threaded frame: the six-hump camel's global minimum
# reaches the lead whatever node finds it.
foreach(np 3 4)
  add_test(NAME zvsolve_distributed_sixhump_np${np}
           COMMAND ${MPIEXEC_EXECUTABLE} --oversubscribe -np ${np} --mca btl self,vader --mca pml ob1
                   --mca oob_tcp_if_include lo $<TARGET_FILE:zvsolve> sixhump --distributed --json)
  set_tests_properties(zvsolve_distributed_sixhump_np${np} PROPERTIES LABELS mpi TIMEOUT 300
    ENVIRONMENT "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1;OPENBLAS_NUM_THREADS=1"
    PASS_REGULAR_EXPRESSION "\"status\": \"Optimal\".*\"return_code\": 0, \"objective\": -1\\.03162")
endforeach()
