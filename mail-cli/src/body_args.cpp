/*
 * Declares the options that describe a message's content and turns their matches back into a
 * BodyArgs. The two halves are tied only by the id strings, so an id changed in one must be
 * changed in the other.
 */
#include "body_args.hpp"

namespace tovra::cli {
namespace {

// The id doubles as the long option name, so this suits only ids spelled the same in both places.
// With split_commas set, split_at_commas cuts without trimming or dropping anything: "a, b" gives
// "a" and " b", and "a,,b" has an empty piece in the middle.
ArgSpec address_list(std::string_view id, std::string_view value_name, std::string_view help = {}) {
  return {.id = id, .long_name = id, .value_name = value_name, .list = true, .split_commas = true, .help = help};
}

// Takes the long name separately because the two can differ, as with body_file and --body-file.
ArgSpec one_text(std::string_view id, std::string_view long_name, std::string_view value_name,
                 std::string_view help = {}) {
  return {.id = id, .long_name = long_name, .value_name = value_name, .help = help};
}

}  // namespace

void add_body_args(CommandSpec& spec) {
  spec.args.push_back(address_list("to", "TO", "Recipient; repeat or comma-separate for several. A comma always splits, so give an address whose display name holds one without the name"));
  spec.args.push_back(address_list("cc", "CC", "Copy to; repeat or comma-separate for several"));
  spec.args.push_back(address_list("bcc", "BCC", "Blind copy to, not shown to the others; repeat or comma-separate"));
  spec.args.push_back(one_text("subject", "subject", "SUBJECT", "The subject line"));
  spec.args.push_back(one_text("body", "body", "BODY", "Plain-text body"));
  spec.args.push_back(
      one_text("body_file", "body-file", "PATH", "Read the plain-text body from a file (\"-\" for stdin)"));
  spec.args.push_back(one_text("body_html", "body-html", "PATH", "Read a rich (HTML) body from a file"));
  // Each --attach is one path: a file name may well hold a comma.
  spec.args.push_back({.id = "attach",
                       .long_name = "attach",
                       .value_name = "PATH",
                       .list = true,
                       .help = "Attach a file; repeat for several"});
}

// Makes no choice between body sources: when both --body and --body-file are given, both fields
// are filled.
BodyArgs body_args_from_matches(const ArgMatches& matches) {
  FieldReader read(matches);
  BodyArgs args;
  args.to = read.text_list("to");
  args.cc = read.text_list("cc");
  args.bcc = read.text_list("bcc");
  args.subject = read.optional_text("subject");
  args.body = read.optional_text("body");
  args.body_file = read.optional_text("body_file");
  args.body_html = read.optional_text("body_html");
  args.attach = read.text_list("attach");
  return args;
}

}  // namespace tovra::cli
