/*
 * Holds a fixed table that pairs each uploaded name with the form expected in listings, and prints
 * an entry for test output. Tests take the table by reference from one function; it is built on
 * the first call and lives until the program ends. The printer shows only the listed form, so two
 * entries with equal listed forms would print alike.
 */
#include "support/hostile_names.h"

#include <string_view>

#include "base/hex.h"

namespace cuedeck::testing {

const std::vector<HostileName>& hostile_names() {
  // 120 + 1 + 90 characters, 215 with the extension. It is built before the table, which copies
  // it.
  static const std::string kLong = std::string(120, 'L') + " " + std::string(90, 'g');
  static const std::vector<HostileName> names = {
      {"with blanks.mp3", "with blanks.mp3"},
      {"two  blanks.mp3", "two  blanks.mp3"},
      {"rock & roll.mp3", "rock & roll.mp3"},
      {"x & del *.* & y.mp3", "x & del _._ & y~E65337.mp3"},
      {"x >nul & del *.mp3.mp3", "x _nul & del _.mp3~7CEF7B.mp3"},
      {"pipe | more.mp3", "pipe _ more~25F1B9.mp3"},
      {"in < out > all.mp3", "in _ out _ all~384837.mp3"},
      {"caret ^ x.mp3", "caret ^ x.mp3"},
      {"100%PATH%.mp3", "100%PATH%.mp3"},
      {"bang!!.mp3", "bang!!.mp3"},
      {"semi;colon.mp3", "semi;colon.mp3"},
      {"$(touch PWNED).mp3", "$(touch PWNED).mp3"},
      {"`touch PWNED`.mp3", "`touch PWNED`.mp3"},
      {"say \"hi\" >PWNED.mp3", "say _hi_ _PWNED~7E5F46.mp3"},
      {"quote\" >>history.txt.mp3", "quote_ __history.txt~1CB9A1.mp3"},
      {"Song, Live.mp3", "Song, Live.mp3"},
      {"tab\there.mp3", "tab_here~2A561D.mp3"},
      {"new\nline.mp3", "new_line~D4102C.mp3"},
      {"carriage\rreturn.mp3", "carriage_return~D5F35F.mp3"},
      {"ctrl\x1Az.mp3", "ctrl_z~BB51E0.mp3"},
      {"  leading.mp3", "  leading.mp3"},
      {"trailing  .mp3", "trailing  .mp3"},
      {" , both , .mp3", " , both , .mp3"},
      {kLong + ".mp3", kLong + ".mp3"},
      {"bad\xFF\xFE.mp3", "bad__~322A16.mp3"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "__~F66CE6.mp3"},
      {"snow \xE2\x98\x83 man.mp3", "snow _ man~0C280B.mp3"},
      {"Beyonc\xC3\xA9.mp3", "Beyonc\x82.mp3"},
      {"nul.mp3", "nul.mp3"},
      {"NUL.MP3", "NUL.MP3"},
      {"-r.mp3", "-r.mp3"},
      {"+r.mp3", "+r.mp3"},
      {"\\b.mp3", "_b~8CC928.mp3"},
      {"\xE2\x88\x95" "b.mp3", "_b~67DC47.mp3"},  // a slash lookalike: a host name holds no slash
      {"star*quest?.mp3", "star_quest_~692734.mp3"},
      {"c:colon.mp3", "c_colon~820F90.mp3"},
      {"..mp3", "..mp3"},
      {"EMPTY.mp3", "EMPTY.mp3"},
      {"playing.mp3", "playing.mp3"},
      {"Case.mp3", "Case.mp3"},
      {"case.mp3", "case.mp3"},
  };
  return names;
}

// Printable ASCII as it is but for the quote, the backslash and the angle
// brackets (which a listing of test names should not hold); the rest as \xHH.
void PrintTo(const HostileName& name, std::ostream* out) {
  *out << '"';
  for (const char c : name.listed) {
    // Where char is signed, a byte such as 0x82 would be negative; as unsigned it passes the range
    // test correctly and prints as \x82.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && std::string_view("\"\\<>").find(c) == std::string_view::npos) {
      *out << c;
    } else {
      *out << "\\x" << hex_digits(byte, 2, HexCase::upper);
    }
  }
  *out << '"';
}

}  // namespace cuedeck::testing
