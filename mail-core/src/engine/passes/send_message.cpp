/*
 * Picks a route for one message and reports which one took it. Where Graph applies, a scoped token
 * is fetched and Graph is tried first; a failure of either step is kept, logged and followed by
 * SMTP, so one call may try both routes. The accepted callback is told the route that succeeded.
 */
#include "engine/passes/send_message.hpp"

#include <optional>

#include "engine/smtp/transport.hpp"
#include "engine/state/blocking_pool.hpp"
#include "graph/send.hpp"
#include "oauth/access_token.hpp"
#include "oauth/vendor.hpp"
#include "store/account_store.hpp"
#include "store/log.hpp"

namespace tovra {

bool graph_applies(const Account& account, std::string_view raw) {
  return account.auth_kind == AuthKind::oauth &&
         (account.provider == Provider::office365 || account.provider == Provider::outlook) &&
         raw.size() <= kGraphSendLimit && !has_bcc_header(raw);
}

Result<SentBy> send_message(const std::filesystem::path& config_dir, const Account& account,
                            const std::string& secret, std::string_view raw,
                            const std::vector<std::string>& recipients, const PassOptions& options,
                            const std::function<void(SentBy)>& accepted) {
  // Stays empty when Graph was not tried, which decides the form of the error at the end.
  std::optional<std::string> graph_failure;
  if (graph_applies(account, raw)) {
    const std::vector<std::string> scopes = {std::string(kGraphSendScope), std::string(kOfflineAccessScope)};
    Result<std::string> token = scoped_access_token(config_dir, account, scopes, options.platform);
    if (!token) {
      graph_failure = token.error();
    } else if (Status graph = send_via_graph(*token, raw, options.graph); graph) {
      if (accepted) accepted(SentBy::graph);
      return SentBy::graph;
    } else {
      graph_failure = graph.error();
    }
    append_log(config_dir, "Graph send failed for " + account.email + ", trying SMTP: " + *graph_failure);
  }

  const std::string smtp_secret = smtp_sending_secret(account, secret, stored_outgoing_password(config_dir, account));
  const net::StreamOptions& stream = options.smtp;
  // Adapts the callback to one without arguments; an empty accepted is skipped, since calling an
  // empty std::function throws.
  const std::function<void()> accepted_by_smtp = [&accepted] {
    if (accepted) accepted(SentBy::smtp);
  };
  // The job captures this call's locals by reference, so they must outlive it: the call has to
  // wait here for the job's Status.
  Status smtp = blocking_pool().run<void>([&account, &smtp_secret, raw, &recipients, &stream, &accepted_by_smtp] {
    return send_over_smtp(account, smtp_secret, raw, recipients, stream, accepted_by_smtp);
  });
  if (smtp) return SentBy::smtp;
  if (graph_failure) return fail_again(smtp, *graph_failure + "\n\nSending over SMTP also failed: " + smtp.error());
  return std::move(smtp).take_error();
}

}  // namespace tovra
