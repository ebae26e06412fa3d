// How a server's refusal to open a folder is said: a folder it says it cannot
// open is not found, and its words name the folder as people read it, not in
// the form it has on the wire.

#include <gtest/gtest.h>

#include "engine/sync/folder_window.hpp"

namespace tovra {
namespace {

TEST(FolderRefusals, MissingFolderWords) {
  const std::pair<const char*, bool> cases[] = {
      {"SELECT Could not open Entw&APw-rfe/&AMQ-rger: Not a directory", true},  // GNU Mailutils imap4d
      {"Mailbox doesn't exist: Nope", true},                                    // Dovecot
      {"[NONEXISTENT] Unknown Mailbox: Nope", true},
      {"[TRYCREATE] Mailbox does not exist", true},
      {"SELECT Permission denied", false},
      {"[SERVERBUG] Internal error occurred", false},
  };
  for (const auto& [words, missing] : cases) EXPECT_EQ(names_a_missing_folder(words), missing) << words;
}

TEST(FolderRefusals, TheFolderIsNamedAsPeopleReadIt) {
  const struct {
    const char* folder;
    const char* words;
    const char* said;
  } cases[] = {
      {"Entw&APw-rfe/&AMQ-rger", "Permission denied for Entw&APw-rfe/&AMQ-rger, Entw&APw-rfe/&AMQ-rger",
       "could not open Entw\u00FCrfe/\u00C4rger: Permission denied for Entw\u00FCrfe/\u00C4rger, "
       "Entw\u00FCrfe/\u00C4rger"},
      {"Old Mail", "Permission denied for Old Mail", "could not open Old Mail: Permission denied for Old Mail"},
      // A name that is no modified UTF-7 is shown as it came.
      {"Caf\u00E9", "Permission denied", "could not open Caf\u00E9: Permission denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_failure("could not open", c.folder, c.words), c.said) << c.folder;
  EXPECT_EQ(folder_not_found("could not open", "Entw&APw-rfe/&AMQ-rger"),
            "could not open Entw\u00FCrfe/\u00C4rger: not found on the server");
}

}  // namespace
}  // namespace tovra
