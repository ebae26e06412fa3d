/*
 * Renders a ReceiveReport as a JSON object and as one line of text; both functions only read the
 * report and keep no state.
 */
#include "engine/passes/receive_report.hpp"

namespace tovra {

json::Value receive_report_json(const ReceiveReport& report) {
  json::Value value = json::Value::object();
  value["new_messages"] = report.new_messages;
  value["fetched"] = report.fetched;
  value["queued_replies"] = report.queued_replies;
  value["problems"] = report.problems;
  return value;
}

std::string receive_summary(const ReceiveReport& report) {
  constexpr const char* kDot = " \u00B7 ";
  std::string summary;
  if (report.new_messages == 1) {
    summary = "1 new message";
  } else if (report.new_messages > 1) {
    summary = std::to_string(report.new_messages) + " new messages";
  } else if (report.fetched > 0) {
    // The std::string comes first because two const char* values cannot be added. With
    // new_messages 0 and fetched 3 this gives "Up to date · 3 messages fetched".
    summary = std::string("Up to date") + kDot + std::to_string(report.fetched) + " message" +
              (report.fetched == 1 ? "" : "s") + " fetched";
  } else {
    summary = "Up to date";
  }
  if (report.queued_replies > 0) summary += kDot + std::to_string(report.queued_replies) + " auto-reply queued";
  // Only the first problem is named here; the JSON form carries the whole list.
  if (!report.problems.empty()) summary += std::string(kDot) + "couldn't reach " + report.problems.front();
  return summary;
}

}  // namespace tovra
