#include "host/fleet/NodeList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/SafeFile.h"
#include "link/NodeUrl.h"

namespace kz3 {
namespace {

constexpr std::size_t kMaxListBytes = 4 * 1024 * 1024;
constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kScheme = "modbus://";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // " \ta b\r" has first 2 and last 4, so 3 characters remain: "a b". Counting \r as a blank lets
  // files with CRLF line ends read the same.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// An empty result is the failure signal both callers test; why is then the text they show.
std::vector<ListedNode> ExpandNodeUrl(const std::string& url, std::string& why) {
  std::vector<ListedNode> nodes;
  for (const link::NodeAddress& address : link::ParseUnitRange(url, why))
    nodes.push_back({link::NodeUrl(address), {}});
  return nodes;
}

NodeList ParseNodeList(std::string_view text, const std::string& name) {
  NodeList list;
  int lineNumber = 0;
  while (!text.empty()) {
    // Skipped lines count too, so that messages give the line an editor shows.
    ++lineNumber;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // Without a final newline end is npos, and npos + 1 wraps to 0: the same text would be read
    // for ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t split = line.find_first_of(kBlanks);
    const std::string url(line.substr(0, split));
    std::string why;
    std::vector<ListedNode> nodes = ExpandNodeUrl(url, why);
    if (nodes.empty()) {
      list.error = name + ":" + std::to_string(lineNumber) + ": " + why;
      list.nodes.clear();
      return list;
    }
    const CleanName label = CleanOutsideName(
        split == std::string_view::npos ? std::string_view{} : line.substr(split), kMaxLabelBytes);
    if (label.cut)
      list.notes.push_back(name + ":" + std::to_string(lineNumber) + ": label cut to its first " +
                           std::to_string(kMaxLabelBytes) + " bytes");
    for (ListedNode& node : nodes) {
      node.label = label.text;
      list.nodes.push_back(std::move(node));
    }
  }
  // A file of comments alone is an error, so a list without one has at least one node.
  if (list.nodes.empty()) list.error = name + ": lists no node";
  return list;
}

NodeList LoadNodes(const std::string& argument) {
  if (argument.rfind(kScheme, 0) == 0) {
    NodeList list;
    std::string why;
    list.nodes = ExpandNodeUrl(argument, why);
    if (list.nodes.empty()) list.error = why;
    return list;
  }
  std::ifstream in(argument, std::ios::binary);
  if (!in) return {{}, argument + ": cannot read the node list (" + std::strerror(errno) + ")", {}};
  // One byte over the limit: a file of exactly 4 MiB passes, and a longer one shows without being
  // read to its end.
  std::string text(kMaxListBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file sets eof and fail, which is normal here; only bad means that reading broke.
  if (in.bad()) return {{}, argument + ": cannot read the node list", {}};
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxListBytes) return {{}, argument + ": too large for a node list", {}};
  return ParseNodeList(text, argument);
}

void UniqueLabels(std::vector<ListedNode>& nodes) {
  std::map<std::string, int> uses;
  // Counted before any label changes, so that the first node sharing one is marked as well.
  for (const ListedNode& node : nodes) ++uses[OneLine(node.label)];
  for (ListedNode& node : nodes) {
    const std::string label = OneLine(node.label);
    if (label.empty() || uses[label] < 2) continue;
    const std::size_t scheme = node.url.find("://");
    node.label = label + " (" + node.url.substr(scheme == std::string::npos ? 0 : scheme + 3) + ")";
  }
}

std::string SaveNodeList(const std::string& path, const std::vector<ListedNode>& nodes,
                         const std::string& comment, Existing existing) {
  std::ostringstream text;
  // A line break in the comment would start a line that is read back as a node.
  text << "# " << OneLine(comment) << "\n";
  for (const ListedNode& node : nodes) {
    text << node.url;
    // SaveScan passes names as nodes gave them, so labels are cleaned here too.
    if (const std::string label = CleanOutsideName(node.label, kMaxLabelBytes).text; !label.empty())
      text << " " << label;
    text << "\n";
  }
  return SaveFile(path, text.str(), existing);
}

}  // namespace kz3
