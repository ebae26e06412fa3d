/*
 * Builds the main window's page address from a parsed link, one query parameter for each value.
 */
#include "launch_composer.hpp"

#include "common/percent.hpp"

namespace tovra::desktop {

std::string mailto_main_page(const MailtoLink& link) {
  std::string page = "index.html?compose=mailto";
  // Keys are literals and go in as they are; values are encoded, so a subject "a&b" becomes
  // "&subject=a%26b".
  const auto add = [&page](std::string_view key, const std::string& value) {
    page += "&" + std::string(key) + "=" + percent_encode(value);
  };
  for (const std::string& address : link.to) add("to", address);
  for (const std::string& address : link.cc) add("cc", address);
  for (const std::string& address : link.bcc) add("bcc", address);
  if (!link.subject.empty()) add("subject", link.subject);
  if (!link.body.empty()) add("body", link.body);
  return page;
}

}  // namespace tovra::desktop
