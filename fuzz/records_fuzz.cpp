// links: store oauth graph calendar
// The strict record readers on arbitrary text: accounts.json, the address
// book, outbox entries, calendar events, token replies and Graph replies.
// None may crash or take more than linear time; a record that was read is
// written and read back to the same text, so a writer never produces what
// its reader refuses. The first byte picks the reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/event_json.hpp"
#include "calendar/graph_events.hpp"
#include "common/json.hpp"
#include "graph/send.hpp"
#include "oauth/token_json.hpp"
#include "store/contacts_json.hpp"
#include "store/outbox_json.hpp"
#include "store/records_json.hpp"

namespace {

using tovra::json::compact;

// read -> write -> read -> write must give the first writing again.
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) return;
  const std::string written = write(first.value());
  auto second = read(written);
  if (!second) __builtin_trap();
  if (write(second.value()) != written) __builtin_trap();
}

void graph_reply(std::string_view text) {
  (void)tovra::explain_graph_error(400, text);
  auto parsed = tovra::json::parse_strict(text);
  if (!parsed || !parsed->is_object()) return;
  auto items = parsed->find("value");
  if (items == parsed->end() || !items->is_array()) return;
  tovra::Account account;
  account.id = "a";
  account.email = "me@example.test";
  for (const auto& item : *items) {
    if (auto event = tovra::event_from_graph(item, account)) (void)tovra::serialize_event(*event);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 7) {
    case 0:
      round_trip(text, tovra::deserialize_config_file,
                 [](const tovra::ConfigFile& c) { return compact(tovra::serialize_config_file(c)); });
      break;
    case 1:
      round_trip(text, tovra::deserialize_book,
                 [](const std::vector<tovra::Contact>& c) { return compact(tovra::serialize_book(c)); });
      break;
    case 2:
      round_trip(text, tovra::deserialize_entry,
                 [](const tovra::Entry& e) { return compact(tovra::serialize_entry(e)); });
      break;
    case 3:
      round_trip(text, tovra::deserialize_queued,
                 [](const tovra::Queued& q) { return compact(tovra::serialize_queued(q)); });
      break;
    case 4:
      round_trip(text, tovra::deserialize_event, [](const tovra::Event& e) { return tovra::serialize_event(e); });
      break;
    case 5: {
      auto token = tovra::read_token_response(text);
      (void)tovra::read_token_error(text);
      if (token) (void)tovra::id_token_email(token->id_token);
      break;
    }
    default:
      graph_reply(text);
      break;
  }
  return 0;
}
