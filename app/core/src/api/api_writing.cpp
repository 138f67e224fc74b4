// Writing aids: word goals and progress, the passages cut from a tab, and writing habits.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "base/util.hpp"
#include "protocol/reply.hpp"
#include "writing/darlings.hpp"
#include "writing/goals.hpp"
#include "writing/habits.hpp"

namespace kestle::api::cases {

using nlohmann::json;

// The current time is read here and passed beside the request's start of today, so progress is
// measured against the caller's own day boundary.
json run(request::WordProgress&& r) {
  return reply::encode_word_progress(
      goals::word_progress(r.project, r.tab, r.paragraphs, r.today_start_ms, util::now_ms()));
}

json run(request::SetGoal&& r) {
  goals::set_goal(r.project, r.goal);
  json out = json::object();
  // Echoes the goal that was set: its value form when there is one, or JSON null when the request
  // cleared it.
  out["goal"] = r.goal ? goals::goal_to_value(*r.goal) : json(nullptr);
  return out;
}

// Only a folder that already has a history is opened, so asking about any other path creates
// nothing there.
json run(request::Darlings&& r) {
  std::error_code ec;
  // The error_code overload does not throw, so an unreadable path counts as no project and gives
  // the same NotFound as a folder without checkpoints.
  if (!std::filesystem::is_directory(std::filesystem::path(r.project) / "checkpoints", ec)) {
    throw Error(ErrorKind::NotFound, r.project + " is not a project");
  }
  const store::Store store = open_project(r.project);
  // Eight is the minimum word count used when the request names none.
  return darlings::cuts_to_value(darlings::find_cuts(store.root, r.tab, r.min_words.value_or(8)));
}

json run(request::Habits&& r) {
  const habits::Said said = habits::load_settings(r.project);
  // The text from other_books_text is read from the project, while the request's paragraphs are
  // analysed as sent, not as saved.
  const std::vector<std::string> others = habits::other_books_text(r.project, r.tab);
  return habits::report_to_value(habits::analyse(r.paragraphs, others, said));
}

json run(request::SetHabit&& r) {
  // Each of these three commands passes its change to change_settings and replies with the
  // settings value it returns.
  return habits::settings_to_value(
      habits::change_settings(r.project, [&](habits::Said& s) { habits::set_dismissal(s, r.key, r.why); }));
}

json run(request::KeepHabitWord&& r) {
  return habits::settings_to_value(
      habits::change_settings(r.project, [&](habits::Said& s) { habits::keep_word(s, r.word, r.keep); }));
}

json run(request::SetHabitLists&& r) {
  return habits::settings_to_value(
      habits::change_settings(r.project, [&](habits::Said& s) { s.lists = std::move(r.lists); }));
}

}  // namespace kestle::api::cases
