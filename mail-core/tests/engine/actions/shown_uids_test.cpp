// UIDs reach an action only with the mailbox that showed them: raw UIDs do
// not compile as an action's argument, and a part of a shown set keeps its
// mailbox and never gains a UID that was not shown.

#include <gtest/gtest.h>

#include <type_traits>

#include "engine/actions/mark.hpp"
#include "engine/sync/delete.hpp"
#include "engine/sync/load_message_body.hpp"
#include "engine/sync/move.hpp"

namespace tovra {
namespace {

using Uids = std::vector<std::uint32_t>;

static_assert(!std::is_convertible_v<Uids, ShownUids> && !std::is_constructible_v<ShownUids, Uids>);
static_assert(!std::is_invocable_v<decltype(&delete_on_server), AppState&, const Account&, const Uids&>);
static_assert(!std::is_invocable_v<decltype(&move_on_server), AppState&, const Account&, const Uids&, const std::string&>);
static_assert(!std::is_invocable_v<decltype(&mark_seen), AppState&, const Account&, const Uids&, bool>);
static_assert(!std::is_invocable_v<decltype(&present_uids), AppState&, const Account&, const Uids&>);
static_assert(!std::is_invocable_v<decltype(&load_raw_message), AppState&, const Account&, std::uint32_t, KeepFetched,
                                   std::optional<std::string>*>);

TEST(ShownUids, APartKeepsItsMailboxAndOnlyUidsThatWereShown) {
  const ShownUids shown{.mailbox = {.account_id = "a", .folder = "Lab", .uid_validity = 7, .account_version = 3},
                        .uids = {4, 9, 12}};
  const ShownUids part = shown.only({12, 5, 4});
  EXPECT_EQ(part.uids, (Uids{12, 4}));
  EXPECT_EQ(part.mailbox.folder, "Lab");
  EXPECT_EQ(part.mailbox.uid_validity, 7u);
  EXPECT_EQ(part.mailbox.account_version, 3);
  EXPECT_TRUE(shown.only({}).uids.empty());
}

}  // namespace
}  // namespace tovra
