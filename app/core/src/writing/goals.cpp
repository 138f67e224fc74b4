/*
 * Counts a tab's words and measures them against the project's single goal in "goals.json".
 * word_progress counts the current paragraphs with line_words. It takes past counts through
 * tab_words_at, at the day's start and at the goal's start, by reading the chosen saved state's
 * chunk from the store. Gains go through signed_diff, and the words still needed go through
 * words_needed and ceil_div. load_goal and set_goal read and write the goal in its record shape,
 * and set_goal sets an undecodable file aside before changing it.
 */
#include "writing/goals.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/error.hpp"
#include "base/side_file.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/inline_marks.hpp"

namespace kestle::goals {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::string_view kGoalsFile = "goals.json";

// a - b as a signed count, saturating at the ends of the signed range.
std::int64_t signed_diff(std::uint64_t a, std::uint64_t b) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (a >= b) return a - b > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(a - b);
  return b - a > max ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(b - a);
}

// b must not be 0. For example, 86,400,001 ms divided by kDayMs gives 2 days.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Words still to write: target minus what is done, never below 0, saturating above.
std::uint64_t words_needed(std::uint64_t target, std::int64_t toward) {
  if (toward < 0) {
    // Computing -(toward+1) avoids negating INT64_MIN. That value gives 2^63-1, plus 1 is 2^63.
    // For example, toward -5 with target 1000 needs 1005.
    const std::uint64_t lost = static_cast<std::uint64_t>(-(toward + 1)) + 1;
    return target > std::numeric_limits<std::uint64_t>::max() - lost ? std::numeric_limits<std::uint64_t>::max()
                                                                     : target + lost;
  }
  const auto done = static_cast<std::uint64_t>(toward);
  return done >= target ? 0 : target - done;
}

// Writes pretty JSON with the same keys the Goal record shape reads.
std::string goal_text(const Goal& goal) {
  util::json::Writer w(util::json::Layout::pretty);
  w.begin_object();
  w.key("tab").string(goal.tab);
  w.key("target").u64(goal.target);
  w.key("from_ms").u64(goal.from_ms);
  w.key("to_ms").u64(goal.to_ms);
  return w.end_object().take();
}

Goal decode_goal(std::string_view text) {
  return util::json::read_text(text, [](util::json::Reader& r) { return read_goal(r); });
}

}  // namespace

Goal read_goal(util::json::Reader& r) { return util::json::read_record(r, record_shape::kRecord<Goal>); }

nlohmann::json goal_to_value(const Goal& goal) {
  nlohmann::json out = nlohmann::json::object();
  util::json_put_str(out, "tab", goal.tab);
  util::json_put_u64(out, "target", goal.target);
  util::json_put_u64(out, "from_ms", goal.from_ms);
  util::json_put_u64(out, "to_ms", goal.to_ms);
  return out;
}

std::uint64_t line_words(std::string_view line) {
  if (line == "\f") return 0;
  const std::string plain = inline_marks::plain_text(canonical::parse_line(line).text);
  std::uint64_t n = 0;
  util::Words words{plain};
  while (util::next_word(words)) ++n;
  return n;
}

std::uint64_t text_words(std::string_view text) {
  std::uint64_t n = 0;
  util::Lines lines{text};
  while (auto line = util::next_line(lines)) n += line_words(*line);
  return n;
}

std::optional<std::uint64_t> tab_words_at(const store::Store& store, std::span<const checkpoint::SavedState> states,
                                          std::string_view tab, std::uint64_t t) {
  // The first loop takes the latest state before t, and its `>=` lets a later equal time win. The
  // fallback loop takes the earliest state, and its strict `<` keeps the first of equal times. For
  // example, with states at 100, 200 and 300, t=250 picks 200 and t=50 picks 100.
  if (states.empty()) return std::nullopt;
  const checkpoint::SavedState* chosen = nullptr;
  for (const checkpoint::SavedState& s : states) {
    const std::uint64_t ms = s.manifest.local_time_ms;
    if (ms < t && (chosen == nullptr || ms >= chosen->manifest.local_time_ms)) chosen = &s;
  }
  if (chosen == nullptr) {
    for (const checkpoint::SavedState& s : states) {
      if (chosen == nullptr || s.manifest.local_time_ms < chosen->manifest.local_time_ms) chosen = &s;
    }
  }
  // Only the first tab of that name counts. Invalid UTF-8 is replaced rather than failing, and an
  // Error reading the chunk counts as 0 words.
  for (const checkpoint::TabRef& ref : chosen->manifest.tabs) {
    if (ref.name != tab) continue;
    try {
      return text_words(util::lossy_utf8(store::get(store, ref.chunk)));
    } catch (const Error&) {
      return 0;
    }
  }
  return 0;
}

std::optional<Goal> load_goal(const fs::path& project) {
  try {
    return decode_goal(util::read_file(project / kGoalsFile));
  } catch (const Error&) {
    return std::nullopt;
  }
}

WordProgress word_progress(const fs::path& project, std::string_view tab, std::span<const std::string> paragraphs,
                           std::uint64_t today_start_ms, std::uint64_t now_ms) {
  const store::Store store = store::open(project);
  const std::vector<checkpoint::SavedState> states = checkpoint::list(project);

  WordProgress out;
  for (const std::string& p : paragraphs) out.words += line_words(p);
  // Without saved states, the fallback is the current count, so today is 0.
  out.today = signed_diff(out.words, tab_words_at(store, states, tab, today_start_ms).value_or(out.words));

  std::optional<Goal> goal = load_goal(project);
  // A missing goal, or a goal for another tab, leaves goal, toward, days_left and per_day unset.
  if (!goal || goal->tab != tab) return out;
  out.toward = signed_diff(out.words, tab_words_at(store, states, tab, goal->from_ms).value_or(out.words));
  // days_left is at least 1 here, so the division is defined. For example, 1.5 days left, a target
  // of 1000 and toward 400 give days_left 2 and per_day 300.
  if (goal->to_ms > now_ms) {
    out.days_left = ceil_div(goal->to_ms - now_ms, kDayMs);
    out.per_day = ceil_div(words_needed(goal->target, *out.toward), *out.days_left);
  } else {
    // per_day stays unset once the end has passed.
    out.days_left = 0;
  }
  out.goal = std::move(goal);
  return out;
}

void set_goal(const fs::path& project, const std::optional<Goal>& goal) {
  const fs::path file = project / kGoalsFile;
  // Existing bytes that fail to decode are set aside before any write or removal.
  util::set_aside_unreadable(file, [](std::string_view bytes) {
    try {
      decode_goal(bytes);
      return true;
    } catch (const Error&) {
      return false;
    }
  });
  if (goal) {
    util::write_durably(file, goal_text(*goal));
    return;
  }
  std::error_code ec;
  // fs::remove reports no error for a missing file, so only a real failure throws.
  fs::remove(file, ec);
  if (ec) throw Error::from(ec);
}

}  // namespace kestle::goals
