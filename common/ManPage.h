#pragma once
// A program's manual page in roff, made from its own --help text so that the two never differ:
// the usage lines ("  PROG ...") are the synopsis, headings in capitals become sections, and
// every other line is kept as written (CLI11's "Usage:" line is a synopsis too). Header only:
// kz3-host and kz3-node both use it.
#include <sstream>
#include <string>

namespace kz3 {

// A line of text as roff shows it: backslashes and minus signs escaped, no line taken for a
// request.
inline std::string RoffLine(const std::string& line) {
  std::string text;
  for (const char c : line) {
    if (c == '\\')
      text += "\\e";
    else if (c == '-')
      text += "\\-";
    else
      text += c;
  }
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) text.insert(0, "\\&");
  return text;
}

inline bool IsHeading(const std::string& line) {
  if (line.size() < 4 || line[0] < 'A' || line[0] > 'Z') return false;
  for (const char c : line.substr(0, line.find("  ")))
    if (!(c == ' ' || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

inline std::string ManPage(const std::string& program, const std::string& version,
                           const std::string& summary, const std::string& help) {
  std::ostringstream page, synopsis, body;
  std::istringstream lines(help);
  const std::string usage = "  " + program + " ";
  bool first = true, inUsage = false;
  for (std::string line; std::getline(lines, line);) {
    // The usage lines and the notes beside them.
    // CLI11's help says "Usage: PROG ..." once.
    if (line.rfind("Usage: ", 0) == 0) {
      synopsis << RoffLine(line.substr(7)) << "\n";
      continue;
    }
    inUsage = line.rfind(usage, 0) == 0 || (inUsage && line.rfind("   ", 0) == 0);
    if (inUsage) {
      synopsis << RoffLine(line.substr(2)) << "\n";
      continue;
    }
    if (IsHeading(line)) {
      const std::size_t gap = line.find("  ");
      body << ".fi\n.SH " << RoffLine(line.substr(0, gap)) << "\n.nf\n";
      if (gap != std::string::npos)
        body << RoffLine(std::string(gap, ' ') + line.substr(gap)) << "\n";
      continue;
    }
    if (first && line.empty()) continue;
    first = false;
    body << RoffLine(line) << "\n";
  }
  page << ".TH " << program << " 1 \"\" \"" << program << " " << version << "\" \"User Commands\"\n"
       << ".SH NAME\n"
       << RoffLine(program) << " \\- " << RoffLine(summary) << "\n"
       << ".SH SYNOPSIS\n.nf\n"
       << synopsis.str() << ".fi\n"
       << ".SH DESCRIPTION\n.nf\n"
       << body.str() << ".fi\n";
  return page.str();
}

}  // namespace kz3
