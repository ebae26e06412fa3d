/*
 * Fills a draft from the command's options. Mailbox texts are split into name and address, bodies
 * are read from the option, a file or standard input, and attachment paths are checked before they
 * are listed. The steps run in a fixed order and the first failure ends them, with the earlier
 * fields already changed.
 */
#include "commands/message_args.hpp"

#include <iostream>
#include <iterator>
#include <system_error>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "store/regular_file.hpp"

namespace tovra::cli {
namespace fs = std::filesystem;

namespace {

// Takes off every quote at both ends and leaves those inside. The second loop stops at begin, so a
// text of nothing but quotes becomes empty.
std::string strip_quotes(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == '"') ++begin;
  while (end > begin && text[end - 1] == '"') --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<MessageContact> parse_list(const std::vector<std::string>& texts) {
  std::vector<MessageContact> contacts;
  contacts.reserve(texts.size());
  for (const std::string& text : texts) contacts.push_back(parse_mailbox_text(text));
  return contacts;
}

Result<std::string> read_text_file(const std::string& path) {
  auto text = read_existing_regular_file(path);
  if (!text) return std::move(text).take_error();
  if (!check_utf8(*text)) return fail("could not read " + path + ": stream did not contain valid UTF-8");
  return text;
}

Result<std::string> read_standard_input() {
  std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  if (std::cin.bad()) return fail("could not read standard input");
  if (!check_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// A body file wins over a body given directly, and with neither the body is empty. Only here does
// "-" mean standard input; for the HTML body it is an ordinary path.
Result<std::string> plain_body(const BodyArgs& args) {
  if (args.body_file) {
    if (*args.body_file == "-") return read_standard_input();
    return read_text_file(*args.body_file);
  }
  return args.body.value_or(std::string());
}

}  // namespace

MessageContact parse_mailbox_text(std::string_view text) {
  const std::string trimmed(trim(text));
  const std::size_t open = trimmed.find('<');
  const std::size_t close = trimmed.find('>');
  // In "Ann" <ann>, quotes included, the brackets stand at 6 and 10, so the address is the 10 - 6
  // - 1 = 3 characters between them. Anything after the first ">" is dropped. The name is trimmed
  // before its quotes are stripped, since a space after the closing quote would otherwise shield
  // it.
  if (open != std::string::npos && close != std::string::npos && open < close) {
    return {strip_quotes(trim(std::string_view(trimmed).substr(0, open))),
            std::string(trim(std::string_view(trimmed).substr(open + 1, close - open - 1)))};
  }
  return {"", trimmed};
}

Result<std::vector<DraftAttachment>> collect_attachments(const std::vector<std::string>& paths) {
  std::vector<DraftAttachment> attachments;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // With the error code nothing is thrown, and a path whose status cannot be read gets the same
    // answer as one that does not exist.
    if (ec || !fs::exists(status)) return fail(FailureKind::not_found, "no such file: " + path);
    attachments.push_back({path, "", ""});
  }
  return attachments;
}

Status apply_body_args(const BodyArgs& args, Draft& draft) {
  if (!args.to.empty()) draft.to = parse_list(args.to);
  if (!args.cc.empty()) draft.cc = parse_list(args.cc);
  if (!args.bcc.empty()) draft.bcc = parse_list(args.bcc);
  if (args.subject) draft.subject = *args.subject;

  Result<std::string> text = plain_body(args);
  if (!text) return std::move(text).take_error();
  draft.body_text = std::move(*text);

  if (args.body_html) {
    Result<std::string> html = read_text_file(*args.body_html);
    if (!html) return std::move(html).take_error();
    draft.body_html = std::move(*html);
  } else {
    // An HTML body the draft already had must not stay beside the plain body just replaced.
    draft.body_html.clear();
  }

  Result<std::vector<DraftAttachment>> attachments = collect_attachments(args.attach);
  if (!attachments) return std::move(attachments).take_error();
  draft.attachments = std::move(*attachments);
  return {};
}

}  // namespace tovra::cli
