// Test helper: reads the classic cross-reference table of a written file and checks that it fits the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace pdf::test {

struct TableEntry {
  int64_t offset = 0;
  int32_t generation = 0;
  char kind = 0;
};

// The entries of the file's last table, by number. Every in-use entry must point at "n g obj" and
// startxref at "xref"; failures are reported through gtest.
inline std::map<int32_t, TableEntry> ReadCheckedTable(const std::string& file) {
  std::map<int32_t, TableEntry> entries;
  const size_t sx = file.rfind("startxref\n");
  if (sx == std::string::npos) {
    ADD_FAILURE() << "no startxref";
    return entries;
  }
  const size_t xref = std::stoull(file.substr(sx + 10));
  if (file.compare(xref, 5, "xref\n") != 0) {
    ADD_FAILURE() << "startxref " << xref << " does not point at xref";
    return entries;
  }
  size_t p = xref + 5;
  while (p < file.size() && file.compare(p, 7, "trailer") != 0) {
    const size_t eol = file.find('\n', p);
    const std::string head = file.substr(p, eol - p);
    const int32_t first = std::stoi(head);
    const int32_t count = std::stoi(head.substr(head.find(' ') + 1));
    p = eol + 1;
    for (int32_t i = 0; i < count; ++i, p += 20) {
      const std::string line = file.substr(p, 20);
      EXPECT_EQ(line.size(), 20u);
      EXPECT_EQ(line.substr(18), " \n") << line;
      TableEntry entry{std::stoll(line.substr(0, 10)), std::stoi(line.substr(11, 5)), line[17]};
      const int32_t number = first + i;
      if (entry.kind == 'n') {
        const std::string header = std::to_string(number) + " " + std::to_string(entry.generation) + " obj";
        EXPECT_EQ(file.compare(static_cast<size_t>(entry.offset), header.size(), header), 0)
            << "entry " << number << " points at offset " << entry.offset;
      }
      entries[number] = entry;
    }
  }
  return entries;
}

}  // namespace pdf::test
