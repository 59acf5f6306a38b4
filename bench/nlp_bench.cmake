# nlp_bench compares an algorithm code with Ipopt (Debian coinor-libipopt-dev), the
# yardstick only; without Ipopt it runs our side alone.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(IPOPT QUIET ipopt)
endif()
if(IPOPT_FOUND)
  target_compile_definitions(${name} PRIVATE ZV_HAVE_IPOPT)
  target_include_directories(${name} SYSTEM PRIVATE ${IPOPT_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE ${IPOPT_CFLAGS_OTHER})
  target_link_libraries(${name} PRIVATE ${IPOPT_LINK_LIBRARIES})
endif()
# The SLSQP column (code 6) runs SciPy through bench/nlp_slsqp.py (the yardstick only).
target_compile_definitions(${name} PRIVATE NLP_SLSQP_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/nlp_slsqp.py")
