// What the build says about itself, and the author's problem reports.
#include "api/api_cases.hpp"
#include "api/report.hpp"

namespace kestle::api::cases {

nlohmann::json run(request::About&&) {
  return report::about_reply();
}

nlohmann::json run(request::SendReport&& r) {
  return report::sendreport_reply(r.report, r.reply);
}

}  // namespace kestle::api::cases
