#pragma once

namespace distributed {

// How the ranks of an MPI job share the work: the spectra (every rank holds
// the whole index) or the peptide index (every rank holds a slice of it).
enum class WorkSplit { spectra, index };

}  // namespace distributed
