// The QR code's modules and their text: the three finder patterns where a
// scanner looks for them, the quiet zone, and two rows per text line.
#include "web/views/qr_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace cuedeck::web {
namespace {

constexpr int kQuiet = 4;

// The 7x7 finder pattern: a dark ring, a light ring, a dark 3x3 centre.
bool finder_at(const std::vector<std::vector<bool>>& rows, int top, int left) {
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const int ring = std::max(std::abs(y - 3), std::abs(x - 3));
      const bool dark = ring != 2;
      if (rows[static_cast<std::size_t>(top + y)][static_cast<std::size_t>(left + x)] != dark) return false;
    }
  }
  return true;
}

TEST(QrCode, FinderPatternsAndQuietZone) {
  const auto rows = qr_modules("http://192.168.1.20:8080/");
  ASSERT_FALSE(rows.empty());
  const int size = static_cast<int>(rows.size());
  EXPECT_EQ((size - 2 * kQuiet - 17) % 4, 0) << "a QR code is 17 + 4n modules wide";
  EXPECT_TRUE(finder_at(rows, kQuiet, kQuiet));
  EXPECT_TRUE(finder_at(rows, kQuiet, size - kQuiet - 7));
  EXPECT_TRUE(finder_at(rows, size - kQuiet - 7, kQuiet));
  EXPECT_FALSE(finder_at(rows, size - kQuiet - 7, size - kQuiet - 7)) << "no finder in the fourth corner";
  for (int i = 0; i < size; ++i) {
    for (int q = 0; q < kQuiet; ++q) {
      EXPECT_FALSE(rows[static_cast<std::size_t>(q)][static_cast<std::size_t>(i)]);
      EXPECT_FALSE(rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(size - 1 - q)]);
    }
  }
}

// Reads the text back into modules: each cell is two modules, top and
// bottom, drawn when light (or, in colour, when dark).
std::vector<std::vector<bool>> modules_of_text(const std::string& text, std::size_t size, bool dark_drawn = false) {
  std::vector<std::vector<bool>> rows;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<bool> top, bottom;
    for (std::size_t at = start; at < end;) {
      const bool blank = text[at] == ' ';
      const std::string cell = text.substr(at, blank ? 1 : 3);
      at += cell.size();
      top.push_back(dark_drawn == (cell == "\u2588" || cell == "\u2580"));
      bottom.push_back(dark_drawn == (cell == "\u2588" || cell == "\u2584"));
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  rows.resize(size);  // an odd last row's partner is quiet zone
  return rows;
}

TEST(QrCode, TheTextDrawsEveryModule) {
  const std::string url = "http://127.0.0.1:8080/";
  const auto rows = qr_modules(url);
  const std::string text = qr_code_text(url, false);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>((rows.size() + 1) / 2));
  EXPECT_EQ(modules_of_text(text, rows.size()), rows);
}

std::string without_colours(std::string text) {
  for (const std::string code : {"\x1b[30;107m", "\x1b[0m"}) {
    for (std::size_t at; (at = text.find(code)) != std::string::npos;) text.erase(at, code.size());
  }
  return text;
}

// In colour every line sets black on white itself and draws the dark
// modules, so the code is dark on light on any terminal.
TEST(QrCode, InColourBlackOnWhiteWhateverTheTerminal) {
  const std::string url = "http://127.0.0.1:8080/";
  const auto rows = qr_modules(url);
  const std::string text = qr_code_text(url, true);
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("\x1b[30;107m") && line.ends_with("\x1b[0m")) << "line " << lines;
  }
  EXPECT_EQ(lines, (rows.size() + 1) / 2);
  EXPECT_EQ(modules_of_text(without_colours(text), rows.size(), true), rows);
}

// The SVG's squares, read back module by module from its path.
std::vector<std::vector<bool>> modules_of_svg(const std::string& svg, std::size_t size) {
  std::vector<std::vector<bool>> rows(size, std::vector<bool>(size, false));
  const auto d = svg.find(" d=\"");
  if (d == std::string::npos) return {};
  const std::string path = svg.substr(d + 4, svg.find('"', d + 4) - d - 4);
  std::size_t x = 0, y = 0, run = 0;
  for (std::size_t at = 0; at < path.size();) {
    if (std::sscanf(path.c_str() + at, "M%zu %zuh%zuv1h-%*uz", &x, &y, &run) != 3) return {};
    for (std::size_t i = 0; i < run; ++i) rows.at(y).at(x + i) = true;
    at = path.find('z', at) + 1;
  }
  return rows;
}

TEST(QrCode, TheSvgDrawsEveryModuleDarkOnWhite) {
  const std::string url = "http://192.168.1.20:8080/?a=1&b=<2>";
  const auto rows = qr_modules(url);
  const std::string svg = qr_code_svg(url);
  const std::string size = std::to_string(rows.size());
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + size + " " + size + "\""));
  EXPECT_NE(svg.find("<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#fff\"/>"), std::string::npos);
  EXPECT_NE(svg.find("<path fill=\"#000\""), std::string::npos);
  EXPECT_NE(svg.find("aria-label=\"http://192.168.1.20:8080/?a=1&amp;b=&lt;2&gt;\""), std::string::npos);
  EXPECT_EQ(modules_of_svg(svg, rows.size()), rows);
}

}  // namespace
}  // namespace cuedeck::web
