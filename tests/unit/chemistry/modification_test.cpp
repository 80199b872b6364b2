/*
 * Follows a modification from its text to its effect on masses. parseModificationSpec turns
 * NAME@SITES into a name, accession, mass delta and list of sites, or throws std::invalid_argument
 * with a message that names the fault. ModificationRules combines fixed and variable specs and
 * refuses fixed ones that collide. The last test passes such rules, with a slot mask and the
 * peptide's protein ends, to the functions for neutral mass, sequence text and fragment masses,
 * which must agree on what each slot means.
 */
#include "chemistry/modification.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "chemistry/masses.h"
#include "chemistry/peptide.h"

namespace {

using chemistry::Anchor;
using chemistry::ModificationSite;

TEST(ParseModificationSpec, NamesMassesAndSites) {
  struct Case {
    std::string text;
    std::string name;
    // Zero, with an empty name, for a modification given only as a signed mass.
    int accession;
    double delta;
    std::vector<ModificationSite> sites;
    std::string written;  // what text() gives back
  };
  // The marks ^ and $ stand for the peptide's N- and C-terminus, [ and ] for the protein's.
  // Letters after a mark restrict it, so ^Q is one site, an N-terminus with Q, while K^ is two
  // sites, the residue K and any peptide N-terminus. The repeated S in STYS is dropped, and a name
  // is matched without regard to case but written in the table's spelling.
  const std::vector<Case> cases = {
      {"Carbamidomethyl@C", "Carbamidomethyl", 4, 57.021464, {{Anchor::residue, "C"}}, "Carbamidomethyl@C"},
      {"oxidation@M", "Oxidation", 35, 15.994915, {{Anchor::residue, "M"}}, "Oxidation@M"},
      {"TMT6plex@K^", "TMT6plex", 737, 229.162932, {{Anchor::residue, "K"}, {Anchor::peptideNTerm, ""}}, "TMT6plex@K^"},
      {"Phospho@STYS", "Phospho", 21, 79.966331, {{Anchor::residue, "STY"}}, "Phospho@STY"},
      {"Gln->pyro-Glu@^Q", "Gln->pyro-Glu", 28, -17.026549, {{Anchor::peptideNTerm, "Q"}}, "Gln->pyro-Glu@^Q"},
      {"Acetyl@[", "Acetyl", 1, 42.010565, {{Anchor::proteinNTerm, ""}}, "Acetyl@["},
      {"Amidated@$", "Amidated", 2, -0.984016, {{Anchor::peptideCTerm, ""}}, "Amidated@$"},
      {"Label:13C(6)15N(4)@R]",
       "Label:13C(6)15N(4)",
       267,
       10.008269,
       {{Anchor::residue, "R"}, {Anchor::proteinCTerm, ""}},
       "Label:13C(6)15N(4)@R]"},
      {"+79.9663@ST", "", 0, 79.9663, {{Anchor::residue, "ST"}}, "+79.9663@ST"},
      {"-17.0265@^Q", "", 0, -17.0265, {{Anchor::peptideNTerm, "Q"}}, "-17.0265@^Q"},
      {"+1e1@K", "", 0, 10.0, {{Anchor::residue, "K"}}, "+10@K"},
  };
  for (const auto& c : cases) {
    const chemistry::ModificationSpec spec = chemistry::parseModificationSpec(c.text);
    EXPECT_EQ(spec.modification.name, c.name) << c.text;
    EXPECT_EQ(spec.modification.unimodAccession, c.accession) << c.text;
    EXPECT_DOUBLE_EQ(spec.modification.delta, c.delta) << c.text;
    // The loop below indexes both lists by the same k, so their sizes must match first.
    ASSERT_EQ(spec.sites.size(), c.sites.size()) << c.text;
    for (std::size_t k = 0; k < c.sites.size(); ++k) {
      EXPECT_EQ(spec.sites[k].anchor, c.sites[k].anchor) << c.text << " site " << k;
      EXPECT_EQ(spec.sites[k].residues, c.sites[k].residues) << c.text << " site " << k;
    }
    EXPECT_EQ(spec.text(), c.written) << c.text;
    // The written form must parse back to itself, so text() can stand in for the original spec.
    EXPECT_EQ(chemistry::parseModificationSpec(spec.text()).text(), c.written) << c.text;
  }
}

TEST(ParseModificationSpec, RefusesWithAMessageThatNamesTheFault) {
  struct Case {
    std::string text;
    std::string says;
  };
  // Each row needs only a part of the message to match. Residue letters must be upper case
  // although names ignore case, sites take no separator, and a mass must be finite and use up its
  // whole text, so "+1.5x" is refused.
  const std::vector<Case> cases = {
      {"Oxidised@M", "no modification named \"Oxidised\""},
      {"Oxidation", "is not NAME@SITES"},
      {"@M", "names no modification"},
      {"Oxidation@", "bad sites \"\""},
      {"Oxidation@m", "bad sites \"m\": 'm'"},
      {"Oxidation@X", "'X' is neither"},
      {"Oxidation@M,C", "','"},
      {"+abc@K", "\"+abc\" is not a mass"},
      {"+inf@K", "is not a mass"},
      {"+1.5x@K", "is not a mass"},
  };
  for (const auto& c : cases) {
    try {
      (void)chemistry::parseModificationSpec(c.text);
      // Reached only if the parser did not throw.
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << c.text << ": " << error.what();
    }
  }
}

TEST(ModificationRules, RefusesTwoFixedModificationsOnOneSite) {
  const auto rules = [](const std::vector<std::string>& fixed) {
    std::vector<chemistry::ModificationSpec> specs;
    for (const std::string& spec : fixed) specs.push_back(chemistry::parseModificationSpec(spec));
    return chemistry::ModificationRules(specs, {});
  };
  // A protein's terminus is also the terminus of the peptide there, so @[ collides with @^ and @]
  // with @$. The last pair overlaps on Q only, which is enough.
  for (const auto& clash : std::vector<std::vector<std::string>>{{"Carbamidomethyl@C", "Propionamide@C"},
                                                                 {"TMT6plex@K^", "Acetyl@^"},
                                                                 {"TMT6plex@^", "Acetyl@["},
                                                                 {"Amidated@]", "+1@$"},
                                                                 {"Acetyl@^Q", "Gln->pyro-Glu@^QE"}}) {
    EXPECT_THROW((void)rules(clash), std::invalid_argument) << clash[0] << " and " << clash[1];
  }
  // A terminus and a residue's side chain are two sites, and so are two termini.
  for (const auto& apart : std::vector<std::vector<std::string>>{{"TMT6plex@^", "TMT6plex@K"},
                                                                 {"Acetyl@^", "Amidated@$"},
                                                                 {"Acetyl@^Q", "TMT6plex@^K"},
                                                                 {"Carbamidomethyl@C", "Carbamidomethyl@C"}}) {
    // An N-terminus is either Q or K, so ^Q and ^K never meet. The same spec given twice is
    // accepted as no conflict.
    EXPECT_NO_THROW((void)rules(apart)) << apart[0] << " and " << apart[1];
  }
  // The loop above already requires this pair to throw, so only the wording is checked here.
  try {
    (void)rules({"Carbamidomethyl@C", "Propionamide@C"});
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "two fixed modifications on one site: \"Carbamidomethyl@C\" and \"Propionamide@C\" both modify C");
  }
}

TEST(ModificationRules, FixedAndVariableMassesAtEachSite) {
  const chemistry::ModificationRules rules(
      {chemistry::parseModificationSpec("TMT6plex@K^"), chemistry::parseModificationSpec("Carbamidomethyl@C")},
      {chemistry::parseModificationSpec("Oxidation@M"), chemistry::parseModificationSpec("Acetyl@[")});
  const double tmt = 229.162932;
  const double k = chemistry::residueMass('K');
  const double m = chemistry::residueMass('M');
  // The rules' residue mass includes fixed modifications on the residue itself. K gets its label
  // once, without the terminal one, and M stays bare because oxidation is only variable.
  EXPECT_DOUBLE_EQ(rules.residueMass('K'), k + tmt);
  EXPECT_DOUBLE_EQ(rules.residueMass('C'), chemistry::residueMass('C') + 57.021464);
  EXPECT_DOUBLE_EQ(rules.residueMass('M'), m);
  // "MK" at a protein's start: slots are the acetyl (N-terminus) and the M.
  const chemistry::PeptideEnds start{true, false};
  // The label counts twice, once on the N-terminus and once on the side chain of K. Water supplies
  // the H and OH at the two ends.
  const double base = m + k + tmt + tmt + chemistry::waterMass;
  EXPECT_NEAR(chemistry::peptideNeutralMass("MK", 0, rules, start), base, 1e-9);
  // The acetyl takes the N-terminus the label would have had.
  EXPECT_NEAR(chemistry::peptideNeutralMass("MK", 0b1, rules, start), base - tmt + 42.010565, 1e-9);
  EXPECT_NEAR(chemistry::peptideNeutralMass("MK", 0b10, rules, start), base + 15.994915, 1e-9);
  // Away from the protein's start there is no acetyl slot, so the M moves from bit 1 to bit 0. A
  // mask has meaning only together with the rules and ends it was made for.
  EXPECT_NEAR(chemistry::peptideNeutralMass("MK", 0b1, rules, {}), base + 15.994915, 1e-9);
  // The group on the N-terminus is written in front with a hyphen, and fixed modifications are
  // shown too. With the acetyl in place the terminal TMT6plex vanishes, but the one on K stays.
  EXPECT_EQ(chemistry::modifiedSequenceText("MK", 0b1, rules, start), "[Acetyl]-MK[TMT6plex]");
  EXPECT_EQ(chemistry::modifiedSequenceText("MK", 0b10, rules, start), "[TMT6plex]-M[Oxidation]K[TMT6plex]");
  // The N-terminal group is in every b ion, the K's label in every y ion.
  std::vector<double> b;
  std::vector<double> y;
  chemistry::fragmentNeutralMasses("MK", 0b1, rules, start, b, y);
  // Two residues have one bond to break, which gives one b and one y mass.
  ASSERT_EQ(b.size(), 1U);
  // The b mass has no water, while the y mass includes it. The acetyl has replaced the label here
  // as well, so b holds 42.010565 and not 229.162932.
  EXPECT_NEAR(b[0], m + 42.010565, 1e-9);
  EXPECT_NEAR(y[0], k + tmt + chemistry::waterMass, 1e-9);
}

}  // namespace
