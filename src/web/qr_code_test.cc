// The QR code's modules and their text: the three finder patterns where a
// scanner looks for them, the quiet zone, and two rows per text line.
#include "web/qr_code.h"

#include <gtest/gtest.h>

#include <algorithm>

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
// bottom, drawn when light.
std::vector<std::vector<bool>> modules_of_text(const std::string& text, std::size_t size) {
  std::vector<std::vector<bool>> rows;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<bool> top, bottom;
    for (std::size_t at = start; at < end;) {
      const bool blank = text[at] == ' ';
      const std::string cell = text.substr(at, blank ? 1 : 3);
      at += cell.size();
      top.push_back(!(cell == "\u2588" || cell == "\u2580"));
      bottom.push_back(!(cell == "\u2588" || cell == "\u2584"));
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
  EXPECT_EQ(qr_code_text(url, true).rfind("\x1b[97;40m", 0), 0u);
}

}  // namespace
}  // namespace cuedeck::web
