// The poster's HTML: one column, sized by the viewport on a screen and in
// millimetres on paper.
#include "web/views/poster_page.h"

#include "web/views/markup_text.h"

namespace cuedeck::web {
namespace {

// On paper the code is 140 mm wide, within the 180 mm that A4's 210 mm leaves between two 15 mm
// margins. On a screen min() takes the tightest of width, height and a 150 mm cap, so the square
// code fits either way up.
constexpr std::string_view kStyle = R"(
@page { size: A4 portrait; margin: 15mm; }
* { box-sizing: border-box; }
html { background: #fff; color: #000; }
body { margin: 0; padding: 4vmin; font-family: system-ui, sans-serif; text-align: center;
       display: flex; flex-direction: column; align-items: center; gap: 3vmin; }
h1 { font-size: clamp(2rem, 9vw, 4.5rem); margin: 0; line-height: 1.1; overflow-wrap: anywhere; }
.lead { font-size: clamp(1.2rem, 5vw, 2.2rem); margin: 0; }
.code svg { display: block; width: min(86vw, 70vh, 150mm); height: auto; }
.url { font-size: clamp(1.1rem, 5.5vw, 3.2rem); font-weight: 700; margin: 0; overflow-wrap: break-word;
       font-family: ui-monospace, monospace; }
.hint { font-size: clamp(1rem, 4vw, 1.6rem); margin: 0; }
@media print {
  body { padding: 0; gap: 8mm; }
  h1 { font-size: 40pt; }
  .lead { font-size: 22pt; }
  .code svg { width: 140mm; }
  .url { font-size: 28pt; }
  .hint { font-size: 16pt; }
}
)";

// An address too long for the line breaks where a reader expects it,
// after "://", before the port and at each "/", not inside a number.
std::string with_break_points(std::string_view address) {
  std::string out;
  // For an http address the separator is found at 4, so indexes 0 to 6 count as scheme and the
  // first break goes in after 6.
  const auto scheme_end = address.find("://");
  for (std::size_t at = 0; at < address.size(); ++at) {
    // The npos test must come first: npos + 3 wraps round to 2, which would take the first two
    // characters of an address without a scheme for part of one.
    const bool in_scheme = scheme_end != std::string_view::npos && at < scheme_end + 3;
    if (!in_scheme && (address[at] == ':' || address[at] == '/')) out += "<wbr>";
    out += address[at];
    if (scheme_end != std::string_view::npos && at == scheme_end + 2) out += "<wbr>";
  }
  return out;
}

}  // namespace

std::string poster_html(std::string_view title, std::string_view url, std::string_view qr_svg) {
  const std::string name = markup_escaped(title), address = markup_escaped(url);
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  // The space after the last hex escape matters: the a of "add" directly behind it would be read
  // as another hex digit.
  html += name + " \xe2\x80\x93 add your songs</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  html += "<h1>" + name + "</h1>\n<p class=\"lead\">Add your songs to the jukebox</p>\n";
  // The SVG goes in unescaped, so the caller must pass finished markup.
  html += "<div class=\"code\">" + std::string(qr_svg) + "</div>\n";
  // Break points go in after escaping; the other way round, the break tags would show as text.
  html += "<p class=\"url\">" + with_break_points(address) + "</p>\n";
  html += "<p class=\"hint\">Scan the code or open the address on your phone, then pick your MP3 files.</p>\n";
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace cuedeck::web
