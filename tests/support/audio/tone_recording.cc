// Tones are told apart by the spacing of their zero crossings; a pause is
// a run of silent samples; two tones at once show as peaks above either's.
#include "tone_recording.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cuedeck::testing {
namespace {

struct Crossing {
  long at;
  int tone;  // nearest expected tone by the half period ending here, -1 none
};

int classify(double half_period, const std::vector<ExpectedTone>& expected, int rate) {
  // The nearest tone, if near enough: intervals are whole samples, so one
  // sample either way is always allowed.
  int best = -1;
  double best_distance = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const double want = rate / (2 * expected[i].frequency);
    const double distance = std::abs(half_period - want);
    if (distance <= want * 0.06 + 1.0 && (best < 0 || distance < best_distance)) {
      best = static_cast<int>(i);
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

std::vector<std::int16_t> left_channel(const std::string& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes.data() + i * 4, 2);
  return out;
}

ToneReport read_tones(const std::vector<std::int16_t>& samples, const std::vector<ExpectedTone>& expected,
                      long cut_allowed, long start_allowed, const ToneRules& rules) {
  ToneReport report;
  const long n = static_cast<long>(samples.size());
  const auto loud = [&](long i) { return std::abs(static_cast<int>(samples[static_cast<size_t>(i)])) >= rules.silence_level; };

  // Sounding stretches between pauses.
  struct Stretch { long first, last; };
  std::vector<Stretch> stretches;
  long i = 0;
  while (i < n) {
    while (i < n && !loud(i)) ++i;
    if (i >= n) break;
    const long first = i;
    long last = i;
    long quiet = 0;
    for (; i < n; ++i) {
      if (loud(i)) {
        last = i;
        quiet = 0;
      } else if (++quiet >= rules.min_silence) {
        break;
      }
    }
    stretches.push_back({first, last});
  }

  const double too_loud = rules.amplitude * 1.25;
  for (const Stretch& s : stretches) {
    // Sign changes with hysteresis: the sign flips only past the silence level.
    std::vector<Crossing> crossings;
    int sign = 0;
    long previous = -1;
    for (long k = s.first; k <= s.last; ++k) {
      const int v = samples[static_cast<size_t>(k)];
      if (std::abs(v) > too_loud) {
        report.faults.push_back("two tones at once near sample " + std::to_string(k));
        k += rules.rate / 100;  // one report per 10 ms
        continue;
      }
      const int now = v >= rules.silence_level ? 1 : v <= -rules.silence_level ? -1 : 0;
      if (now == 0 || now == sign) continue;
      if (sign != 0 && previous >= 0) {
        crossings.push_back({k, classify(static_cast<double>(k - previous), expected, rules.rate)});
      }
      // The first sign of a stretch is no crossing: the interval up to the
      // next one is only part of a period.
      previous = sign == 0 ? -1 : k;
      sign = now;
    }
    // Runs of one tone; a tone changes where the crossings' spacing does.
    long piece_first = s.first;
    int tone = -1;
    int unknown_run = 0;
    long last_known_at = s.first;
    const auto close_piece = [&](long last) {
      if (tone < 0) return;
      if (!report.heard.empty()) {
        const HeardTone& before = report.heard.back();
        report.gaps.push_back(piece_first > before.last + 1 ? piece_first - before.last - 1 : 0);
      }
      report.heard.push_back({tone, piece_first, last});
    };
    // A new tone counts from its third crossing in a row, so that the one
    // odd interval where two tones meet is not taken for a third.
    int pending = -1;
    int pending_count = 0;
    for (const Crossing& c : crossings) {
      if (c.tone < 0) {
        if (++unknown_run == 3) report.faults.push_back("unknown sound near sample " + std::to_string(c.at));
        pending = -1;
        continue;
      }
      unknown_run = 0;
      if (c.tone == tone) {
        last_known_at = c.at;
        pending = -1;
        continue;
      }
      pending_count = c.tone == pending ? pending_count + 1 : 1;
      pending = c.tone;
      if (pending_count < 3) continue;
      if (tone >= 0) {
        close_piece(last_known_at);
        piece_first = last_known_at + 1;
      }
      tone = pending;
      last_known_at = c.at;
      pending = -1;
    }
    close_piece(s.last);
  }

  // Order, completeness and length.
  for (size_t k = 0; k < report.heard.size(); ++k) {
    const HeardTone& h = report.heard[k];
    if (h.index != static_cast<int>(k)) {
      report.faults.push_back("heard tone " + std::to_string(h.index) + " in place " + std::to_string(k));
      continue;
    }
    const bool after_pause = k == 0 || (k - 1 < report.gaps.size() && report.gaps[k - 1] > 0);
    const long allowed = cut_allowed + (after_pause ? start_allowed : 0);
    const long want = expected[k].frames;
    if (h.length() < want - allowed || h.length() > want + cut_allowed) {
      report.faults.push_back("tone " + std::to_string(k) + " lasted " + std::to_string(h.length()) +
                              " samples, not " + std::to_string(want));
    }
  }
  if (report.heard.size() != expected.size()) {
    report.faults.push_back("heard " + std::to_string(report.heard.size()) + " tones, not " +
                            std::to_string(expected.size()));
  }
  return report;
}

namespace {

std::string in_ms(long samples, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(samples) * 1000.0 / rate);
  return text;
}

}  // namespace

std::string gaps_in_ms(const std::vector<long>& gaps, int rate) {
  std::string text;
  for (std::size_t i = 0; i < gaps.size(); ++i) text += (i ? ", " : "") + in_ms(gaps[i], rate);
  return text;
}

std::vector<std::string> gaps_over(const std::vector<long>& gaps, long limit, int rate) {
  std::vector<std::string> over;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    if (gaps[i] > limit) over.push_back("silence of " + in_ms(gaps[i], rate) + " before song " + std::to_string(i + 1));
  }
  return over;
}

}  // namespace cuedeck::testing
