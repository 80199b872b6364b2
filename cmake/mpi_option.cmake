# SCORE_MPI: auto (on when an MPI is found), ON (an MPI is required) or OFF.
# With it, score-search also runs as the ranks of an MPI job; without it,
# nothing of MPI is built or linked.
macro(score_select_mpi)
  # The C API is used from C++; the old C++ bindings are not.
  set(MPI_CXX_SKIP_MPICXX ON)
  if(NOT SCORE_MPI MATCHES "^(auto|AUTO|ON|OFF|on|off)$")
    message(FATAL_ERROR "SCORE_MPI must be auto, ON or OFF, not '${SCORE_MPI}'")
  endif()
  set(SCORE_WITH_MPI OFF)
  if(SCORE_MPI MATCHES "^(ON|on)$")
    find_package(MPI REQUIRED COMPONENTS CXX)
    set(SCORE_WITH_MPI ON)
  elseif(SCORE_MPI MATCHES "^(auto|AUTO)$")
    find_package(MPI QUIET COMPONENTS CXX)
    set(SCORE_WITH_MPI ${MPI_CXX_FOUND})
  endif()
  if(SCORE_WITH_MPI)
    message(STATUS "MPI: on (MPI ${MPI_CXX_VERSION}), launcher ${MPIEXEC_EXECUTABLE}")
  else()
    message(STATUS "MPI: off")
  endif()
endmacro()
