// signature: an account's signature as it goes into outgoing mail, with the
// reminder that it is added automatically.

#include <iostream>

#include "commands/commands.hpp"
#include "commands/owner_texts.hpp"
#include "commands/resolve.hpp"
#include "common/text.hpp"
#include "message/compose/compose.hpp"
#include "message/richtext/rich_texts.hpp"
#include "output.hpp"
#include "store/records_json.hpp"
#include "workspace.hpp"

namespace tovra::cli {
namespace {

// Goes into the JSON answer only; the text answer says the same in its heading line.
constexpr std::string_view kNote =
    "This signature belongs to this account and is added automatically. Do not include it in a message body.";

std::string yes_no(bool value) { return value ? "yes" : "no"; }

}  // namespace

CliStatus run(const CommandContext& context, const SignatureCommand& command) {
  auto workspace = open_workspace(context.config_dir, context.connections, context.account_patience);
  if (!workspace) return std::move(workspace).take_error();
  // Reading is the default use, so a shortened name shared by several accounts is not refused
  // here.
  auto found = find_account_by_name(workspace.value()->config_dir, command.account);
  if (!found) return failed(found);
  // Shown in the form it is sent in, however the file was written.
  Account account = std::move(found).value();
  // Runs before either form of output reads the signature, so JSON and text show the same cleaned
  // content; it is applied to this local account.
  clean_rich_texts(account);
  const Signature& signature = account.signature;

  // Decided before the empty check: with JSON an account without a signature still gets the full
  // object, with ok true.
  if (context.json) {
    print_json(JsonValue{{"account", account.name},
                         {"email", account.email},
                         {"note", kNote},
                         {"ok", true},
                         {"signature", JsonValue(serialize_signature(signature))}});
    return {};
  }
  // Having no signature is an answer, not a failure, so the command still ends with exit code 0.
  if (signature_is_empty(signature)) {
    print_line(account.name + " has no signature set.");
    return {};
  }
  print_line(account.name + "'s signature (added automatically when sending):");
  print_line("");
  print_line(trim(plain_instructions(signature.text, signature.html)));
  print_line("");
  print_line("On new messages: " + yes_no(signature.on_new) + "   ·   On replies: " + yes_no(signature.on_reply));
  return {};
}

}  // namespace tovra::cli
