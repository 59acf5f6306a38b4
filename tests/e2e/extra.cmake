# The e2e tests run the command-line program as well.
if(TARGET zvsolve)
  target_compile_definitions(${target} PRIVATE ZVSOLVE_PATH="$<TARGET_FILE:zvsolve>")
  add_dependencies(${target} zvsolve)
endif()
