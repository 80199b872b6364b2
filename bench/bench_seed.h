#pragma once

namespace bench {

// Every suite draws its data from this seed, so runs compare like with like.
inline constexpr unsigned kBenchSeed = 20121103;

}  // namespace bench
