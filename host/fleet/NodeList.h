// Node lists: a plain text file, one node a line "URL [label]"; blank lines and lines whose first
// non-blank character is # are skipped. "modbus://HOST[:PORT]/A-B" stands for units A to B.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/SafeFile.h"
#include "common/TextForms.h"

namespace kz3 {

// A label is cleaned once, here where it enters, for every place it goes (topics, JSON, the
// terminal, CSV, the desktop): CleanOutsideName, at most this long.
constexpr std::size_t kMaxLabelBytes = 100;

struct ListedNode {
  std::string url;    // modbus://HOST:PORT/UNIT, the port always written
  std::string label;  // the rest of the line, cleaned; may be empty
};

struct NodeList {
  std::vector<ListedNode> nodes;
  std::string error;               // "FILE:LINE: ..." when the list cannot be used
  std::vector<std::string> notes;  // "FILE:LINE: ..." for labels that had to be cut
};

// The nodes a URL names: one node, or every unit of a range. why says what is wrong otherwise.
std::vector<ListedNode> ExpandNodeUrl(const std::string& url, std::string& why);

// The nodes of a list's text; name is the file's name for messages.
NodeList ParseNodeList(std::string_view text, const std::string& name);

// --nodes FILE|RANGE-URL: a modbus:// argument is a URL or range, anything else a list file.
NodeList LoadNodes(const std::string& argument);

// Labels of their own: a label that several nodes share gets each node's gateway and unit added,
// "KZ3_1E Room 1.07 (10.1.0.12:502/7)", since the backups and the history tell nodes apart by it.
void UniqueLabels(std::vector<ListedNode>& nodes);

// Writes a list (a comment line first) atomically: a temporary file renamed over path.
// Returns an empty string, or why it could not.
std::string SaveNodeList(const std::string& path, const std::vector<ListedNode>& nodes,
                         const std::string& comment, Existing existing);

}  // namespace kz3
