#pragma once
// A parameter file in TOML: every option of the command line under its own
// name ("fixed-mod = ["TMT6plex@K^"]", "precursor-ppm = 10"), read as the
// arguments it stands for, and written from a parsed command line so that
// it reads back to the same search.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace score_search {

// One key of the file: its line, and the arguments it stands for
// ("--fixed-mod", "TMT6plex@K^", "--fixed-mod", "Carbamidomethyl@C").
struct FileSetting {
  std::string key;
  std::size_t line = 0;
  CLI::Option* option = nullptr;  // in the app the file was read against
  std::vector<std::string> arguments;
};

// The file's settings, against the options of `app`, whose names (without
// "--") are its keys; `withheld` are names that a file cannot set. Throws
// platform::InputError as "FILE:LINE: ..." for a syntax error, an unknown key
// or a value of no option's kind.
std::vector<FileSetting> readParameterFile(const std::string& path, CLI::App& app,
                                           const std::set<std::string>& withheld);

// Every option of the parsed `app` but the withheld ones, each after its
// help text: the value given, else the default, else commented out.
std::string parameterFileText(const CLI::App& app, const std::set<std::string>& withheld);

}  // namespace score_search
