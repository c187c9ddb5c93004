#include "support/hostile_names.h"

namespace cuedeck::testing {

const std::vector<HostileName>& hostile_names() {
  static const std::string kLong = std::string(120, 'L') + " " + std::string(90, 'g');
  static const std::vector<HostileName> names = {
      {"with blanks.mp3", "with blanks.mp3"},
      {"two  blanks.mp3", "two  blanks.mp3"},
      {"rock & roll.mp3", "rock & roll.mp3"},
      {"x & del *.* & y.mp3", "x & del _._ & y.mp3"},
      {"x >nul & del *.mp3.mp3", "x _nul & del _.mp3.mp3"},
      {"pipe | more.mp3", "pipe _ more.mp3"},
      {"in < out > all.mp3", "in _ out _ all.mp3"},
      {"caret ^ x.mp3", "caret ^ x.mp3"},
      {"100%PATH%.mp3", "100%PATH%.mp3"},
      {"bang!!.mp3", "bang!!.mp3"},
      {"semi;colon.mp3", "semi;colon.mp3"},
      {"$(touch PWNED).mp3", "$(touch PWNED).mp3"},
      {"`touch PWNED`.mp3", "`touch PWNED`.mp3"},
      {"say \"hi\" >PWNED.mp3", "say _hi_ _PWNED.mp3"},
      {"quote\" >>history.txt.mp3", "quote_ __history.txt.mp3"},
      {"Song, Live.mp3", "Song, Live.mp3"},
      {"tab\there.mp3", "tab_here.mp3"},
      {"new\nline.mp3", "new_line.mp3"},
      {"carriage\rreturn.mp3", "carriage_return.mp3"},
      {"ctrl\x1Az.mp3", "ctrl_z.mp3"},
      {"  leading.mp3", "  leading.mp3"},
      {"trailing  .mp3", "trailing  .mp3"},
      {" , both , .mp3", " , both , .mp3"},
      {kLong + ".mp3", kLong + ".mp3"},
      {"bad\xFF\xFE.mp3", "bad__.mp3"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "__.mp3"},
      {"snow \xE2\x98\x83 man.mp3", "snow _ man.mp3"},
      {"Beyonc\xC3\xA9.mp3", "Beyonc\x82.mp3"},
      {"nul.mp3", "nul.mp3"},
      {"NUL.MP3", "NUL.MP3"},
      {"-r.mp3", "-r.mp3"},
      {"+r.mp3", "+r.mp3"},
      {"\\b.mp3", "_b.mp3"},
      {"\xE2\x88\x95" "b.mp3", "_b.mp3"},  // a slash lookalike: a host name holds no slash
      {"star*quest?.mp3", "star_quest_.mp3"},
      {"c:colon.mp3", "c_colon.mp3"},
      {"..mp3", "..mp3"},
      {"EMPTY.mp3", "EMPTY.mp3"},
      {"playing.mp3", "playing.mp3"},
      {"Case.mp3", "Case.mp3"},
      {"case.mp3", "case.mp3"},
  };
  return names;
}

}  // namespace cuedeck::testing
