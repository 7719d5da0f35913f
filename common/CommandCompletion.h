#pragma once
// Bash completion answered by the program itself from its CLI11 declarations, so that it cannot
// drift from them:  PROG __complete CWORD WORD...  prints the candidates for WORD number CWORD
// (counted after PROG), one a line: commands, a command's options, a choice "a|b|c" declared
// as an argument's type; "-f" or "-d" asks the shell for file or folder names. Header only:
// kz3-host and kz3-node both answer it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kz3 {

inline constexpr const char* kCompleteCommand = "__complete";
inline constexpr const char* kManPageCommand = "__man";

// A word as the shell would hand it to the program: backslashes and quotes taken away.
inline std::string Unescaped(const std::string& word) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '"' || word[i] == '\'') continue;
    if (word[i] == '\\' && i + 1 < word.size()) ++i;
    text += word[i];
  }
  return text;
}

class Candidates {
 public:
  Candidates(std::string prefix, std::ostream& out) : prefix_(std::move(prefix)), out_(out) {}
  void Add(const std::string& word) {
    if (word.rfind(prefix_, 0) == 0) out_ << word << "\n";
  }

 private:
  std::string prefix_;
  std::ostream& out_;
};

// Values of a kind the program alone knows (by the option's type name).
using MoreValues = std::function<void(const std::string& type, Candidates& candidates)>;

// A value of the kind type names: a file, a folder, one of "a|b|c", what more names the program
// knows (field names), or nothing to offer.
inline void AddValues(const std::string& type, Candidates& candidates, std::ostream& out,
                      const MoreValues& more) {
  if (type == "DIR") {
    out << "-d\n";
  } else if (type == "FILE" || type == "PATH" || type == "SCRIPT" || type == "LIST") {
    out << "-f\n";
  } else if (type.find('|') != std::string::npos) {
    std::size_t start = 0;
    for (std::size_t bar; (bar = type.find('|', start)) != std::string::npos; start = bar + 1)
      candidates.Add(type.substr(start, bar - start));
    candidates.Add(type.substr(start));
  } else if (more) {
    more(type, candidates);
  }
}

inline const CLI::Option* OptionNamed(const CLI::App& scope, const std::string& word) {
  const std::string name = word.substr(0, word.find('='));
  for (const CLI::Option* option : scope.get_options())
    if (!option->get_positional() && option->check_name(name)) return option;
  return nullptr;
}

inline void PrintCompletions(CLI::App& app, const std::vector<std::string>& words,
                             std::ostream& out, const MoreValues& more = nullptr) {
  if (words.empty()) return;
  if (words[0].empty() || words[0].size() > 4 ||
      words[0].find_first_not_of("0123456789") != std::string::npos)
    return;
  const std::vector<std::string> line(words.begin() + 1, words.end());
  const std::size_t cword = static_cast<std::size_t>(std::stoi(words[0]));
  Candidates candidates(cword < line.size() ? Unescaped(line[cword]) : "", out);

  CLI::App* command = nullptr;
  std::size_t positionals = 0;
  for (std::size_t i = 0; i < cword && i < line.size(); ++i) {
    const std::string& word = line[i];
    const CLI::App& scope = command ? *command : app;
    if (word.rfind("-", 0) == 0) {
      const CLI::Option* option = OptionNamed(scope, word);
      if (option && option->get_type_size() != 0 && word.find('=') == std::string::npos) {
        if (i + 1 == cword) return AddValues(option->get_type_name(), candidates, out, more);
        ++i;
      }
    } else if (!command) {
      for (CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == word) command = sub;
    } else {
      ++positionals;
    }
  }
  const CLI::App& scope = command ? *command : app;
  if (cword < line.size() && line[cword].rfind("-", 0) == 0) {
    for (const CLI::Option* option : scope.get_options()) {
      if (option->get_positional()) continue;
      for (const std::string& name : option->get_lnames()) candidates.Add("--" + name);
      for (const std::string& name : option->get_snames()) candidates.Add("-" + name);
    }
    return;
  }
  if (!command) {
    for (const CLI::App* sub : app.get_subcommands({})) candidates.Add(sub->get_name());
    return;
  }
  std::vector<const CLI::Option*> arguments;
  for (const CLI::Option* option : scope.get_options())
    if (option->get_positional()) arguments.push_back(option);
  if (arguments.empty()) return;
  const CLI::Option* argument = arguments[std::min(positionals, arguments.size() - 1)];
  AddValues(argument->get_type_name(), candidates, out, more);
}

}  // namespace kz3
