// Test helper: runs an independent PDF tool (qpdf, pdfinfo) and reads what it prints.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdf::test {

// Runs a command and gives its standard output; `ok` tells whether it exited with 0 or 3 (warnings).
inline std::string RunCommand(const std::string& command, bool* ok = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (ok) *ok = false;
    return output;
  }
  std::array<char, 65536> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (ok) *ok = code == 0 || code == 3;
  return output;
}

inline std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

inline bool QpdfAvailable() {
  bool ok = false;
  RunCommand("qpdf --version", &ok);
  return ok;
}

inline bool PdfinfoAvailable() {
  bool ok = false;
  RunCommand("pdfinfo -v 2>&1", &ok);
  return ok;
}

// pdfinfo's report field by field ("Pages", "Title"), or nothing when pdfinfo cannot read the file. A value
// running over several lines keeps its first.
inline std::optional<std::map<std::string, std::string>> PdfinfoFields(const std::filesystem::path& file) {
  bool ok = false;
  const std::string info = RunCommand("pdfinfo " + Quote(file) + " 2>/dev/null", &ok);
  if (!ok) return std::nullopt;
  std::map<std::string, std::string> fields;
  for (size_t at = 0; at < info.size();) {
    const size_t end = std::min(info.find('\n', at), info.size());
    const std::string line = info.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = std::min(line.find_first_not_of(' ', colon + 1), line.size());
    fields.emplace(line.substr(0, colon), line.substr(start));
  }
  return fields;
}

// One field of pdfinfo's report, empty when the report lacks it, nothing when pdfinfo cannot read the file.
inline std::optional<std::string> PdfinfoField(const std::filesystem::path& file, const std::string& field) {
  const auto fields = PdfinfoFields(file);
  if (!fields) return std::nullopt;
  const auto it = fields->find(field);
  return it == fields->end() ? std::string() : it->second;
}

// Whether a shell command (a tool making or damaging a file) ran and exited with 0 or 3; its output is dropped.
inline bool ToolRuns(const std::string& command) {
  bool ok = false;
  RunCommand("{ " + command + "; } >/dev/null 2>&1", &ok);
  return ok;
}

// The text of each page, as pdftotext gives it (it ends every page with a form feed).
inline std::vector<std::string> PageTexts(const std::filesystem::path& file) {
  std::vector<std::string> pages;
  const std::string text = RunCommand("pdftotext -q " + Quote(file) + " - 2>/dev/null");
  size_t start = 0;
  for (size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
    pages.push_back(text.substr(start, ff - start));
    start = ff + 1;
  }
  return pages;
}

}  // namespace pdf::test
