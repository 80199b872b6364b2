/*
 * Turns a TOML file into command-line arguments, and a parsed command line back into TOML. Reading
 * looks up each top-level key among the options of a CLI::App and converts its value by the
 * option's kind: a flag, a single value or a list. Writing goes through the options of such an app
 * and draws the same distinctions with isFlag and takesSeveral, so the two directions must change
 * together. The arguments read are returned to the caller and not applied to the app here.
 */
#include "tools/score_search/parameter_file.h"

#include <toml++/toml.h>
#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "platform/input_error.h"

namespace score_search {
namespace {

std::string keyOf(const CLI::Option& option) { return option.get_single_name(); }

// A flag is an option that takes no argument, which CLI11 shows as an expected maximum of zero.
bool isFlag(const CLI::Option& option) { return option.get_expected_max() == 0; }

bool takesSeveral(const CLI::Option& option) {
  return option.get_items_expected_max() > 1 || option.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
}

std::string placeOf(const std::string& path, const toml::source_region& source) {
  return path + ":" + std::to_string(source.begin.line) + ": ";
}

// The shortest text that reads back as `value`.
std::string numberText(double value) {
  std::array<char, 64> text{};
  // The result does not depend on the locale: 0.02 becomes "0.02", where std::to_string would give
  // "0.020000" and lose the digits of very small values.
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? std::string(text.data(), end) : std::to_string(value);
}

// A scalar as an argument; nothing for a table or an array.
std::optional<std::string> scalarText(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* integer = node.as_integer()) return std::to_string(integer->get());
  if (const auto* real = node.as_floating_point()) return numberText(real->get());
  if (const auto* flag = node.as_boolean()) return flag->get() ? "true" : "false";
  // Dates and times end here too, so they are refused as well.
  return std::nullopt;
}

std::vector<std::string> argumentsOf(const std::string& path, const std::string& key, const toml::node& value,
                                     const CLI::Option& option) {
  const std::string name = "--" + key;
  const auto bad = [&](const std::string& why) {
    return platform::InputError(placeOf(path, value.source()) + key + ": " + why);
  };
  if (isFlag(option)) {
    const auto* flag = value.as_boolean();
    if (flag == nullptr) throw bad("expected true or false");
    // True becomes the bare name and false becomes no argument at all, the same as leaving the
    // flag out.
    return flag->get() ? std::vector<std::string>{name} : std::vector<std::string>{};
  }
  if (const auto* array = value.as_array()) {
    if (!takesSeveral(option)) throw bad("takes one value, not a list");
    std::vector<std::string> arguments;
    for (const toml::node& element : *array) {
      const std::optional<std::string> text = scalarText(element);
      if (!text) throw bad("a list of plain values is expected");
      // The name is repeated before each element, so ["A", "B"] becomes --key A --key B; an empty
      // list gives no arguments.
      arguments.insert(arguments.end(), {name, *text});
    }
    return arguments;
  }
  // A lone value is accepted for a list option as well, as a list of one.
  const std::optional<std::string> text = scalarText(value);
  if (!text) throw bad("a value is expected, not a table");
  return {name, *text};
}

// A value as TOML: numbers bare, any other text quoted.
std::string tomlValue(const std::string& text) {
  double number = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // The whole text must parse: "10" stays bare, while "10ppm" stops after two characters and is
  // quoted.
  if (!text.empty() && error == std::errc() && stop == end && text.find_first_of("xXpP") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      quoted += escape.data();
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string listValue(const std::vector<std::string>& values) {
  std::string list = "[";
  for (std::size_t k = 0; k < values.size(); ++k) list += (k == 0 ? "" : ", ") + tomlValue(values[k]);
  return list + "]";
}

void appendComment(std::string& text, const std::string& description) {
  // Splitting on whitespace also folds line breaks in the description, which would otherwise leave
  // text outside the comment.
  std::istringstream words(description);
  std::string line = "#";
  for (std::string word; words >> word;) {
    // The 1 is the space before the word: on a line of 70 characters a word of 8 would make 79, so
    // it starts a new line.
    if (line.size() + 1 + word.size() > 78) {
      text += line + "\n";
      line = "#";
    }
    line += " " + word;
  }
  text += line + "\n";
}

}  // namespace

std::vector<FileSetting> readParameterFile(const std::string& path, CLI::App& app,
                                           const std::set<std::string>& withheld) {
  toml::table table;
  try {
    table = toml::parse_file(path);
  } catch (const toml::parse_error& error) {
    const std::string place = error.source().begin.line > 0 ? placeOf(path, error.source()) : path + ": ";
    throw platform::InputError(place + std::string(error.description()));
  }
  std::vector<FileSetting> settings;
  // toml++ keeps a table sorted by key, so the settings come in that order and not in the file's;
  // each keeps its own line number.
  for (const auto& [key, value] : table) {
    const std::string name(key.str());
    CLI::Option* option = withheld.contains(name) ? nullptr : app.get_option_no_throw("--" + name);
    if (option == nullptr) {
      throw platform::InputError(placeOf(path, key.source()) + "unknown key \"" + name + "\" (see --help)");
    }
    settings.push_back({name, key.source().begin.line, option, argumentsOf(path, name, value, *option)});
  }
  return settings;
}

std::string parameterFileText(const CLI::App& app, const std::set<std::string>& withheld) {
  std::string text =
      "# score-search parameters: each key is an option of the command line, without its \"--\".\n"
      "# Read with --params FILE; options given on the command line override the file.\n";
  for (const CLI::Option* option : app.get_options()) {
    const std::string key = keyOf(*option);
    if (key.empty() || withheld.contains(key)) continue;
    text += "\n";
    appendComment(text, option->get_description());
    if (isFlag(*option)) {
      text += key + " = " + (option->count() > 0 ? "true" : "false") + "\n";
      continue;
    }
    std::vector<std::string> values = option->results();
    if (values.empty() && !option->get_default_str().empty()) values = {option->get_default_str()};
    if (values.empty()) {
      // The key stays visible but commented out, because TOML has no empty value.
      text += "# " + key + " =\n";
    } else if (takesSeveral(*option)) {
      text += key + " = " + listValue(values) + "\n";
    } else {
      text += key + " = " + tomlValue(values.back()) + "\n";
    }
  }
  return text;
}

}  // namespace score_search
