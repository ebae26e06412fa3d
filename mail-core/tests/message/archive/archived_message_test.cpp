/*
 * Opens a message out of a real one-message archive and checks what a viewer would get: the
 * envelope, the HTML and the number of images held back. The fixture writes the archive and
 * remembers the entry's name; the saved settings in an isolated config folder decide whether
 * remote images stay in.
 */
#include "message/archive/archived_message.hpp"

#include <gtest/gtest.h>

#include "message/archive/year_archive.hpp"
#include "store/account_store.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using testing::IsolatedHome;
using testing::TempDir;
namespace fs = std::filesystem;

// One image is fetched over https and one over http, so a count of 2 shows that both kinds are
// caught.
constexpr const char* kRemoteImageMessage =
    "From: Shop <news@shop.example>\r\n"
    "To: me@example.org\r\n"
    "Subject: Spring sale\r\n"
    "Date: Wed, 04 Jan 2023 12:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Hello</p><img src=\"https://tracker.example/pixel.png\"><img src=\"http://tracker.example/b.png\">\r\n";

class ArchivedMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ArchiveMessage m;
    m.envelope.subject = "Spring sale";
    m.envelope.date = 1672833600;
    m.raw = kRemoteImageMessage;
    std::vector<ArchiveMessage> messages = {m};
    auto index = write_year_archive(archive_, "Work", "me@example.org", "INBOX", 2023, messages);
    ASSERT_TRUE(index.ok()) << index.error();
    // The name is taken from the returned index, so the tests do not depend on how entries are
    // named.
    file_ = index->messages[0].file;
  }

  IsolatedHome home_;
  TempDir dir_;
  // Built from dir_, which must therefore stay declared above it.
  fs::path archive_ = dir_ / "a.zip";
  std::string file_;
};

TEST_F(ArchivedMessageTest, RemoteImagesAreBlockedAndCountedUnlessTheSettingAllowsThem) {
  // No settings have been saved yet, so this shows the default.
  auto blocked = open_archived_message(home_.config_dir(), archive_, file_);
  ASSERT_TRUE(blocked.ok()) << blocked.error();
  EXPECT_EQ(blocked->envelope.subject, "Spring sale");
  EXPECT_EQ(blocked->blocked_images, 2u);
  EXPECT_EQ(blocked->html.find("tracker.example"), std::string::npos) << blocked->html;

  Settings settings;
  settings.load_remote_images = true;
  ASSERT_TRUE(save_settings(home_.config_dir(), settings).ok());
  // The same entry is opened again: the new setting takes effect without rewriting the archive.
  auto loaded = open_archived_message(home_.config_dir(), archive_, file_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->blocked_images, 0u);
  EXPECT_NE(loaded->html.find("https://tracker.example/pixel.png"), std::string::npos) << loaded->html;
}

TEST_F(ArchivedMessageTest, AMissingEntryGivesTheReadersText) {
  auto missing = open_archived_message(home_.config_dir(), archive_, "messages/nothing.eml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "messages/nothing.eml is not in this archive");
}

}  // namespace
}  // namespace tovra
