// HostStatus.h - host status values of the host stand-in beyond those the
// library tests (include/nlp_host.h).  All are nonzero host statuses.
#pragma once
#include <cstdint>

enum : uint32_t {
  HOST_STATUS_TIMEOUT = 0x803fc102u,       // a wait ended by its time-out
  HOST_STATUS_BAD_ARGUMENT = 0x803fc103u,  // null or foreign object, bad count or type
  HOST_STATUS_NO_MESSAGE = 0x803fc104u,    // message id not in the catalogue
  HOST_STATUS_UNSUPPORTED = 0x803fc105u,   // system service code or flags not offered
};
