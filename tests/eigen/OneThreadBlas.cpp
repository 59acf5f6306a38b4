// OneThreadBlas.cpp - runs the eigensolver tests on a single BLAS thread.
// The matrices here are small; a threaded BLAS would only add contention when
// several test programs share the machine.  openblas_set_num_threads is looked
// up weakly, so a reference BLAS links as well.
extern "C" void openblas_set_num_threads(int n) __attribute__((weak));

namespace {
struct OneThreadBlas {
  OneThreadBlas() {
    if (openblas_set_num_threads != nullptr) openblas_set_num_threads(1);
  }
} oneThreadBlas;
}  // namespace
