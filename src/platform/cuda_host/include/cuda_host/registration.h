#pragma once
// What nvcc generates for a device source file, written out for the host
// backend: each kernel is registered under its name before main, with an
// invoker that unpacks the launch's argument array into a call.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace cuda_host {

using KernelInvoker = void (*)(const void* kernel, void** args);

template <class... Params, std::size_t... Index>
void callKernel(void (*kernel)(Params...), void** args, std::index_sequence<Index...>) {
  kernel(*static_cast<std::remove_reference_t<Params>*>(args[Index])...);
}

template <class... Params>
void invokeKernel(const void* kernel, void** args) {
  auto* typed = reinterpret_cast<void (*)(Params...)>(const_cast<void*>(kernel));
  callKernel(typed, args, std::index_sequence_for<Params...>{});
}

template <class... Params>
KernelInvoker invokerFor(void (*)(Params...)) {
  return &invokeKernel<Params...>;
}

// Returns true, so that a namespace-scope constant can hold the call.
bool registerKernel(const char* name, const void* kernel, KernelInvoker invoker);

}  // namespace cuda_host

#define CUDA_HOST_REGISTER_KERNEL(kernel)                                                 \
  [[maybe_unused]] static const bool kernel##_isRegistered = ::cuda_host::registerKernel( \
      #kernel, reinterpret_cast<const void*>(&(kernel)), ::cuda_host::invokerFor(&(kernel)))
