/*
 * Assembles one HTML page as a string, with its styles embedded: title, table of header rows, body
 * and footer. Each row goes through head_row, which escapes the value and drops the row when it is
 * blank, so the helpers say "nothing to show" by returning an empty string. The body is the
 * message's HTML, or its plain text converted when that HTML is blank.
 */
#include "message/pdf/pdf_page.hpp"

#include <cstdio>

#include "common/english_time.hpp"
#include "common/text.hpp"
#include "common/civil_time.hpp"
#include "sanitize/conversions.hpp"

namespace tovra {
namespace {

// The classes subject, head, k, v, body and footer are the ones head_row and build_pdf_page write;
// renaming one here alone leaves its part of the page unstyled.
constexpr std::string_view kStylesheet =
    "body{font-family:Helvetica,Arial,sans-serif;color:#1f2937;font-size:11pt;line-height:1.5}"
    "h1.subject{font-size:17pt;color:#0f172a;margin:0 0 10pt;line-height:1.25}"
    "table.head{width:100%;margin:0 0 14pt;border-bottom:1px solid #e2e8f0;padding-bottom:8pt}"
    "table.head td{font-size:9.5pt;padding:1pt 0;vertical-align:top}"
    "table.head td.k{color:#94a3b8;width:62pt}"
    "table.head td.v{color:#334155}"
    ".body{font-size:11pt}"
    ".body img{max-width:100%}"
    ".body table{border-collapse:collapse;max-width:100%}"
    ".body a{color:#0284c7}"
    ".body blockquote{border-left:2px solid #cbd5e1;margin:8pt 0;padding-left:10pt;color:#475569}"
    ".body pre,.body .mail-plain{white-space:pre-wrap;font-family:Menlo,Courier,monospace;font-size:10pt}"
    ".body .mail-attribution{color:#64748b;font-size:10pt}"
    ".footer{margin-top:18pt;padding-top:8pt;border-top:1px solid #e2e8f0;color:#94a3b8;font-size:8.5pt}";

// One head row, only when there is something to show.
std::string head_row(std::string_view label, const std::string& value) {
  if (is_blank(value)) return "";
  std::string row = "<tr><td class=\"k\">";
  row += label;
  row += "</td><td class=\"v\">";
  row += escape_html(value);
  row += "</td></tr>";
  return row;
}

// Unlike the file name, which falls back to "undated", a date that cannot be shown gives an empty
// value and so no Date row.
std::string date_row_value(std::int64_t date) {
  if (!is_datable(date)) return "";
  auto local = local_time(date);
  if (!local) return "";
  return format_english(*local, "%A %-d %B %Y at %H:%M");
}

std::string attachments_value(const std::vector<PdfAttachment>& attachments) {
  std::vector<std::string> listed;
  for (const auto& attachment : attachments) {
    // With only inline parts the list stays empty, joins to an empty string, and head_row leaves
    // the Attachments row out.
    if (attachment.is_inline) continue;
    listed.push_back(attachment.name + " (" + attachment_size_text(attachment.size) + ")");
  }
  return join(listed, ", ");
}

}  // namespace

std::string_view pdf_stylesheet() { return kStylesheet; }

std::vector<std::string> display_names(const std::vector<MessageContact>& contacts) {
  std::vector<std::string> names;
  names.reserve(contacts.size());
  for (const auto& contact : contacts) names.push_back(contact_display_text(contact));
  return names;
}

std::string attachment_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  double size = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // Stopping at unit 2 keeps the index inside kUnits. 5242880 bytes start as 5120.0 KB, are
  // divided once and come out as "5.0 MB"; 1048575 bytes are just under the limit and round to
  // "1024.0 KB".
  while (size >= 1024.0 && unit < 2) {
    size /= 1024.0;
    ++unit;
  }
  // The largest 64-bit size prints as "17179869184.0 GB", 16 characters, so the buffer has room to
  // spare.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f %s", size, kUnits[unit]);
  return buffer;
}

std::string build_pdf_page(const PdfMessage& message, std::string_view account_label, std::int64_t now) {
  const std::string title = is_blank(message.subject) ? "(no subject)" : message.subject;

  std::string head = "<h1 class=\"subject\">" + escape_html(title) + "</h1><table class=\"head\">";
  head += head_row("From", contact_display_text(message.from));
  head += head_row("To", join(display_names(message.to), ", "));
  head += head_row("Cc", join(display_names(message.cc), ", "));
  head += head_row("Date", date_row_value(message.date));
  head += head_row("Account", std::string(account_label));
  head += head_row("Attachments", attachments_value(message.attachments));
  head += "</table>";

  const std::string body = is_blank(message.html) ? plain_text_to_html(message.text) : message.html;
  auto today = local_time(now);
  // An export time with no local form leaves the date empty rather than failing the page.
  const std::string footer_date = today ? format_english(*today, "%-d %B %Y") : "";

  std::string page = "<html><head><meta charset=\"utf-8\"><style>";
  page += kStylesheet;
  page += "</style></head><body>";
  page += head;
  page += "<div class=\"body\">";
  page += body;
  page += "</div><div class=\"footer\">Exported from Tovra Email on ";
  page += footer_date;
  page += ".</div></body></html>";
  return page;
}

}  // namespace tovra
