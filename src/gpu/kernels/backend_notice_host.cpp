#include <cuda_host/backend.h>

#include <sstream>

#include "gpu/kernels/backend_notice.h"

namespace kernels {

void announceDeviceBackend(std::ostream& err, std::string_view program) {
  // One write, so that the lines of ranks sharing standard error stay whole.
  std::ostringstream line;
  line << program << ": no GPU in this build: the kernels run on the host processor with "
       << cuda_host::hostThreadCount() << " threads\n";
  err << line.str() << std::flush;
}

}  // namespace kernels
