#include "gpu/backend_notice.h"

namespace gpu {

void announceDeviceBackend(std::ostream& /*err*/) {}

}  // namespace gpu
