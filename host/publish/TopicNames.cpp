#include "host/publish/TopicNames.h"

#include <cstdint>
#include <set>

#include "common/TextForms.h"

namespace kz3 {
namespace {

// The character at text[i]: its length in bytes and whether it may stand in a topic (not a
// control: C0, DEL, C1). A byte that does not start a UTF-8 sequence is a character of its own
// that may not.
struct Character {
  std::size_t length = 1;
  bool printable = false;
};

Character CharacterAt(std::string_view text, std::size_t i) {
  const std::optional<Utf8Char> c = Utf8At(text, i);
  if (!c) return {};
  return {c->length, c->code >= 0x20 && !(c->code >= 0x7F && c->code <= 0x9F)};
}

}  // namespace

std::string TopicLevel(std::string_view text) {
  std::string level;
  for (std::size_t i = 0; i < text.size();) {
    const Character character = CharacterAt(text, i);
    const char c = text[i];
    if (!character.printable || c == '+' || c == '#' || c == '/' || c == ' ' ||
        (c == '$' && i == 0)) {
      level += '_';
    } else {
      level.append(text.substr(i, character.length));
    }
    i += character.length;
  }
  return level.empty() ? "node" : level;
}

std::vector<std::string> UniqueTopicLevels(const std::vector<std::string>& labels) {
  std::vector<std::string> levels;
  for (const std::string& label : labels) levels.push_back(TopicLevel(label));
  return MakeUnique(std::move(levels));
}

std::vector<std::string> MakeUnique(std::vector<std::string> levels) {
  std::set<std::string> taken(levels.begin(), levels.end());
  std::set<std::string> seen;
  for (std::string& level : levels) {
    if (seen.insert(level).second) continue;
    std::string unique;
    for (int n = 2;; ++n) {
      unique = level + "_" + std::to_string(n);
      if (!taken.count(unique)) break;
    }
    taken.insert(unique);
    seen.insert(unique);
    level = unique;
  }
  return levels;
}

std::string FieldLevel(std::string_view field) {
  std::string level;
  for (const char c : field) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (letter) {
      level += c;
    } else if (c >= 'A' && c <= 'Z') {
      level += static_cast<char>(c - 'A' + 'a');
    } else if (!level.empty() && level.back() != '_') {
      level += '_';
    }
  }
  while (!level.empty() && level.back() == '_') level.pop_back();
  return level.empty() ? "field" : level;
}

}  // namespace kz3
