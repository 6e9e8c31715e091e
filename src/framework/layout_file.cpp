// Layout file reader and writer.
#include "framework/layout_file.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <string_view>

#include "app/data_files.h"
#include "app/replace_file.h"

namespace fs = std::filesystem;

std::string LayoutFileName(const std::string& snapshot_name) {
  fs::path name(snapshot_name);
  name.replace_extension(".txt");
  return "layouts/" + name.generic_string();
}

namespace {

// One row of cells, or no value when the line is malformed.
bool ParseRow(std::string line, std::set<int32_t>& seen, std::vector<std::optional<int32_t>>& row) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();  // spaces before it stay
  size_t p = 0;
  while (p < line.size()) {
    if (p + 1 >= line.size()) return false;
    if (line[p] == ' ' && line[p + 1] == ' ') {
      row.emplace_back();
    } else {
      int32_t room = 0;
      const char* first = line.data() + p;
      auto [end, ec] = std::from_chars(first, first + 2, room, 16);
      if (ec != std::errc() || end != first + 2) return false;
      if (!seen.insert(room).second) return false;
      row.emplace_back(room);
    }
    if (p + 2 >= line.size()) break;
    if (line[p + 2] != ' ') return false;
    p += 3;
  }
  return true;
}

}  // namespace

std::optional<Layout> ReadLayoutFile(const fs::path& path) {
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadFile(path, kMaxLayoutFileSize + 1);
  } catch (const std::exception&) {
    return std::nullopt;  // missing or unreadable: as if there were no file
  }
  if (bytes.size() > kMaxLayoutFileSize) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Layout layout;
  std::set<int32_t> seen;
  // Lines end at a line feed; the last one may lack it, and nothing follows a final line feed.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::optional<int32_t>> row;
    if (!ParseRow(std::string(text.substr(start, end - start)), seen, row)) return std::nullopt;
    layout.push_back(std::move(row));
    start = end + 1;
  }
  return layout;
}

std::string LayoutFileText(const Layout& layout) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const auto& row : layout) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) text += ' ';
      if (row[c]) {
        text += kDigits[(*row[c] >> 4) & 0xF];
        text += kDigits[*row[c] & 0xF];
      } else {
        text += "  ";
      }
    }
    text += '\n';
  }
  return text;
}

void WriteLayoutFile(const fs::path& path, const Layout& layout) {
  if (path.has_parent_path()) CreateFolders(path.parent_path());
  const std::string text = LayoutFileText(layout);
  try {
    ReplaceFile(path, [&](std::FILE* file) {
      if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) throw std::runtime_error("write failed");
    });
  } catch (const std::runtime_error&) {
    // Not written; the old file, if any, stays as it was.
  }
}
