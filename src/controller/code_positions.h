// The code position of every call site of the controller, in the order the
// calls stand: start-up from 1000, the service cycle from 2000, the idle
// wait from 3000, the screens from 4000, ten apart. A call is named here
// once and used at exactly one place; controller/code_positions_test.cc
// holds the sources to that. Renumber only with a new release: operators
// compare the numbers of their reports.
#pragma once

#include "controller/code_position.h"

// X(name, number)
#define CUEDECK_CODE_POSITIONS(X)                                            \
  /* start-up */                                                             \
  X(kStartUpClear, 1010)                                                     \
  X(kColourCounterReset, 1020)                                               \
  X(kStartUpToPlayFolder, 1030)                                              \
  X(kStartUpPlayerCheck, 1040)                                               \
  X(kStartedLine, 1050)                                                      \
  X(kStartUpDeletePlaying, 1060)                                             \
  X(kStartUpDeletePlayingCheck, 1070)                                        \
  X(kStartUpPlayingGone, 1080)                                               \
  X(kStartUpReturnUnplayed, 1090)                                            \
  X(kStartUpReturnUnplayedCheck, 1100)                                       \
  X(kStartUpClearAgain, 1110)                                                \
  X(kCleanUpLine, 1120)                                                      \
  X(kStartUpToServiceRoot, 1130)                                             \
  X(kIntroCheckGood, 1140)                                                   \
  X(kIntroCheckGoodCheck, 1150)                                              \
  X(kIntroCheckBad, 1160)                                                    \
  X(kIntroCheckBadCheck, 1170)                                               \
  X(kIntroPlay, 1180)                                                        \
  X(kIntroPlayCheck, 1190)                                                   \
  X(kCheckOpen, 1200)                                                        \
  X(kCheckRead, 1210)                                                        \
  X(kIntroThere, 1220)                                                       \
  X(kCheckClose, 1230)                                                       \
  X(kCheckDelete, 1240)                                                      \
  X(kCheckDeleteCheck, 1250)                                                 \
  X(kMissingIntroLine, 1260)                                                 \
  X(kMissingIntroEnd, 1270)                                                  \
  /* service cycle */                                                        \
  X(kNextSong, 2010)                                                         \
  X(kIntakeToUploads, 2020)                                                  \
  X(kIntake, 2030)                                                           \
  X(kIntakeCheck, 2040)                                                      \
  X(kIntakeLine, 2050)                                                       \
  X(kPlaylistToServiceRoot, 2060)                                            \
  X(kPlaylistList, 2070)                                                     \
  X(kPlaylistListCheck, 2080)                                                \
  X(kPlaylistEnd, 2090)                                                      \
  X(kPlaylistEndCheck, 2100)                                                 \
  X(kSongPlayerCheck, 2110)                                                  \
  X(kMoveToPlayFolder, 2120)                                                 \
  X(kReturnAfterMove, 2130)                                                  \
  X(kMovedLine, 2140)                                                        \
  X(kPlayedSongLeft, 2150)                                                   \
  X(kPlayedSongToPlayFolder, 2160)                                           \
  X(kPlayedSongWritable, 2170)                                               \
  X(kPlayedSongWritableCheck, 2180)                                          \
  X(kPlayedSongDelete, 2190)                                                 \
  X(kPlayedSongDeleteCheck, 2200)                                            \
  X(kPlayedSongToServiceRoot, 2210)                                          \
  X(kPlayedSongStillLeft, 2220)                                              \
  X(kSongLeftQueue, 2230)                                                    \
  X(kSongInPlayFolder, 2240)                                                 \
  X(kStartedPlayingLine, 2250)                                               \
  X(kReturnAfterRename, 2260)                                                \
  X(kPlay, 2270)                                                             \
  X(kPlayCheck, 2280)                                                        \
  X(kStoppedPlayingLine, 2290)                                               \
  X(kRenameInPlayFolder, 2300)                                               \
  X(kRename, 2310)                                                           \
  X(kRenameToServiceRoot, 2320)                                              \
  X(kRenamedSongPlaying, 2330)                                               \
  X(kRenamedSongGone, 2340)                                                  \
  X(kPurgeInPlayFolder, 2350)                                                \
  X(kPurgeWritable, 2360)                                                    \
  X(kPurgeWritableCheck, 2370)                                               \
  X(kPurgeDelete, 2380)                                                      \
  X(kPurgeDeleteCheck, 2390)                                                 \
  X(kPurgedSongLeft, 2400)                                                   \
  X(kDestroyedLine, 2410)                                                    \
  X(kUnplayedToPlayFolder, 2420)                                             \
  X(kReturnUnplayed, 2430)                                                   \
  X(kReturnUnplayedCheck, 2440)                                              \
  X(kUnplayedToServiceRoot, 2450)                                            \
  /* idle wait */                                                            \
  X(kRanOutLine, 3010)                                                       \
  X(kIdleToUploads, 3020)                                                    \
  X(kIdleIntake, 3030)                                                       \
  X(kIdleIntakeCheck, 3040)                                                  \
  X(kIdleToServiceRoot, 3050)                                                \
  X(kIdleList, 3060)                                                         \
  X(kIdleListCheck, 3070)                                                    \
  X(kIdleListEnd, 3080)                                                      \
  X(kIdleListEndCheck, 3090)                                                 \
  X(kIdleNextSong, 3100)                                                     \
  X(kPollCounterSet, 3110)                                                   \
  X(kPollLoopTest, 3120)                                                     \
  X(kPollKey, 3130)                                                          \
  X(kPollWait, 3140)                                                         \
  X(kTerminatedLine, 3150)                                                   \
  X(kTerminateEnd, 3160)                                                     \
  /* screens */                                                              \
  X(kTitleClear, 4010)                                                       \
  X(kTitleColour, 4020)                                                      \
  X(kTitleColourCheck, 4030)                                                 \
  X(kColourCounterAdvance, 4040)                                             \
  X(kTitleTopBar, 4050)                                                      \
  X(kTitleToBottomRow, 4060)                                                 \
  X(kTitleBottomBar, 4070)                                                   \
  X(kTitleToSecondRow, 4080)                                                 \
  X(kTitleName, 4090)                                                        \
  X(kTitleAuthor, 4100)                                                      \
  X(kTitleColourBack, 4110)                                                  \
  X(kIntroNotice, 4120)                                                      \
  X(kIntroNoticeGap, 4130)                                                   \
  X(kPreparingNotice, 4140)                                                  \
  X(kPlayingHeading, 4150)                                                   \
  X(kSongNameColour, 4160)                                                   \
  X(kSongName, 4170)                                                         \
  X(kSongNameColourBack, 4180)                                               \
  X(kSongNameGap, 4190)                                                      \
  X(kPurgingNotice, 4200)                                                    \
  X(kIdleClear, 4210)                                                        \
  X(kBannerColour, 4220)                                                     \
  X(kBannerRow, 4230)                                                        \
  X(kBannerColourBack, 4240)                                                 \
  X(kBannerGap, 4250)                                                        \
  X(kCheckingNotice, 4260)                                                   \
  X(kPressQNotice, 4270)                                                     \
  X(kCreditsClear, 4280)                                                     \
  X(kCreditsHeading, 4290)                                                   \
  X(kCreditsHeadingGap, 4300)                                                \
  X(kGroupColour, 4310)                                                      \
  X(kGroupFirstRow, 4320)                                                    \
  X(kGroupColourBack, 4330)                                                  \
  X(kGroupRow, 4340)                                                         \
  X(kGroupGap, 4350)                                                         \
  X(kSitesGap, 4360)                                                         \
  X(kHomePageLine, 4370)                                                     \
  X(kSecondSiteLine, 4380)                                                   \
  X(kThirdSiteLine, 4390)                                                    \
  X(kSloganGap, 4400)                                                        \
  X(kSloganLine, 4410)                                                       \
  X(kMissingIntroClear, 4420)                                                \
  X(kMissingIntroNotice, 4430)

namespace cuedeck::at {

// Turns one entry into one constant: X(kPlay, 2270) becomes `inline constexpr CodePosition
// kPlay{2270};`. The semicolon belongs in here because the entries of the list have no separator
// between them. `inline` lets several source files include this header and share one definition,
// and the braces call the explicit constructor, which a plain `= 2270` could not. Such a constant
// converts implicitly to Positions<N>, so a call site can hand it straight to a helper: with 2270
// as the first position, plus<3>() is 2273, and the ten numbers up to 2279 stay clear of
// kPlayCheck at 2280.
#define CUEDECK_DEFINE_POSITION(name, number) inline constexpr CodePosition name{number};
CUEDECK_CODE_POSITIONS(CUEDECK_DEFINE_POSITION)
#undef CUEDECK_DEFINE_POSITION

}  // namespace cuedeck::at
