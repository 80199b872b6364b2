#pragma once

#include <ostream>
#include <string_view>

namespace kernels {

// On the host backend, one line saying that the kernels execute on the host
// processor and with how many threads, so that no one takes their time for a
// GPU's; `program` starts the line. Nothing on the cuda backend.
void announceDeviceBackend(std::ostream& err, std::string_view program);

}  // namespace kernels
