#pragma once

#include <cstdint>

namespace platform {

// Bytes of memory the process can still count on: the least of
// MemAvailable (else the physical memory), what its cgroups' memory limits
// leave (v1 or v2, every ancestor's), and what an address-space or data
// rlimit leaves. Refusing sizes above this up front is what keeps a large
// run from ending in the out-of-memory killer, since allocations themselves
// succeed under overcommit.
std::uint64_t availableMemoryBytes();
// Bytes of physical memory, or 0 when the system does not say.
std::uint64_t physicalMemoryBytes();
// Hands the allocator's free memory back to the system. Memory freed by one
// stage stays with the process otherwise, and the next stage's peak lands
// on top of it.
void returnFreedMemory();

}  // namespace platform

#include <string>

namespace platform {

// "1.5 GiB": a byte count for a message.
std::string describeBytes(double bytes);

}  // namespace platform
