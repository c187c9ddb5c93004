// QR codes with libqrencode; its module bit 0 is dark.
#include "web/views/qr_code.h"

#include <qrencode.h>

#include <memory>

#include "web/views/markup_text.h"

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
    // Black on bright white: explicit, never the terminal's defaults.
    if (colours) out += "\x1b[30;107m";
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const bool top_dark = rows[y][x];
      // An odd last row has a light quiet-zone row below it.
      const bool bottom_dark = y + 1 < rows.size() && rows[y + 1][x];
      // The drawn half is the dark one in colour, the light one without.
      const bool top = colours ? top_dark : !top_dark, bottom = colours ? bottom_dark : !bottom_dark;
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    if (colours) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

std::string qr_code_svg(std::string_view text) {
  const auto rows = qr_modules(text);
  const std::string size = std::to_string(rows.size());
  // Eight pixels a module where the image is shown at its own size.
  const std::string pixels = std::to_string(rows.size() * 8);
  std::string path;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size();) {
      if (!rows[y][x]) {
        ++x;
        continue;
      }
      std::size_t run = 1;
      while (x + run < rows[y].size() && rows[y][x + run]) ++run;
      path += "M" + std::to_string(x) + " " + std::to_string(y) + "h" + std::to_string(run) + "v1h-" +
              std::to_string(run) + "z";
      x += run;
    }
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + size + " " + size + "\" width=\"" + pixels +
         "\" height=\"" + pixels + "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"" +
         markup_escaped(text) + "\"><rect width=\"" + size + "\" height=\"" + size +
         "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>\n";
}

}  // namespace cuedeck::web
