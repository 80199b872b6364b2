#include <cuda_host/backend.h>

#include "gpu/kernels/backend_notice.h"

namespace kernels {

void announceDeviceBackend(std::ostream& err, std::string_view program) {
  err << program << ": no GPU in this build: the kernels run on the host processor with "
      << cuda_host::hostThreadCount() << " threads" << std::endl;
}

}  // namespace kernels
