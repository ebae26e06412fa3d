// Every command that opens or writes a path the user chose, given hostile
// paths through the dispatcher: a named pipe, devices, folders, a relative
// path, and each of the program's own files (directly, through a link, "..",
// a hard link). Each is refused with its sentence at once, the next command
// still answers, and no file of the program's own changes by a byte.

#include <gtest/gtest.h>

#include "mailbox_fixture.hpp"
#include "store/own_files_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"
#include "zip_layout.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;
using tovra::testing::OwnFile;

// Attachment index 0 is report.pdf and index 1 is mail-cache.db-journal; the folder test relies on
// that order. The second name is that of a file the program keeps in its config folder. The date
// puts the message in 2024, the year archive_year is given.
const std::string kMessage =
    "From: Ann <ann@example.test>\r\nTo: me@example.test\r\nSubject: Files\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nSee the files.\r\n"
    "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
    "filename=\"mail-cache.db-journal\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n";

// The constructor sets up a cached message, the hostile paths and a valid archive. The tests then
// build a table of targets, send each one through expect_refused, and compare own_->snapshot()
// from before and after.
class ChosenPathsTest : public MailboxTest {
 protected:
  ChosenPathsTest() {
    deliver("INBOX", kMessage);
    uid_ = uid_of(rows(account_, "INBOX"), "Files");
    // Fetched, cached and connected once, so the refusals below have nothing
    // left to store or log.
    Answer exported = call("export_pdf", in(account_, "INBOX", {{"uid", uid_}, {"path", (mine_ / "ok.pdf").string()}}));
    // A fatal gtest assertion cannot be used in a constructor, so a failed setup throws instead.
    if (!exported.ok) throw std::runtime_error(exported.value.dump());
    // Built only after the export above, so what that export stored or logged is already in place
    // when a test takes its first snapshot.
    own_.emplace(config_dir(), mine_);
    tovra::testing::make_fifo(pipe_);
    fs::create_directories(folder_);
    // One ordinary message, one entry carrying the name of a program file, and an index with no
    // messages listed. Exports can therefore fail on the destination alone, or on the name an
    // entry brings with it.
    tovra::testing::write_plain_zip(archive_, {{"messages/1.eml", kMessage},
                                               {"mail-cache.db-journal", kMessage},
                                               {"index.json", R"({"app":"tovra-email-archive","messages":[]})"}});
  }

  // The command's answer, given within seconds; then a cheap command must
  // answer too.
  Answer promptly(const std::string& name, const json::Value& payload) {
    // Declared outside the lambda, which fills it by reference while the watchdog counts the ten
    // seconds.
    Answer answer;
    const bool in_time =
        tovra::testing::finishes_within(std::chrono::seconds(10), [&] { answer = call(name, payload); }, {pipe_});
    EXPECT_TRUE(in_time) << name << " waited on " << payload.dump();
    // This must succeed even in the test that leaves log-settings.json naming a path the log
    // commands refuse.
    EXPECT_TRUE(call("log_file_path").ok) << "after " << name;
    return answer;
  }

  // Compares the whole answer, so a refusal with the right reason but other wording, or naming
  // another path, fails as well.
  void expect_refused(const std::string& name, const json::Value& payload, const std::string& sentence) {
    EXPECT_EQ(promptly(name, payload), error(sentence)) << name << " " << payload.dump();
  }

  // Each own file, through every way of naming it, with the reason a write there gets.
  std::vector<OwnFile> own_files() { return own_->hostile(mine_); }

  // A link named for a PDF to each own file that is there (a PDF export
  // makes the name end in .pdf; a link to nothing is only replaced), a pipe
  // and a device.
  std::vector<OwnFile> pdf_targets() {
    // The links and the pipe get fixed names in mine_, and create_symlink throws when its name is
    // taken, so call this at most once in a test.
    std::vector<OwnFile> out;
    int n = 0;
    for (const OwnFile& file : own_->files()) {
      if (!fs::exists(file.path)) continue;
      // The number grows only for files that exist, since the skip comes first: the links run
      // own-1.pdf, own-2.pdf and so on without gaps.
      const fs::path link = mine_ / ("own-" + std::to_string(++n) + ".pdf");
      fs::create_symlink(file.path, link);
      // The target's path is the link while the reason is that of the file behind it, so the
      // expected sentence names the path as the user chose it.
      out.push_back({file.label, link, file.reason});
    }
    // pipe_ has no .pdf ending, so a PDF export could not be pointed at it under its own name;
    // this second pipe can.
    const fs::path pipe = mine_ / "pipe.pdf";
    tovra::testing::make_fifo(pipe);
    out.push_back({"a pipe", pipe, "it is not a regular file"});
    fs::create_symlink("/dev/null", mine_ / "null.pdf");
    out.push_back({"a device", mine_ / "null.pdf", "it is not a regular file"});
    return out;
  }

  // Files the user means to write: the own files, a pipe and a device.
  std::vector<OwnFile> file_targets() {
    // No plain folder is added here, because export_archived accepts a folder as its destination
    // and saves into it.
    std::vector<OwnFile> out = own_files();
    out.push_back({"a pipe", pipe_, "it is not a regular file"});
    out.push_back({"a device", "/dev/null", "it is not a regular file"});
    return out;
  }

  // A draft complete but for its attachment, so the attachment's path is what send_message has to
  // refuse.
  json::Value draft_attaching(const std::string& path) const {
    json::Value attachment = {{"path", path}};
    return {{"account_id", account_.id},
            {"to", json::Value::array({{{"name", ""}, {"address", "bob@example.test"}}})},
            {"attachments", json::Value::array({attachment})}};
  }

  // The shared wording for refused writes. Commands that set the log or save into something that
  // is no folder use other sentences.
  static std::string cannot_write(const fs::path& path, const std::string& reason) {
    return "could not write " + path.string() + ": " + reason;
  }

  std::uint32_t uid_ = 0;
  // Members are initialised in the order they are declared: out_ has to come before mine_, and
  // mine_ before the three paths built from it.
  tovra::testing::TempDir out_;
  const fs::path mine_ = out_.path();
  const fs::path pipe_ = mine_ / "pipe";
  const fs::path folder_ = mine_ / "folder";
  const fs::path archive_ = mine_ / "year.zip";
  // Optional because it can be built only in the constructor's body, after the export. Declared
  // last, it is also destroyed first, while the folder and paths above still exist.
  std::optional<tovra::testing::OwnFilesFixture> own_;
};

TEST_F(ChosenPathsTest, FilesToWriteAreNeverTheProgramsOwn) {
  const auto before = own_->snapshot();
  for (const OwnFile& target : file_targets()) {
    const std::string p = target.path.string();
    const std::string refusal = cannot_write(target.path, target.reason);
    // The archive and the entry are both good, so only the destination can be the cause of the
    // refusal.
    expect_refused("export_archived", {{"path", archive_.string()}, {"file", "messages/1.eml"}, {"dest", p}}, refusal);
    expect_refused("export_settings", {{"path", p}}, refusal);
    // The delivered message is from 2024, so there is something to archive, and deleteAfter asks
    // for its removal once that is done. The refused path has to stop the command with its
    // sentence all the same.
    expect_refused("archive_year", in(account_, "INBOX", {{"year", 2024}, {"path", p}, {"deleteAfter", true}}),
                   refusal);
    // The book may be moved onto itself; nothing else of the program's.
    if (target.label != "address book") expect_refused("move_contacts", {{"path", p}}, refusal);
    // The log's own file is a proper answer to where the log should be, so targets with that label
    // are left out.
    if (target.label != "log") {
      expect_refused("set_log_file_path", {{"path", p}}, p + " cannot be the log: " + target.reason);
    }
  }
  // Tried apart from the table, since a folder is wrong for the log but not for each command
  // above.
  expect_refused("set_log_file_path", {{"path", folder_.string()}}, folder_.string() + " cannot be the log: it is a folder");
  for (const OwnFile& target : pdf_targets()) {
    const std::string refusal = cannot_write(target.path, target.reason);
    expect_refused("export_pdf", in(account_, "INBOX", {{"uid", uid_}, {"path", target.path.string()}}), refusal);
    expect_refused("export_archived_pdf",
                   {{"archivePath", archive_.string()}, {"file", "messages/1.eml"}, {"path", target.path.string()}},
                   refusal);
  }
  EXPECT_EQ(own_->snapshot(), before);
  // A write that replaced the path with a new file would leave the pipe gone, which the snapshot
  // of the program's files need not show.
  EXPECT_TRUE(fs::is_fifo(pipe_));
  // The settings still place the address book under mine_; a move to /dev/null that took effect
  // would fail here.
  EXPECT_TRUE(load_settings(config_dir()).contacts_path.starts_with(mine_.string()));
}

// A folder the user chose gets names from the message or the archive: none
// of them becomes one of the program's files, and the outbox takes nothing.
TEST_F(ChosenPathsTest, FoldersToSaveIntoGiveNoOwnFileAway) {
  // Here the user's choice is only a folder, and the file name comes from the attachment or the
  // archive entry. The refusal has to judge the two joined together.
  const auto before = own_->snapshot();
  const fs::path config = config_dir();
  const fs::path outbox = config / "outbox";
  const auto save = [&](int index, const fs::path& folder) {
    return promptly("save_attachment", in(account_, "INBOX", {{"uid", uid_}, {"index", index}, {"destDir", folder.string()}}));
  };
  // Only the last part of the entry's name is used: messages/1.eml exported into the outbox is
  // refused as outbox/1.eml, with no messages folder in between.
  const auto export_into = [&](const std::string& entry, const fs::path& folder) {
    return promptly("export_archived", {{"path", archive_.string()}, {"file", entry}, {"dest", folder.string()}});
  };
  const std::string journal = cannot_write(config / "mail-cache.db-journal", "it is part of Tovra Email's mail cache");
  EXPECT_EQ(save(1, config), error(journal));
  EXPECT_EQ(export_into("mail-cache.db-journal", config), error(journal));
  // report.pdf is no name of the program's; here the place alone is the reason, unlike the journal
  // above, which is refused for its name in the config folder.
  EXPECT_EQ(save(0, outbox), error(cannot_write(outbox / "report.pdf", "it is in Tovra Email's outbox")));
  EXPECT_EQ(export_into("messages/1.eml", outbox), error(cannot_write(outbox / "1.eml", "it is in Tovra Email's outbox")));
  // With no folder to join a name to, the sentence names the chosen path itself and says "into".
  for (const fs::path& not_folder : {pipe_, fs::path("/dev/null")}) {
    const std::string refusal = "could not write into " + not_folder.string() + ": it is not a folder";
    EXPECT_EQ(save(0, not_folder), error(refusal));
  }
  EXPECT_EQ(own_->snapshot(), before);
  // A plain folder still takes the file.
  EXPECT_EQ(save(0, folder_), ok((folder_ / "report.pdf").string()));
}

// Files to read: never waited on, and only regular files are read.
TEST_F(ChosenPathsTest, FilesToReadAreRegularFilesOnly) {
  const auto before = own_->snapshot();
  const fs::path link = mine_ / "accounts-link.zip";
  // The link leads to a regular file, so it passes the check on the kind of file and fails only
  // later, when its content turns out to be no zip.
  fs::create_symlink(config_dir() / "accounts.json", link);
  struct Case {
    fs::path path;
    std::string reason;
  };
  // Each would go wrong differently if simply opened and read: a pipe without a writer blocks,
  // /dev/zero never ends, /dev/null looks like an empty file, and a folder has no bytes to read.
  const std::vector<Case> cases = {
      {pipe_, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {"/dev/null", "it is not a regular file"},
      {folder_, "it is a folder"},
  };
  for (const Case& c : cases) {
    const std::string p = c.path.string();
    // Archive commands say "could not open", while importing settings and attaching a file say
    // "could not read"; the reason after the colon is the same.
    const std::string archive = "could not open " + p + ": " + c.reason;
    expect_refused("open_archive", {{"path", p}}, archive);
    expect_refused("read_archived", {{"path", p}, {"file", "messages/1.eml"}}, archive);
    // The destination is a new, writable path, so the archive is the only fault; the checks at the
    // end make sure no empty output was left there.
    expect_refused("export_archived", {{"path", p}, {"file", "messages/1.eml"}, {"dest", (mine_ / "x.eml").string()}},
                   archive);
    expect_refused("export_archived_pdf",
                   {{"archivePath", p}, {"file", "messages/1.eml"}, {"path", (mine_ / "x.pdf").string()}}, archive);
    expect_refused("restore_archived", in(account_, "INBOX", {{"path", p}, {"file", "messages/1.eml"}}), archive);
    expect_refused("import_settings", {{"path", p}}, "could not read " + p + ": " + c.reason);
    expect_refused("send_message", {{"draft", draft_attaching(p)}}, "could not read " + p + ": " + c.reason);
  }
  // The program's own files read as what they are to the reader: no archive.
  expect_refused("open_archive", {{"path", link.string()}}, link.string() + " is not a readable archive: Not a zip archive");
  EXPECT_EQ(own_->snapshot(), before);
  EXPECT_FALSE(fs::exists(mine_ / "x.eml"));
  EXPECT_FALSE(fs::exists(mine_ / "x.pdf"));
}

// The log where log-settings.json puts it, written there by hand.
TEST_F(ChosenPathsTest, ALogSetByHandIsNeverAPipeADeviceOrAnotherOwnFile) {
  const fs::path settings = config_dir() / "log-settings.json";
  // The loop below overwrites this file, so its text is kept to be put back before the snapshots
  // are compared.
  const std::string kept = tovra::testing::read_file(settings);
  const auto before = own_->snapshot();
  const fs::path accounts = config_dir() / "accounts.json";
  // One log path with the sentence expected from each of read_log, clear_log and open_log.
  struct Case {
    fs::path log;
    std::string read, clear, open;
  };
  // For a path of the wrong kind each command has its own wording: for the pipe, read_log says
  // "could not read", clear_log "could not write" and open_log "cannot be the log".
  const auto plain = [](const fs::path& p, const std::string& reason) {
    return Case{p, "could not read " + p.string() + ": " + reason, cannot_write(p, reason),
                p.string() + " cannot be the log: " + reason};
  };
  // For another of the program's files, all three commands give the same sentence, since the path
  // is refused as a log whatever is to be done with it.
  const auto not_log = [](const fs::path& p, const std::string& reason) {
    const std::string sentence = p.string() + " cannot be the log: " + reason;
    return Case{p, sentence, sentence, sentence};
  };
  const std::string relative = "choose a full path for the log, not \"logs/mail.log\"";
  const std::vector<Case> cases = {
      plain(pipe_, "it is not a regular file"),
      plain("/dev/zero", "it is not a regular file"),
      plain(folder_, "it is a folder"),
      not_log(accounts, "it is Tovra Email's accounts file"),
      not_log(config_dir() / "mail-cache.db", "it is part of Tovra Email's mail cache"),
      {"logs/mail.log", relative, relative, relative},
  };
  for (const Case& c : cases) {
    // Only the file changes between rounds, so the commands give the right sentence only if they
    // follow its current text. Dumping the path as JSON quotes and escapes it.
    tovra::testing::write_file(settings, "{\"log_path\": " + json::Value(c.log.string()).dump() + "}");
    expect_refused("read_log", json::Value::object(), c.read);
    expect_refused("clear_log", json::Value::object(), c.clear);
    expect_refused("open_log", json::Value::object(), c.open);
  }
  // A refused open_log must not have handed any path to the desktop shell.
  EXPECT_TRUE(shell_.opened_paths().empty());
  // Undoes the test's own edits, so that a difference in the snapshot can come only from the
  // commands.
  tovra::testing::write_file(settings, kept);
  EXPECT_EQ(own_->snapshot(), before);
}

TEST_F(ChosenPathsTest, RelativePathsAreRefusedBeforeAnythingIsOpened) {
  const auto before = own_->snapshot();
  const std::string rel = "relative/x";
  // For example: choose a full path for the PDF, not "relative/x". The path is quoted as given, so
  // export_pdf has to refuse it before adding a .pdf ending.
  const auto refusal = [&](const std::string& what) { return "choose a full path for " + what + ", not \"" + rel + "\""; };
  const std::string archive = archive_.string();
  const std::string eml = "messages/1.eml";
  const std::string fine = (mine_ / "fine").string();
  // Each row has one relative path, and any other path in it is full. Commands taking two paths,
  // export_archived and export_archived_pdf, appear once for each, and the last column says which
  // one the sentence must name.
  const struct {
    std::string name;
    json::Value payload;
    std::string what;
  } cases[] = {
      {"open_archive", {{"path", rel}}, "the archive"},
      {"read_archived", {{"path", rel}, {"file", eml}}, "the archive"},
      {"export_archived", {{"path", rel}, {"file", eml}, {"dest", fine}}, "the archive"},
      {"export_archived", {{"path", archive}, {"file", eml}, {"dest", rel}}, "the message file"},
      {"export_archived_pdf", {{"archivePath", rel}, {"file", eml}, {"path", fine}}, "the archive"},
      {"export_archived_pdf", {{"archivePath", archive}, {"file", eml}, {"path", rel}}, "the PDF"},
      {"archive_year", in(account_, "INBOX", {{"year", 2024}, {"path", rel}, {"deleteAfter", true}}), "the archive"},
      {"restore_archived", in(account_, "INBOX", {{"path", rel}, {"file", eml}}), "the archive"},
      {"save_attachment", in(account_, "INBOX", {{"uid", uid_}, {"index", 0}, {"destDir", rel}}), "the folder"},
      {"export_pdf", in(account_, "INBOX", {{"uid", uid_}, {"path", rel}}), "the PDF"},
      {"export_settings", {{"path", rel}}, "the settings file"},
      {"import_settings", {{"path", rel}}, "the settings file"},
      {"move_contacts", {{"path", rel}}, "the address book"},
      {"set_log_file_path", {{"path", rel}}, "the log"},
      {"send_message", {{"draft", draft_attaching(rel)}}, "the attachment"},
  };
  for (const auto& c : cases) expect_refused(c.name, c.payload, refusal(c.what));
  // A relative path would be resolved against the working directory, so a folder of this name
  // there would mean that one had been used.
  EXPECT_FALSE(fs::exists("relative"));
  // The full destination in the rows with a relative archive must stay unmade too, since the
  // refusal comes before any output.
  EXPECT_FALSE(fs::exists(mine_ / "fine"));
  EXPECT_EQ(own_->snapshot(), before);
}

}  // namespace
}  // namespace tovra::desktop::test
