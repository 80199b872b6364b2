# Chooses how the kernels of src/gpu/kernels/Score_kernel.cu are built:
#   cuda - nvcc and the CUDA runtime, for a real GPU;
#   host - the host compiler and src/platform/cuda_host, which runs the grid on all cores.
# `auto` picks cuda only when nvcc is there and a GPU answers, since a cuda build
# without a GPU can only report that the device is missing.

function(score_gpu_compute_capability out_var)
  set(${out_var} "" PARENT_SCOPE)
  find_program(SCORE_NVIDIA_SMI nvidia-smi)
  if(NOT SCORE_NVIDIA_SMI)
    return()
  endif()
  execute_process(COMMAND ${SCORE_NVIDIA_SMI} --query-gpu=compute_cap --format=csv,noheader
                  RESULT_VARIABLE smi_result OUTPUT_VARIABLE smi_output ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 20)
  if(smi_result EQUAL 0 AND smi_output MATCHES "^([0-9]+)\\.([0-9]+)")
    set(${out_var} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}" PARENT_SCOPE)
  endif()
endfunction()

macro(score_select_device_backend)
  if(NOT SCORE_DEVICE MATCHES "^(auto|host|cuda)$")
    message(FATAL_ERROR "SCORE_DEVICE must be auto, host or cuda, not '${SCORE_DEVICE}'")
  endif()
  score_gpu_compute_capability(SCORE_GPU_ARCH)
  set(SCORE_DEVICE_BACKEND ${SCORE_DEVICE})
  if(SCORE_DEVICE STREQUAL "auto")
    include(CheckLanguage)
    check_language(CUDA)
    if(CMAKE_CUDA_COMPILER AND SCORE_GPU_ARCH)
      set(SCORE_DEVICE_BACKEND cuda)
    else()
      set(SCORE_DEVICE_BACKEND host)
    endif()
  endif()
  if(SCORE_DEVICE_BACKEND STREQUAL "cuda")
    # `native` fails at generate time where no GPU is visible, so name the GPU's
    # architecture ourselves and fall back to every major one.
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES AND NOT DEFINED ENV{CUDAARCHS})
      if(SCORE_GPU_ARCH)
        set(CMAKE_CUDA_ARCHITECTURES ${SCORE_GPU_ARCH})
      else()
        set(CMAKE_CUDA_ARCHITECTURES all-major)
      endif()
    endif()
    enable_language(CUDA)
    # CMake 3.25 predates nvcc 13 and knows no flag for its C++20 dialect;
    # name it, so the kernels build with the project's one standard.
    if(NOT CMAKE_CUDA20_STANDARD_COMPILE_OPTION)
      set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
      set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
    endif()
    set(CMAKE_CUDA_STANDARD 20)
    set(CMAKE_CUDA_STANDARD_REQUIRED ON)
    set(CMAKE_CUDA_EXTENSIONS OFF)
    find_package(CUDAToolkit REQUIRED)
  endif()
  message(STATUS "score: device backend ${SCORE_DEVICE_BACKEND} (SCORE_DEVICE=${SCORE_DEVICE})")
endmacro()
