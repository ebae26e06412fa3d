#pragma once
// The prefilled drafts of an answer and of a forward, worked out from the
// message as it was rendered for reading. Pure: no file, server or cache.

#include <cstddef>
#include <string>
#include <string_view>

#include "message/compose/draft.hpp"
#include "message/render/message_view.hpp"
#include "store/records.hpp"

namespace tovra {

struct ReplyDraft {
  Draft draft;
  // Recipients the reply does not address because it already addresses
  // kMaxMessageRecipients, or the message carried no more of them.
  std::size_t recipients_left_out = 0;
};

// Recipients (the Reply-To list, else the sender; with reply_all the other
// To and Cc entries except the account's own address), each address once
// and at most kMaxMessageRecipients in all, in the order the message gives
// them; "Re:" subject, threading ids and the quotation with its attribution
// line. Linear in the number of recipients.
ReplyDraft build_reply(const MessageView& source, const Account& account, bool reply_all);
Draft build_reply_draft(const MessageView& source, const Account& account, bool reply_all);

// The sentence telling the user how many recipients a reply left out; empty
// when none.
std::string recipients_left_out_notice(const ReplyDraft& reply);

// No recipients; "Fwd:" subject and the forwarded-message header block above
// the quoted body. The source's attachments are not carried.
Draft build_forward_draft(const MessageView& source, const Account& account);

// "Fwd: {subject}" unless the trimmed subject already starts with "fwd:" or
// "fw: " in any ASCII case.
std::string forward_subject(std::string_view subject);

// The text with every line prefixed by "> ": lines end at line feeds, one
// carriage return ending a line is dropped, a final line feed starts no
// further line, and empty text gives no lines.
std::string quote_plain_text(std::string_view text);

}  // namespace tovra
