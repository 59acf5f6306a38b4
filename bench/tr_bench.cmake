# tr_bench compares codes 2 and 3 with SciPy through bench/tr_scipy.py (the yardstick only).
target_compile_definitions(${name} PRIVATE TR_SCIPY_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tr_scipy.py")
