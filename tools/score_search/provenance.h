#pragma once
// What a run was, beside its table: the program and its revision, the
// command and the settings it came to, each input with its size and SHA-256,
// and the summary's figures, so that a table can be traced and repeated.

#include <future>
#include <string>
#include <vector>

#include "platform/digest_cache.h"
#include "search/search_run.h"
#include "statistics/assessment.h"
#include "tools/score_search/search_command_line.h"

namespace score_search {

// The SHA-256 of each input the command names (its spectra, then its
// database), taken on a thread of its own from construction on, so that
// hashing a large input overlaps the search instead of following it. A large
// file's digest comes from the user's digest cache when the file has not
// changed since it was hashed.
class InputDigests {
 public:
  explicit InputDigests(const SearchCommand& command);
  // Waits for them; throws platform::InputError when an input can no longer be read.
  std::vector<platform::FileDigest> take() { return digests_.get(); }

 private:
  std::future<std::vector<platform::FileDigest>> digests_;
};

// The record as JSON text, ending in a newline. Throws platform::InputError
// when an input can no longer be read for its hash.
std::string provenanceText(const SearchCommand& command, const search::SearchReport& report,
                           const statistics::Assessment& assessment, double writeSeconds, InputDigests& digests);

// The lowercase hex SHA-256 of the file's bytes.
std::string sha256OfFile(const std::string& path);
// The same, from the digest cache where it holds the file as it is.
platform::FileDigest sha256Of(const std::string& path);

}  // namespace score_search
