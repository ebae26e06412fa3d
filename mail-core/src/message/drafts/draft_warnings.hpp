#pragma once
// The pre-send check: the mistakes people most often regret, as warnings.
// It never blocks anything itself; the front ends refuse to send on the
// recipient kinds and only ask or note the others.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "message/compose/draft.hpp"
#include "store/records.hpp"

namespace tovra {

enum class DraftWarningKind { no_recipient, bad_address, no_subject, missing_attachment, no_signature };

template <>
struct json::Spellings<DraftWarningKind> {
  static constexpr std::array<std::string_view, 5> names = {"no-recipient", "bad-address", "no-subject",
                                                             "missing-attachment", "no-signature"};
};

struct DraftWarning {
  DraftWarningKind kind = DraftWarningKind::no_recipient;
  std::string message;  // the sentence shown to the user

  bool operator==(const DraftWarning&) const = default;
};

// In this order: no recipient; one per bad address of To, Cc, Bcc; no
// subject; an attachment mentioned but none attached (only when
// attachment_reminder is on); a new message from an account without a
// signature.
std::vector<DraftWarning> draft_warnings(const Draft& draft, const Account& account, bool attachment_reminder);

// No recipient or a bad address: the message cannot be sent as it stands.
bool refuses_sending(const DraftWarning& warning);

// {"kind":…,"message":…} and the array of them.
json::Value serialize_draft_warning(const DraftWarning& warning);
json::Value serialize_draft_warnings(const std::vector<DraftWarning>& warnings);

// Whether the text uses one of the words that announce an attachment
// ("attached", "enclosed", "ci-joint", "anbei", …) as a whole word, ASCII
// case ignored.
bool mentions_attachment(std::string_view text);

}  // namespace tovra
