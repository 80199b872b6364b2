/*
 * Answers residue mass lookups by delegating to the shared residue table.
 */
#include "chemistry/masses.h"

#include "chemistry/residue_table.h"

namespace chemistry {

double residueMass(char residue) { return detail::tableResidueMass(residue); }

}  // namespace chemistry
