// QR codes with libqrencode; its module bit 0 is dark.
#include "web/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace cuedeck::web {
namespace {

constexpr int kQuietZone = 4;

struct QrDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::vector<std::vector<bool>> qr_modules(std::string_view text) {
  const std::string owned(text);
  // Medium error correction: the code survives a scratched screen.
  std::unique_ptr<QRcode, QrDeleter> code(QRcode_encodeString8bit(owned.c_str(), 0, QR_ECLEVEL_M));
  if (!code) return {};
  const int width = code->width;
  const int size = width + 2 * kQuietZone;
  std::vector<std::vector<bool>> rows(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size), false));
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char module = code->data[y * width + x];
      rows[static_cast<std::size_t>(y + kQuietZone)][static_cast<std::size_t>(x + kQuietZone)] = (module & 1) != 0;
    }
  }
  return rows;
}

std::string qr_code_text(std::string_view text, bool colours) {
  const auto rows = qr_modules(text);
  std::string out;
  for (std::size_t y = 0; y < rows.size(); y += 2) {
    if (colours) out += "\x1b[97;40m";
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const bool top_light = !rows[y][x];
      // An odd last row has a light quiet-zone row below it.
      const bool bottom_light = y + 1 >= rows.size() || !rows[y + 1][x];
      out += top_light && bottom_light ? "\u2588" : top_light ? "\u2580" : bottom_light ? "\u2584" : " ";
    }
    if (colours) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace cuedeck::web
