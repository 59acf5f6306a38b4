# lbfgs_bench compares algorithm 1 with Debian's liblbfgs (the yardstick only).
target_link_libraries(${name} PRIVATE lbfgs)
