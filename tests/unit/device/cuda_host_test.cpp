/*
 * Exercises a CUDA runtime whose device is the host itself: status codes, memory calls, kernel
 * launches, device attributes and injected faults. Kernels are registered at namespace scope, and
 * a launch finds them by the address of their function. Data goes up with cudaMemcpy, a launch
 * works on it through an array of argument addresses, and a second copy brings the result back for
 * comparison. The OpenMP thread count, the memory mode and pending faults outlive a single call,
 * so tests that change them put them back.
 */
#include <cuda_host/backend.h>
#include <cuda_host/fault_injection.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using cuda_host::testing::RuntimeCall;

// Records, for every grid thread, its flat index and how often it ran.
__global__ void recordIndices(unsigned* plnHitsDev, unsigned nThreads) {
  const unsigned perBlock = blockDim.x * blockDim.y * blockDim.z;
  // x runs fastest, then y, then z. In a block of 4 x 3 x 2, thread (1, 2, 1) gets 1 + 4 * (2 + 3
  // * 1) = 21 of 0 to 23.
  const unsigned inBlock = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  const unsigned flat = block * perBlock + inBlock;
  // Adding instead of storing 1 makes a thread that runs twice visible as 2. No atomic is needed,
  // since a flat index belongs to a single grid thread. The bound keeps writes inside the caller's
  // buffer.
  if (flat < nThreads) plnHitsDev[flat] += 1;
}
// Without this line the address of recordIndices is unknown to cudaLaunchKernel, which then
// answers cudaErrorInvalidDeviceFunction.
CUDA_HOST_REGISTER_KERNEL(recordIndices);

// Has no registration on purpose: launching it must yield a status, and its name must be absent
// from the registry.
__global__ void neverRegistered(int* /*p*/) {}

// Owns one device allocation for a scope. Copying is deleted because two owners would release the
// same pointer twice.
struct DeviceBuffer {
  void* ptr = nullptr;
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow. After a failure ptr stays null, and cudaFree accepts null.
  explicit DeviceBuffer(std::size_t bytes) { EXPECT_EQ(cudaMalloc(&ptr, bytes), cudaSuccess); }
  ~DeviceBuffer() { cudaFree(ptr); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
};

TEST(CudaHostStatus, TextsAreTheRuntimes) {
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidValue), "invalid argument");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidDeviceFunction), "invalid device function");
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidMemcpyDirection), "invalid copy direction for memcpy");
  // The numbers are pinned beside the texts, so a status printed or compared as an integer keeps
  // its meaning.
  EXPECT_EQ(static_cast<int>(cudaErrorInvalidValue), 1);
  EXPECT_EQ(static_cast<int>(cudaErrorMemoryAllocation), 2);
  EXPECT_EQ(static_cast<int>(cudaErrorInvalidConfiguration), 9);
}

TEST(CudaHostMemory, CopiesRoundTripAndStayInsideAllocations) {
  DeviceBuffer device(64);
  std::vector<unsigned char> source(64), back(64, 0);
  // Multiplying by 7 gives 64 different byte values even after wrapping at 256, so a shifted copy
  // cannot pass for the right one.
  for (std::size_t n = 0; n < source.size(); ++n) source[n] = static_cast<unsigned char>(n * 7);
  ASSERT_EQ(cudaMemcpy(device.ptr, source.data(), 64, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(back.data(), device.ptr, 64, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, source);

  auto* start = static_cast<unsigned char*>(device.ptr);
  std::vector<unsigned char> host(128);
  struct Case {
    const char* name;
    void* dst;
    const void* src;
    std::size_t count;
    cudaMemcpyKind kind;
    cudaError_t expected;
  };
  // The rows sit on the edge of the 64-byte allocation: 32 + 32 ends exactly at 64 and is
  // accepted, while 32 + 33, 1 + 64, 40 + 32 and 8 + 64 run past it. A count of zero succeeds even
  // with null pointers. The default kind has to work out the direction from the addresses, and
  // still applies the size check.
  const Case cases[] = {
      {"upload into the tail", start + 32, host.data(), 32, cudaMemcpyHostToDevice, cudaSuccess},
      {"upload one byte past the end", start + 32, host.data(), 33, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {"download past the end", host.data(), start + 1, 64, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {"download from a host pointer", host.data(), host.data() + 64, 8, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {"upload to a host pointer", host.data(), host.data() + 64, 8, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {"upload to null", nullptr, host.data(), 8, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {"device to device inside", start, start + 32, 32, cudaMemcpyDeviceToDevice, cudaSuccess},
      {"device to device overlapping the end", start, start + 40, 32, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
      {"a kind that does not exist", start, host.data(), 8, static_cast<cudaMemcpyKind>(7),
       cudaErrorInvalidMemcpyDirection},
      {"nothing to copy", nullptr, nullptr, 0, cudaMemcpyHostToDevice, cudaSuccess},
      {"default kind finds the device side", start, host.data(), 64, cudaMemcpyDefault, cudaSuccess},
      {"default kind still checks the size", start + 8, host.data(), 64, cudaMemcpyDefault, cudaErrorInvalidValue},
  };
  for (const Case& c : cases) EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.count, c.kind), c.expected) << c.name;
}

TEST(CudaHostMemory, SetsBytesOnlyInsideAllocations) {
  DeviceBuffer device(64);
  auto* start = static_cast<unsigned char*>(device.ptr);
  ASSERT_EQ(cudaMemset(start, 0xAB, 64), cudaSuccess);
  ASSERT_EQ(cudaMemset(start + 8, 0, 16), cudaSuccess);
  std::vector<unsigned char> back(64);
  ASSERT_EQ(cudaMemcpy(back.data(), start, 64, cudaMemcpyDeviceToHost), cudaSuccess);
  // The second fill starts at byte 8 and covers 16 bytes, so bytes 8 to 23 are zero and those on
  // both sides keep 0xAB.
  for (std::size_t n = 0; n < back.size(); ++n) EXPECT_EQ(back[n], n >= 8 && n < 24 ? 0 : 0xAB) << "byte " << n;
  std::vector<unsigned char> host(8);
  EXPECT_EQ(cudaMemset(start + 32, 0, 33), cudaErrorInvalidValue) << "one byte past the end";
  EXPECT_EQ(cudaMemset(host.data(), 0, 8), cudaErrorInvalidValue) << "host memory";
  EXPECT_EQ(cudaMemset(nullptr, 0, 0), cudaSuccess) << "nothing to set";
}

TEST(CudaHostMemory, LargeCopiesArriveWhole) {
  // Past a few MiB the layer splits a copy over threads; an odd size checks the last, short piece.
  const std::size_t bytes = (std::size_t{9} << 20) + 3;
  std::vector<unsigned char> source(bytes), back(bytes, 0);
  // This pattern repeats every 2 MiB, where a plain byte counter would repeat every 256 bytes and
  // hide a piece that landed at a wrong multiple of 256.
  for (std::size_t n = 0; n < bytes; ++n) source[n] = static_cast<unsigned char>((n * 2654435761u) >> 13);
  DeviceBuffer first(bytes);
  DeviceBuffer second(bytes);
  ASSERT_EQ(cudaMemcpy(first.ptr, source.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(second.ptr, first.ptr, bytes, cudaMemcpyDeviceToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(back.data(), second.ptr, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_TRUE(back == source);
}

TEST(CudaHostMemory, ReleasesOnlyWhatItHandedOut) {
  void* block = nullptr;
  ASSERT_EQ(cudaMalloc(&block, 16), cudaSuccess);
  int onStack = 0;
  EXPECT_EQ(cudaFree(&onStack), cudaErrorInvalidValue);
  // A release needs the exact address that cudaMalloc returned; one inside the block is refused
  // and leaves the block allocated, as the next line shows.
  EXPECT_EQ(cudaFree(static_cast<char*>(block) + 1), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(block), cudaSuccess);
  EXPECT_EQ(cudaFree(block), cudaErrorInvalidValue) << "double free";
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  // The pointer still holds its old value after the release, but the range is no longer a known
  // allocation, so the copy is refused.
  double host[2] = {};
  EXPECT_EQ(cudaMemcpy(host, block, 8, cudaMemcpyDeviceToHost), cudaErrorInvalidValue) << "copy after free";
}

TEST(CudaHostMemory, AllocationsItCannotProvide) {
  // Starts as a non-null value so that the null check at the end proves that the zero-byte request
  // wrote to it.
  void* block = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(cudaMalloc(&block, std::numeric_limits<std::size_t>::max() / 2), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 8), cudaErrorInvalidValue);
  // Zero bytes is a success without memory: the status is fine and the pointer becomes null.
  ASSERT_EQ(cudaMalloc(&block, 0), cudaSuccess);
  EXPECT_EQ(block, nullptr);
}

TEST(CudaHostLaunch, RunsEveryGridThreadOnceWithItsOwnIndices) {
  struct Shape {
    dim3 grid;
    dim3 block;
  };
  // The shapes hold 1, 448, 288 and 66560 threads. The third uses all three dimensions, so
  // swapping two of them in the index arithmetic would show.
  for (const Shape shape : {Shape{dim3(1), dim3(1)}, Shape{dim3(7), dim3(64)}, Shape{dim3(3, 2, 2), dim3(4, 3, 2)},
                            Shape{dim3(65), dim3(1024)}}) {
    const unsigned threads = shape.grid.x * shape.grid.y * shape.grid.z * shape.block.x * shape.block.y * shape.block.z;
    DeviceBuffer hits(sizeof(unsigned) * threads);
    // cudaMalloc does not clear memory, so the counters need explicit zeros before the kernel adds
    // to them.
    const std::vector<unsigned> zeros(threads, 0);
    ASSERT_EQ(cudaMemcpy(hits.ptr, zeros.data(), sizeof(unsigned) * threads, cudaMemcpyHostToDevice), cudaSuccess);
    unsigned* hitsDev = static_cast<unsigned*>(hits.ptr);
    unsigned count = threads;
    // The launch takes the addresses of the arguments, in parameter order. These are host
    // variables that hold the device pointer and the count, and they must be alive at the call.
    void* args[] = {&hitsDev, &count};
    ASSERT_EQ(
        cudaLaunchKernel(reinterpret_cast<const void*>(&recordIndices), shape.grid, shape.block, args, 0, nullptr),
        cudaSuccess);
    std::vector<unsigned> back(threads);
    ASSERT_EQ(cudaMemcpy(back.data(), hits.ptr, sizeof(unsigned) * threads, cudaMemcpyDeviceToHost), cudaSuccess);
    // A 0 would be a thread that was skipped and a 2 one that ran twice or shared another's index.
    EXPECT_EQ(back, std::vector<unsigned>(threads, 1)) << threads << " threads";
  }
}

TEST(CudaHostLaunch, RefusedConfigurationsLaunchNothing) {
  DeviceBuffer hits(sizeof(unsigned) * 4);
  const std::vector<unsigned> zeros(4, 0);
  ASSERT_EQ(cudaMemcpy(hits.ptr, zeros.data(), sizeof(unsigned) * 4, cudaMemcpyHostToDevice), cudaSuccess);
  unsigned* hitsDev = static_cast<unsigned*>(hits.ptr);
  unsigned count = 4;
  void* args[] = {&hitsDev, &count};
  struct Case {
    const char* name;
    dim3 grid;
    dim3 block;
    std::size_t sharedMem;
  };
  // The limits on a block's total and on single dimensions are separate: 32 x 32 x 2 is within
  // each dimension's limit but makes 2048 threads, above the 1024 a block may have. The row with
  // 65 in z breaks that dimension's limit of 64 with a small total.
  const Case cases[] = {
      {"zero blocks", dim3(0), dim3(64), 0},
      {"zero threads", dim3(1), dim3(0), 0},
      {"1025 threads in x", dim3(1), dim3(1025), 0},
      {"2048 threads in all", dim3(1), dim3(32, 32, 2), 0},
      {"65 threads in z", dim3(1), dim3(1, 1, 65), 0},
      {"65536 blocks in y", dim3(1, 65536), dim3(1), 0},
      {"too much shared memory", dim3(1), dim3(4), 64 * 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        cudaLaunchKernel(reinterpret_cast<const void*>(&recordIndices), c.grid, c.block, args, c.sharedMem, nullptr),
        cudaErrorInvalidConfiguration)
        << c.name;
  }
  std::vector<unsigned> back(4);
  ASSERT_EQ(cudaMemcpy(back.data(), hits.ptr, sizeof(unsigned) * 4, cudaMemcpyDeviceToHost), cudaSuccess);
  // The same four counters serve all refused launches, so one thread run by any of them would
  // leave a nonzero value.
  EXPECT_EQ(back, zeros);
}

TEST(CudaHostLaunch, AKernelThatIsNotRegisteredIsAStatus) {
  int* nothing = nullptr;
  void* args[] = {&nothing};
  EXPECT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(&neverRegistered), dim3(1), dim3(1), args, 0, nullptr),
            cudaErrorInvalidDeviceFunction);
  // The address of an int is looked up like that of a kernel and is not found, so nothing is
  // called through it.
  int notAKernel = 0;
  EXPECT_EQ(cudaLaunchKernel(&notAKernel, dim3(1), dim3(1), args, 0, nullptr), cudaErrorInvalidDeviceFunction);
}

TEST(CudaHostLaunch, KernelsRegisterUnderTheirNames) {
  const std::vector<std::string> names = cuda_host::registeredKernelNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "recordIndices"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "SDP"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "neverRegistered"), names.end());
}

TEST(CudaHostLaunch, ThreadCountFollowsOpenMp) {
  // The OpenMP setting outlives the test, so it is saved here and put back at the end; otherwise
  // later launches would run on three threads.
  const int before = omp_get_max_threads();
  omp_set_num_threads(3);
  EXPECT_EQ(cuda_host::hostThreadCount(), 3);
  omp_set_num_threads(before);
}

// The host is a device that shares its own memory, one multiprocessor a
// core; a test may have it present memory of its own instead.
TEST(CudaHostDevice, AttributesDescribeTheHost) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(3);
  struct Case {
    cudaDeviceAttr attribute;
    bool ownMemory;
    int expected;
  };
  // Presenting own memory turns the two sharing attributes from 1 to 0. The multiprocessor count
  // follows the three OpenMP threads set above, and the last row is the limit of threads in a
  // block.
  const Case cases[] = {
      {cudaDevAttrIntegrated, false, 1},          {cudaDevAttrPageableMemoryAccess, false, 1},
      {cudaDevAttrIntegrated, true, 0},           {cudaDevAttrPageableMemoryAccess, true, 0},
      {cudaDevAttrMultiProcessorCount, false, 3}, {cudaDevAttrMaxThreadsPerMultiProcessor, true, 1024},
  };
  for (const Case& c : cases) {
    cuda_host::testing::presentOwnMemory(c.ownMemory);
    // With -1 as the start value, a call that reports success without writing a result is noticed.
    int value = -1;
    EXPECT_EQ(cudaDeviceGetAttribute(&value, c.attribute, 0), cudaSuccess);
    EXPECT_EQ(value, c.expected) << "attribute " << static_cast<int>(c.attribute) << ", own memory " << c.ownMemory;
  }
  cuda_host::testing::presentOwnMemory(false);
  omp_set_num_threads(before);
  int value = -1;
  // The host presents one device, number 0, so ordinal 1 is invalid for any attribute.
  EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrIntegrated, 1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaDeviceGetAttribute(nullptr, cudaDevAttrIntegrated, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(-1), 0), cudaErrorInvalidValue);
}

TEST(CudaHostFaults, TheNthCallOfAKindFailsOnce) {
  // The count starts at arming: call 1 passes, call 2 fails, and call 3 passes again because the
  // fault is spent.
  cuda_host::testing::failNthCall(RuntimeCall::Malloc, 2, cudaErrorMemoryAllocation);
  void* first = nullptr;
  void* second = nullptr;
  void* third = nullptr;
  EXPECT_EQ(cudaMalloc(&first, 8), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&second, 8), cudaErrorMemoryAllocation);
  EXPECT_EQ(second, nullptr) << "a failed call does nothing";
  EXPECT_EQ(cudaMalloc(&third, 8), cudaSuccess);
  cuda_host::testing::failNthCall(RuntimeCall::Free, 1, cudaErrorInvalidDevicePointer);
  // An injected failure returns before the real work, so the block stays allocated and the
  // repeated call can release it.
  EXPECT_EQ(cudaFree(first), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaFree(first), cudaSuccess) << "the failed release released nothing";
  cuda_host::testing::failNthCall(RuntimeCall::SetDevice, 1, cudaErrorNoDevice);
  // Drops the armed fault before it fires, which is why cudaSetDevice(0) succeeds next.
  cuda_host::testing::clearFaults();
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaFree(third), cudaSuccess);
}

// Marks that some grid thread ran.
__global__ void markRun(int* plnRanDev) { *plnRanDev = 1; }
CUDA_HOST_REGISTER_KERNEL(markRun);

// The host layer counts a launch's threads in 64 bits. A grid within every
// per-dimension limit can still hold 2^63 threads or more; its count used to
// overflow, and the launch then reported success having run nothing (or,
// under UBSan, stopped the process). Such a grid could never be run through
// on the host, so it is refused like any other configuration the layer
// cannot run.
TEST(CudaHostLaunchLimits, GridsOfMoreThreadsThanTheHostCanCountAreRefused) {
  struct Case {
    const char* name;
    dim3 grid;
    dim3 block;
  };
  // The first grid has 2^30 * 2^15 * 2^15 = 2^60 blocks. Eight threads in each make 2^63, one more
  // than a signed 64-bit integer holds, and sixteen make 2^64, which an unsigned one wraps to 0.
  // The last row has 2^56 blocks of 8 * 8 * 2 = 128 threads, so the block's dimensions must be in
  // the checked product too.
  const Case cases[] = {
      {"2^63 threads", dim3(1u << 30, 1u << 15, 1u << 15), dim3(8)},
      {"2^64 threads, which wrap to 0", dim3(1u << 30, 1u << 15, 1u << 15), dim3(16)},
      {"the largest grid of the largest blocks", dim3(2147483647u, 65535u, 65535u), dim3(1024)},
      {"2^63 threads from the block's three dimensions", dim3(1u << 30, 1u << 15, 1u << 11), dim3(8, 8, 2)},
  };
  void* ran = nullptr;
  ASSERT_EQ(cudaMalloc(&ran, sizeof(int)), cudaSuccess);
  const int zero = 0;
  ASSERT_EQ(cudaMemcpy(ran, &zero, sizeof zero, cudaMemcpyHostToDevice), cudaSuccess);
  int* ranDev = static_cast<int*>(ran);
  void* args[] = {&ranDev};
  for (const Case& c : cases) {
    EXPECT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(&markRun), c.grid, c.block, args, 0, nullptr),
              cudaErrorInvalidConfiguration)
        << c.name;
  }
  // Starts at -1, so the 0 expected below can only have come from the device.
  int ranAfter = -1;
  ASSERT_EQ(cudaMemcpy(&ranAfter, ran, sizeof ranAfter, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(ranAfter, 0) << "a refused launch ran a thread";
  EXPECT_EQ(cudaFree(ran), cudaSuccess);
}

}  // namespace
