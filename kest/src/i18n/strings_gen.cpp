// Turns strings.tsv into C++ tables: one array of UTF-16 literals per locale,
// with English first and the others in the table's (alphabetical) order, which
// is the declaration order of KestLocale. Non-ASCII text is written as
// universal character names so the output does not depend on the compiler's
// source character set.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int translatedKeyCount = 11;

std::vector<std::string> splitTabs(const std::string &line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  while (true) {
    const auto tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos)
      return fields;
    start = tab + 1;
  }
}

// Decodes UTF-8; answers false on a malformed sequence.
bool decodeUtf8(const std::string &text, std::vector<char32_t> &out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80             ? 0
                      : (lead >> 5) == 0x6  ? 1
                      : (lead >> 4) == 0xE  ? 2
                      : (lead >> 3) == 0x1E ? 3
                                            : -1;
    if (extra < 0 || i + extra >= text.size())
      return false;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return true;
}

// A UTF-16 literal body and its length in UTF-16 units.
bool literal(const std::string &text, std::string &body, int &units) {
  std::vector<char32_t> cps;
  if (!decodeUtf8(text, cps))
    return false;
  units = 0;
  for (char32_t cp : cps) {
    if (cp < 0x20 || cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    char buf[16];
    if (cp == '"' || cp == '\\') {
      body += '\\';
      body += static_cast<char>(cp);
    } else if (cp < 0x80) {
      body += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      body += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
      body += buf;
    }
    units += cp > 0xFFFF ? 2 : 1;
  }
  return true;
}

int fail(const std::string &message) {
  std::cerr << "strings.tsv: " << message << '\n';
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3)
    return fail("usage: kest_i18n_strings_gen strings.tsv out.cpp");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in)
    return fail("cannot read the table");

  std::vector<std::string> keys;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r')
      line.pop_back(); // a checkout with Windows line ends
    if (line.empty() || line[0] == '#')
      continue;
    auto fields = splitTabs(line);
    if (keys.empty()) {
      if (fields.front() != "locale")
        return fail("the first row names the keys after \"locale\"");
      keys.assign(fields.begin() + 1, fields.end());
      continue;
    }
    const bool english = fields.front() == "en";
    const std::size_t want = 1 + (english ? keys.size() : translatedKeyCount);
    if (fields.size() != want)
      return fail("line " + std::to_string(lineNo) + ": expected " + std::to_string(want - 1) +
                  " texts");
    if (!rows.empty() && rows.back().front() >= fields.front())
      return fail("line " + std::to_string(lineNo) + ": locales must be in alphabetical order");
    rows.push_back(std::move(fields));
  }
  if (keys.size() < static_cast<std::size_t>(translatedKeyCount))
    return fail("too few keys");

  std::ostringstream out;
  out << "// Generated from kest/src/i18n/strings.tsv by kest_i18n_strings_gen. Do not edit.\n"
         "#include \"kest/src/i18n/strings.h\"\n\n"
         "namespace kest::detail {\n\n";
  out << "const std::string_view kestTextKeys[] = {\n";
  for (const auto &key : keys)
    out << "    \"" << key << "\",\n";
  out << "};\nconst int kestTextKeyCount = " << keys.size() << ";\n\nnamespace {\n";
  for (const auto &row : rows) {
    out << "constexpr std::u16string_view texts_" << row.front() << "[] = {\n";
    for (std::size_t i = 1; i < row.size(); ++i) {
      std::string body;
      int units = 0;
      if (row[i].empty() || !literal(row[i], body, units))
        return fail(row.front() + " " + keys[i - 1] + ": empty or not valid text");
      out << "    {u\"" << body << "\", " << units << "},\n";
    }
    out << "};\n";
  }
  out << "} // namespace\n\n// English first, then the translated locales: KestLocale's order.\n"
         "const KestTextTable kestTextTables[] = {\n";
  auto entry = [&out](const std::vector<std::string> &row) {
    out << "    {\"" << row.front() << "\", texts_" << row.front() << ", " << row.size() - 1
        << "},\n";
  };
  bool haveEnglish = false;
  for (const auto &row : rows)
    if (row.front() == "en") {
      entry(row);
      haveEnglish = true;
    }
  if (!haveEnglish)
    return fail("no English row");
  for (const auto &row : rows)
    if (row.front() != "en")
      entry(row);
  out << "};\nconst int kestTextTableCount = " << rows.size() << ";\n\n"
      << "} // namespace kest::detail\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file.good() ? 0 : fail("cannot write the generated source");
}
