// nlpHostCpuCount.h - the host's logical processor count.
#pragma once

#include <cstdint>

// The host option "host.cpucount" read as a 64-bit integer when it exists and
// is positive; 1 on any failure (no services, absent, wrong type, not positive).
int64_t nlpHostCpuCount();
