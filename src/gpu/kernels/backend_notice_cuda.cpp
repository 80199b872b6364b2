#include "gpu/kernels/backend_notice.h"

namespace kernels {

void announceDeviceBackend(std::ostream& /*err*/, std::string_view /*program*/) {}

}  // namespace kernels
