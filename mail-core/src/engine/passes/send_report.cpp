/*
 * Renders a SendReport as a JSON object and as an optional one-line summary, without changing it.
 */
#include "engine/passes/send_report.hpp"

namespace tovra {

json::Value send_report_json(const SendReport& report) {
  json::Value value = json::Value::object();
  value["sent"] = report.sent;
  value["failed"] = report.failed;
  value["waiting"] = report.waiting;
  value["problems"] = report.problems;
  return value;
}

std::optional<std::string> send_summary(const SendReport& report) {
  if (report.sent > 0 && report.failed == 0) return "Sent " + std::to_string(report.sent);
  if (report.failed > 0) {
    // Calling front() on an empty vector is undefined, so a report without problem texts gets an
    // empty string here.
    const std::string first = report.problems.empty() ? std::string() : report.problems.front();
    return "Sent " + std::to_string(report.sent) + ", " + std::to_string(report.failed) +
           " still waiting \u2014 " + first;
  }
  // Reached when sent and failed are both 0, even if waiting is not.
  return std::nullopt;
}

}  // namespace tovra
