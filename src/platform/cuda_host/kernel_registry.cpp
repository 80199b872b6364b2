#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "cuda_host/backend.h"
#include "detail/kernel_registry.h"

namespace cuda_host {
namespace {

struct RegisteredKernel {
  std::string name;
  const void* kernel;
  KernelInvoker invoker;
};

struct Registry {
  std::mutex mutex;
  std::vector<RegisteredKernel> kernels;
};

// Built on first use, because kernels register during static initialisation
// of other translation units; the exit hook empties it before it is destroyed.
Registry& registry() {
  static Registry table;
  return table;
}

void unregisterAll() {
  Registry& table = registry();
  const std::lock_guard lock(table.mutex);
  table.kernels.clear();
}

}  // namespace

bool registerKernel(const char* name, const void* kernel, KernelInvoker invoker) {
  Registry& table = registry();
  const std::lock_guard lock(table.mutex);
  if (table.kernels.empty()) std::atexit(unregisterAll);
  table.kernels.push_back({name, kernel, invoker});
  return true;
}

std::vector<std::string> registeredKernelNames() {
  Registry& table = registry();
  const std::lock_guard lock(table.mutex);
  std::vector<std::string> names;
  for (const auto& entry : table.kernels) names.push_back(entry.name);
  return names;
}

namespace detail {

KernelInvoker findInvoker(const void* kernel) {
  Registry& table = registry();
  const std::lock_guard lock(table.mutex);
  for (const auto& entry : table.kernels) {
    if (entry.kernel == kernel) return entry.invoker;
  }
  return nullptr;
}

}  // namespace detail
}  // namespace cuda_host
