// What the build says about itself, the author's problem reports and the facts that go with them.
#include <filesystem>
#include <optional>

#include "api/api_cases.hpp"
#include "api/report.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "sources/sources.hpp"

namespace kestle::api::cases {

nlohmann::json run(request::About&&) { return report::about_reply(); }

nlohmann::json run(request::SendReport&& r) { return report::sendreport_reply(r.report, r.reply); }

namespace {

// The architecture this build was compiled for.
constexpr std::string_view kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv)
    "riscv64";
#else
    "unknown";
#endif

// Counts of an open project with at least one saved state; none when the folder is no project or its
// states cannot be listed.
std::optional<nlohmann::json> project_facts(const std::filesystem::path& project) {
  std::error_code ec;
  if (!std::filesystem::is_directory(project / "checkpoints", ec)) return std::nullopt;
  std::vector<checkpoint::SavedState> states;
  try {
    store::open(project);
    states = checkpoint::list(project);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (states.empty()) return std::nullopt;
  const checkpoint::SavedState& latest = states.back();
  std::uint64_t manuscripts = 0, words = 0;
  for (const checkpoint::TabRef& tab : latest.manifest.tabs) {
    if (tab.role == "manuscript") ++manuscripts;
    try {
      words += util::split_whitespace(checkpoint::tab_text(project, latest.manifest.tabs, tab.name).second).size();
    } catch (const Error&) {
      // A tab that cannot be read counts no words.
    }
  }
  std::uint64_t source_count = 0;
  try {
    source_count = sources::load(project).size();
  } catch (const Error&) {
  }
  nlohmann::json facts = nlohmann::json::object();
  util::json_put_u64(facts, "manuscripts", manuscripts);
  util::json_put_u64(facts, "saves", states.size());
  util::json_put_u64(facts, "sources", source_count);
  util::json_put_u64(facts, "tabs", latest.manifest.tabs.size());
  util::json_put_u64(facts, "words", words);
  return facts;
}

}  // namespace

nlohmann::json run(request::BugReport&& r) {
  const report::BuildInfo& b = report::build_info();
  nlohmann::json out = nlohmann::json::object();
  // This system's own platform, not a fixed one.
  util::json_put_str(out, "arch", kArch);
  util::json_put_str(out, "built", b.built);
  util::json_put_str(out, "channel", b.channel);
  util::json_put_str(out, "commit", b.commit);
  util::json_put_str(out, "core", b.version);
  util::json_put_u32(out, "format", b.format);
  util::json_put_str(out, "os", "linux");
  if (r.project) {
    if (std::optional<nlohmann::json> facts = project_facts(std::filesystem::path(*r.project)))
      out["project"] = std::move(*facts);
  }
  return out;
}

}  // namespace kestle::api::cases
