#include "gpu/backend_notice.h"

namespace gpu {

void announceDeviceBackend(std::ostream& /*err*/, std::string_view /*program*/) {}

}  // namespace gpu
