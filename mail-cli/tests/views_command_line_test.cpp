// The built tovramail as a child process for the commands that show what the
// desktop program keeps: calendar (stored, and refreshed from Radicale and a
// feed), doctor and contacts, in text and JSON, with their exit codes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <string>
#include <vector>

#include "calendar/event_json.hpp"
#include "calendar/utc_time.hpp"
#include "commands/calendar_window.hpp"
#include "engine/cache/events.hpp"
#include "peers/https_server.hpp"
#include "peers/process.hpp"
#include "peers/radicale.hpp"
#include "run_program.hpp"
#include "store/account_store.hpp"
#include "store/contacts.hpp"
#include "store/outbox.hpp"
#include "support/temp_dir.hpp"
#include "views_fixture.hpp"

namespace tovra::cli::views_testing {
namespace {

// ---- doctor ----

TEST_F(ViewCommands, DoctorOnAHealthyConfiguration) {
  // Three accounts cover the sign-in verdicts: a provider that no longer takes passwords, one that
  // still does, and one on OAuth. They also feed the totals, so a change to one account here
  // changes the expected counts in both the text and the JSON report.
  Account gmail = named("Gmail", "me@gmail.com");
  gmail.provider = Provider::gmail;
  // A paused account still counts in doctor: the report below lists Gmail by name, in the sign-in
  // lines and in the total of 3.
  gmail.paused = true;
  gmail.signature = Signature{"<p>Me</p>", "", true, true, true};
  save(gmail);
  Account icloud = named("iCloud", "me@icloud.com");
  icloud.provider = Provider::icloud;
  icloud.calendar = {CalendarKind::caldav, "https://caldav.icloud.com/"};
  icloud.signature = Signature{"", "   ", true, true, true};  // blank: not set
  save(icloud);
  // The name has 29 characters, while the sign-in lines pad names to 22. The long name is expected
  // whole, pushing the provider to the right with one blank between, not cut with an ellipsis as
  // the contacts and calendar columns are.
  Account office = named("A name longer than twenty-two", "me@work.test");
  office.provider = Provider::office365;
  office.auth_kind = AuthKind::oauth;
  office.calendar = {CalendarKind::graph, ""};
  // The outbox entry queued below needs the id of the stored account, so the value save() returns
  // is kept for this account alone.
  const Account saved_office = save(office, OAuthSecrets{"refresh", "access", 0, "client", "common"});

  Settings settings = load_settings(config_dir());
  // Below the smallest interval the report gives: this 1 comes back as 5 in send_every_mins, while
  // the 12 set for receiving comes back unchanged.
  settings.send_interval_mins = 1;
  settings.receive_interval_mins = 12;
  settings.calendar_sync = CalendarSync::full;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  // The address book is written straight into the configuration folder, where doctor looks as long
  // as the settings name no other place.
  ASSERT_TRUE(write_contacts_file(config_dir(), config_dir() / "contacts.json",
                                  {Contact{.id = "con_1", .email = "a@x.test"}, Contact{.id = "con_2", .email = "b@x.test"}})
                  .ok());
  ASSERT_TRUE(queue_message(config_dir(), saved_office.id, saved_office.name, "Hi", {"a@x.test"}, "raw", false).ok());

  const std::string c = config_dir().string();
  // The sealing key lives under the data folder, not beside the files it seals, so its path cannot
  // be built from the configuration folder.
  const std::string key = (home_.data_dir() / "com.marrowtek.tovramail" / "sealing.key").string();
  // The counts follow from the setup: one signature, since only Gmail's holds more than blanks;
  // two calendars, iCloud's CalDAV and the office account's Graph; one queued message. The
  // password warning stands on Gmail's line alone, and doctor still exits with 0.
  expect_run(run({"doctor"}), 0,
             "Config:    " + c + "/accounts.json  (encrypted)\n"
             "Key:       " + key + "\n"
             "Cache:     " + c + "/mail-cache.db\n"
             "Log:       " + c + "/tovra-email.log\n"
             "Accounts:  3\n"
             "           Gmail, iCloud, A name longer than twenty-two\n"
             "Contacts:  2  (" + c + "/contacts.json)\n"
             "Signatures: 1\n"
             "Outbox:    1\n"
             "  Gmail                  gmail · password   << cannot work: this provider has retired password sign-in\n"
             "  iCloud                 icloud · password\n"
             "  A name longer than twenty-two office365 · oauth\n"
             "Sign-in:   Google no client id in this build, Microsoft no client id in this build\n"
             "Calendars:  2  (cross-account busy: full)\n");

  const Json report = run_json({"doctor"});
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["encrypted"], true);
  EXPECT_EQ(report["config_dir"], c);
  EXPECT_EQ(report["accounts_file"], c + "/accounts.json");
  EXPECT_EQ(report["sealing_key_file"], key);
  EXPECT_EQ(report["sealing_key_state"], "present");
  EXPECT_EQ(report["accounts"], 3);
  EXPECT_EQ(report["names"], Json({"Gmail", "iCloud", "A name longer than twenty-two"}));
  // A braced list of pairs that begin with strings becomes a JSON object, so the order of the
  // pairs does not matter, but the entry must hold exactly these four keys. A fifth key in the
  // report would fail here.
  EXPECT_EQ(report["sign_in"][0], Json({{"auth", "password"}, {"name", "Gmail"}, {"provider", "gmail"}, {"usable", false}}));
  EXPECT_EQ(report["sign_in"][1]["usable"], true);
  EXPECT_EQ(report["sign_in"][2]["auth"], "oauth");
  EXPECT_EQ(report["sign_in"][2]["usable"], true);
  EXPECT_EQ(report["oauth_built_in"], Json({{"google", false}, {"microsoft", false}}));
  // The reported value is the raised one, 5, not the 1 that was saved.
  EXPECT_EQ(report["send_every_mins"], 5);
  EXPECT_EQ(report["receive_every_mins"], 12);
  EXPECT_EQ(report["contacts"], 2);
  EXPECT_EQ(report["outbox"], 1);
  EXPECT_EQ(report["signatures_set"], 1);
  EXPECT_EQ(report["calendars"], 2);
  EXPECT_EQ(report["calendar_sync"], "full");
  EXPECT_EQ(report["log_file"], c + "/tovra-email.log");
  EXPECT_EQ(report["cache_file"], c + "/mail-cache.db");
  EXPECT_EQ(report["contacts_file"], c + "/contacts.json");
}

TEST_F(ViewCommands, DoctorOnABrokenConfigurationStillReports) {
  // This test saves no account, so it makes sure of the folder itself; create_directories accepts
  // one that already exists.
  std::filesystem::create_directories(config_dir());
  tovra::testing::write_file(config_dir() / "accounts.json", "{ this is not an accounts file");
  const ProgramRun result = run({"doctor"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The searched text runs across the line break on purpose: with no accounts, the indented line
  // of names that a filled report has between these two must be absent.
  EXPECT_NE(result.out.find("Accounts:  0\nContacts:  0  ("), std::string::npos) << result.out;
  // Here too the line break matters: Sign-in directly after Outbox shows that no account lines
  // were printed.
  EXPECT_NE(result.out.find("Signatures: 0\nOutbox:    0\nSign-in:   Google"), std::string::npos) << result.out;
  // No settings were saved in this test, so "limited" is the value that applies by default.
  EXPECT_NE(result.out.find("Calendars:  0  (cross-account busy: limited)\n"), std::string::npos) << result.out;
  // The key was never made: nothing has been sealed yet.
  EXPECT_NE(result.out.find("sealing.key  (not created yet: nothing is sealed so far)\n"), std::string::npos)
      << result.out;
  // Reading never replaces what it could not read.
  EXPECT_EQ(tovra::testing::read_file(config_dir() / "accounts.json"), "{ this is not an accounts file");

  const Json report = run_json({"doctor"});
  EXPECT_EQ(report["accounts"], 0);
  // An empty list must be an empty array, which does not compare equal to null in this JSON
  // library.
  EXPECT_EQ(report["names"], Json::array());
  EXPECT_EQ(report["sign_in"], Json::array());
  EXPECT_EQ(report["sealing_key_state"], "not_created");
}

// The counterpart of "not created yet": saving an account seals a file and so makes the key, and
// removing the key afterwards leaves a sealed file nobody can open. Doctor has to tell the two
// states apart, and reports this one with exit code 0 as well.
TEST_F(ViewCommands, DoctorSaysWhenTheKeyOfSealedFilesIsGone) {
  save(named("Work", "me@work.test"));
  // This remove() returns false without an error when the file is not there, so a wrong path would
  // only show in the expectations below.
  std::filesystem::remove(home_.data_dir() / "com.marrowtek.tovramail" / "sealing.key");
  const ProgramRun result = run({"doctor"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("sealing.key  (missing: the sealed files cannot be opened without it)\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(run_json({"doctor"})["sealing_key_state"], "missing");
}

TEST_F(ViewCommands, DoctorNamesTheAddressBookInAChosenFolder) {
  const std::filesystem::path book_dir = home_.root() / "shared-book";
  std::filesystem::create_directories(book_dir);
  Settings settings;
  // The blanks around the path are deliberate: the expected file is the trimmed folder with
  // contacts.json added to it.
  settings.contacts_path = "  " + book_dir.string() + " ";
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  const Json report = run_json({"doctor"});
  EXPECT_EQ(report["contacts_file"], (book_dir / "contacts.json").string());
  // The chosen folder holds no address book yet, which counts as zero contacts and not as an
  // error.
  EXPECT_EQ(report["contacts"], 0);
}

// ---- contacts ----

class ContactCommands : public ViewCommands {
 protected:
  // Åsa is written last and has the lowest message count, so neither the stored order nor the
  // count can put her first; only the favourite mark does. Carol has the overlong name, no company
  // and a blank entry among her other addresses. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_TRUE(write_contacts_file(
                    config_dir(), config_dir() / "contacts.json",
                    {Contact{.id = "con_b", .name = "Bob", .email = "bob@example.test", .company = "Acme",
                             .message_count = 100},
                     Contact{.id = "con_c",
                             .name = "Carol With A Rather Long Name Indeed",
                             .email = "carol@home.test",
                             .other_emails = {"  ", "Carol@Work.test"},
                             .message_count = 3},
                     Contact{.id = "con_a", .name = "Åsa", .email = "asa@example.test",
                             .company = "Lindqvist Tools", .favorite = true, .message_count = 1}})
                    .ok());
  }
};

// Names fill 28 characters and addresses 34, each followed by a blank. Carol's name is cut to 27
// characters plus the ellipsis. Widths count characters, not bytes: Å takes two bytes in UTF-8,
// yet Åsa's row lines up with Bob's. A missing company leaves the padding at the end of the row.
TEST_F(ContactCommands, ListsFavouritesFirstInColumns) {
  expect_run(run({"contacts"}), 0,
             "★ Åsa                          asa@example.test                   Lindqvist Tools\n"
             "  Bob                          bob@example.test                   Acme\n"
             "  Carol With A Rather Long Na… carol@home.test                    \n");
  const Json all = run_json({"contacts"});
  EXPECT_EQ(all["count"], 3);
  EXPECT_EQ(all["file"], (config_dir() / "contacts.json").string());
  EXPECT_EQ(all["contacts"][0]["name"], "Åsa");
  EXPECT_EQ(all["contacts"][0]["favorite"], true);
  // JSON gives the stored addresses as they are, with the blank entry and the capital letters
  // kept.
  EXPECT_EQ(all["contacts"][2]["other_emails"], Json({"  ", "Carol@Work.test"}));
  // The number of fields in a contact is fixed here, so adding or dropping one in the JSON output
  // means changing this count.
  EXPECT_EQ(all["contacts"][0].size(), 12u);
}

// One command line with its exit code and exact output. The error output is not a field because
// the loop derives it from the exit code; the name only labels failures.
struct QueryCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string out;
};

TEST_F(ContactCommands, SearchesNameCompanyAndEveryAddress) {
  const std::string asa = "★ Åsa                          asa@example.test                   Lindqvist Tools\n";
  const std::string bob = "  Bob                          bob@example.test                   Acme\n";
  // The limit applies after matching and sorting: "example" matches Åsa and Bob, and a limit of 1
  // leaves Åsa, the favourite. A limit of 0 leaves nobody and ends like a search without a match.
  // A query of blanks matches everyone, so a limit of 2 gives Åsa and Bob. "work.test" finds Carol
  // by her second address, though her row shows the first.
  const QueryCase cases[] = {
      {"company-any-case", {"contacts", "LINDQVIST"}, 0, asa},
      {"blanks-around", {"contacts", "  lindqvist  "}, 0, asa},
      {"other-address", {"contacts", "work.test"}, 0,
       "  Carol With A Rather Long Na… carol@home.test                    \n"},
      {"only-ascii-letters-fold", {"contacts", "åsa"}, 5, "Nobody matches that.\n"},
      {"limit", {"contacts", "--limit", "1", "example"}, 0, asa},
      {"limit-zero", {"contacts", "--limit", "0", "bob"}, 5, "Nobody matches that.\n"},
      {"only-blanks-keeps-all", {"contacts", "-n", "2", "   "}, 0, asa + bob},
  };
  for (const auto& c : cases) {
    const ProgramRun result = run(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << result.err;
    EXPECT_EQ(result.out, c.out) << c.name;
    // Nothing found is an error with an empty sentence: the entry prints
    // just its line break.
    EXPECT_EQ(result.err, c.exit_code == 5 ? "\n" : "") << c.name;
  }
  // In JSON the same search gives a zero count and an empty array in place of the sentence.
  const Json none = run_json({"contacts", "--limit", "0", "bob"});
  EXPECT_EQ(none["count"], 0);
  EXPECT_EQ(none["contacts"], Json::array());
}

TEST_F(ViewCommands, AnEmptyAddressBookSaysSo) {
  expect_run(run({"contacts"}), 5, "The address book is empty. It fills up as you send and receive mail.\n", "\n");
  // The sentence depends on whether a query was given, not on what is left of it after trimming:
  // two blanks already turn "empty" into "nobody matches".
  expect_run(run({"contacts", "  "}), 5, "Nobody matches that.\n", "\n");
  const Json empty = run_json({"contacts"});
  EXPECT_EQ(empty["count"], 0);
  // An empty book is still an "ok" answer in JSON, although the text form of the command exits
  // with 5.
  EXPECT_EQ(empty["ok"], true);
}

// ---- calendar ----

TEST_F(ViewCommands, CalendarWithNothingStored) {
  expect_run(run({"calendar"}), 0, "Nothing scheduled.\n");
  const Json json = run_json({"calendar", "--days", "-3"});
  EXPECT_EQ(json["count"], 0);
  EXPECT_EQ(json["events"], Json::array());
  EXPECT_EQ(json["problems"], Json::array());
  // --days -3 reads as 0: today only; TZ=UTC makes the bounds UTC midnights.
  const std::int64_t today = tomorrow_midnight() - kDay;
  const auto t = static_cast<std::time_t>(today);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  // strftime returns the number of characters written, which serves as the string's length. The
  // 00:00 is literal text in the format, since the window starts at midnight.
  EXPECT_EQ(json["from"], std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d 00:00", &tm)));
  // The largest counts give the calendar's last day, not an overflow.
  const Json far = run_json({"calendar", "--days", "9223372036854775807", "--back", "9223372036854775807"});
  // The argument is the largest signed 64-bit number, so turning that many days into seconds would
  // overflow; the end of the window has to be capped before that.
  EXPECT_EQ(far["to"], "9999-12-30 00:00");
  EXPECT_EQ(far["count"], 0);
}

TEST_F(ViewCommands, CalendarListsStoredEventsByDay) {
  const std::int64_t tomorrow = tomorrow_midnight();
  // Builds a one-hour event. All of them share the id acct_1, because they are stored for that one
  // account below, while the account name is free and is what the listing prints.
  auto event = [](std::string uid, std::string account, std::string title, std::int64_t start) {
    Event e;
    e.uid = std::move(uid);
    e.account_id = "acct_1";
    e.account_name = std::move(account);
    e.title = std::move(title);
    e.starts_at = start;
    e.ends_at = start + kHour;
    return e;
  };
  Event all_day = event("d", "Home", "Holiday", tomorrow);
  all_day.all_day = true;
  all_day.ends_at = tomorrow + kDay;
  // The account column is 12 characters wide, so this name appears as its first 11 characters and
  // an ellipsis. The join link gets a line of its own under the title.
  Event call = event("c", "Work Calendar Long", "Call", tomorrow + 9 * kHour);
  call.join_url = "https://meet.example.test/abc";
  Event next_day = event("n", "Work", "Review", tomorrow + kDay + 14 * kHour + 30 * 60);
  Event busy = event("b", "Work", "Busy copy", tomorrow + 10 * kHour);
  // A mirrored event is a busy copy of another one; the listing leaves it out, even though its
  // time lies inside the window.
  busy.mirrored = true;
  // Thirty days past tomorrow is beyond the default window, but inside the one that --days 40 asks
  // for.
  Event outside = event("o", "Work", "Far away", tomorrow + 30 * kDay);
  {
    // The block closes this cache handle before the child process opens the same file.
    auto cache = open_cache(config_dir());
    ASSERT_TRUE(cache.ok());
    std::vector<EventRow> rows;
    for (const Event& e : {all_day, call, next_day, busy, outside}) {
      // The start and end stand beside the serialized event as separate values and have to agree
      // with the ones inside it.
      rows.push_back({e.uid, serialize_event(e), e.starts_at, e.ends_at});
    }
    ASSERT_TRUE(replace_account_events(cache.value(), "acct_1", rows).ok());
  }

  // Each day opens with a blank line, the first one too. The all-day event starts at midnight and
  // so comes before the call at 09:00.
  expect_run(run({"calendar"}), 0,
             "\n" + day_header(tomorrow) +
                 "\n"
                 "  all day  Home         Holiday\n"
                 "  09:00    Work Calend… Call\n"
                 "                        https://meet.example.test/abc\n"
                 "\n" +
                 day_header(tomorrow + kDay) +
                 "\n"
                 "  14:30    Work         Review\n");
  const Json json = run_json({"calendar"});
  EXPECT_EQ(json["count"], 3);
  EXPECT_EQ(json["events"][1]["join_url"], "https://meet.example.test/abc");
  EXPECT_EQ(json["events"][1].size(), 17u);
  // Today only: the all-day event starting exactly at the window's end is in.
  EXPECT_EQ(run_json({"calendar", "--days", "0"})["count"], 1);
  // Five events are stored: the wider window adds the far one, and the mirrored copy stays out,
  // which makes four.
  EXPECT_EQ(run_json({"calendar", "--days", "40"})["count"], 4);
}

// A refresh whose only source fails still exits with 0 and puts the problem in the normal output,
// after the sentence for an empty calendar.
TEST_F(ViewCommands, CalendarRefreshWithOnlyProblems) {
  Account office = named("Office", "me@office.test");
  office.calendar = {CalendarKind::graph, ""};
  save(office);
  // Paused accounts and accounts without a calendar are not asked at all.
  Account paused = named("Paused", "p@example.test");
  paused.paused = true;
  // Nothing is started on this port, so asking the paused account would add a second problem line
  // and break the exact match below.
  paused.calendar = {CalendarKind::caldav, "http://127.0.0.1:" + std::to_string(peers::free_port()) + "/"};
  save(paused);
  save(named("Plain", "plain@example.test"));

  expect_run(run({"calendar", "--refresh"}), 0,
             "Nothing scheduled.\n(couldn't reach Office: this account is not signed in to Microsoft)\n");
}

TEST_F(ViewCommands, CalendarRefreshFromRadicaleAndFeeds) {
  peers::Radicale radicale;
  const std::string url = radicale.create_calendar("alice", "work");
  const std::int64_t tomorrow = tomorrow_midnight();
  radicale.put_event("alice", "work", "standup.ics",
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:standup-1\r\n"
                     "SUMMARY:Standup\r\nDTSTART:" + ical_utc_time(tomorrow + 9 * kHour) + "\r\nDTEND:" +
                         ical_utc_time(tomorrow + 10 * kHour) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  Account work = named("Work", "alice@example.test");
  // The CalDAV user is "alice", not the full mail address, so the username has to be set apart
  // from the address.
  work.incoming.username = "alice";
  work.calendar = {CalendarKind::caldav, url};
  save(work, PasswordSecrets{"alicepw", "alicepw"});

  // Declared before the server that is given its path, so the folder is removed only after the
  // server has been destroyed.
  tovra::testing::TempDir feed_dir;
  peers::HttpsServer feed(
      feed_dir.path(),
      [&](const peers::HttpRequest&) {
        // The feed's event has no DTEND; it must be listed at its start time all the same.
        return peers::HttpReply{200, "OK", {{"Content-Type", "text/calendar"}},
                                "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f-1\r\nSUMMARY:Team lunch\r\nDTSTART:" +
                                    ical_utc_time(tomorrow + 12 * kHour) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"};
      },
      peers::HttpsServer::Mode::plain);
  Account team = named("Team", "team@example.test");
  team.calendar = {CalendarKind::ics, feed.base_url() + "/team.ics"};
  save(team);
  Account gone = named("Gone", "gone@example.test");
  gone.calendar = {CalendarKind::caldav, "http://127.0.0.1:" + std::to_string(peers::free_port()) + "/dav/"};
  save(gone);
  Account office = named("Office", "me@office.test");
  office.calendar = {CalendarKind::graph, ""};
  save(office);

  const ProgramRun refreshed = run({"calendar", "--refresh"});
  EXPECT_EQ(refreshed.exit_code, 0) << refreshed.err;
  EXPECT_EQ(refreshed.err, "");
  // Used twice: its first lines must open the refreshed output, and the whole of it is the exact
  // listing expected at the end, once busy copies are off.
  const std::string events = "\n" + day_header(tomorrow) +
                             "\n"
                             "  09:00    Work         Standup\n"
                             "  12:00    Team         Team lunch\n";
  // Limited busy copies: each account shows the other's events as Blocked.
  EXPECT_EQ(refreshed.out.rfind(events.substr(0, events.find("  09:00")), 0), 0u) << refreshed.out;
  // Single rows are searched for from here on, because the Blocked copies stand between the real
  // events.
  EXPECT_NE(refreshed.out.find("  09:00    Work         Standup\n"), std::string::npos) << refreshed.out;
  EXPECT_NE(refreshed.out.find("  09:00    Team         Blocked\n"), std::string::npos) << refreshed.out;
  // Only the start of this sentence is compared, as the rest is the connection error's own
  // wording.
  EXPECT_NE(refreshed.out.find("\n\n(couldn't reach Gone: could not reach the calendar server: "), std::string::npos)
      << refreshed.out;
  EXPECT_NE(refreshed.out.find("\n\n(couldn't reach Office: this account is not signed in to Microsoft)\n"),
            std::string::npos)
      << refreshed.out;

  Settings settings = load_settings(config_dir());
  // With busy copies off, the next refresh must also clear away the Blocked ones stored by the
  // first, which leaves the two real events.
  settings.calendar_sync = CalendarSync::off;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());
  const Json json = run_json({"calendar", "--refresh"});
  EXPECT_EQ(json["count"], 2);
  EXPECT_EQ(json["events"][0]["title"], "Standup");
  EXPECT_EQ(json["events"][0]["account_name"], "Work");
  EXPECT_EQ(json["events"][1]["title"], "Team lunch");
  // The size is asserted first, so that reading the second problem below cannot go past the end of
  // the array.
  ASSERT_EQ(json["problems"].size(), 2u);
  EXPECT_EQ(json["problems"][1], "Office: this account is not signed in to Microsoft");

  // Without --refresh the stored events come back, from the cache alone.
  expect_run(run({"calendar"}), 0, events);
}

TEST_F(ViewCommands, CalendarRefreshFromFeedsOverHttps) {
  const std::int64_t tomorrow = tomorrow_midnight();
  tovra::testing::TempDir feed_dir;
  // One server plays both feeds and tells them apart by the path: /team.ics gives an event at
  // 12:00, any other path one at 15:00.
  peers::HttpsServer feed(feed_dir.path(), [&](const peers::HttpRequest& request) {
    const bool team = request.target == "/team.ics";
    return peers::HttpReply{200, "OK", {{"Content-Type", "text/calendar"}},
                            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + std::string(team ? "t-1" : "b-1") +
                                "\r\nSUMMARY:" + (team ? "Team lunch" : "Board meeting") + "\r\nDTSTART:" +
                                ical_utc_time(tomorrow + (team ? 12 : 15) * kHour) +
                                "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"};
  });
  Account team = named("Team", "team@example.test");
  team.calendar = {CalendarKind::ics, feed.base_url() + "/team.ics"};
  save(team);
  Account board = named("Board", "board@example.test");
  board.calendar = {CalendarKind::ics, "webcal://127.0.0.1:" + std::to_string(feed.port()) + "/board.ics"};
  save(board);
  Settings settings = load_settings(config_dir());
  // Otherwise each account would also show the other's event as Blocked, and the counts below
  // would not be 2.
  settings.calendar_sync = CalendarSync::off;
  ASSERT_TRUE(save_settings(config_dir(), settings).ok());

  // Certificates are checked: a CA the system does not trust reads nothing.
  const Json untrusted = run_json({"calendar", "--refresh"});
  EXPECT_EQ(untrusted["count"], 0);
  ASSERT_EQ(untrusted["problems"].size(), 2u) << untrusted.dump();
  // rfind with position 0 tests for a prefix; what follows it is the TLS error's own wording.
  EXPECT_EQ(untrusted["problems"][0].get<std::string>().rfind("Team: could not fetch the calendar feed: ", 0), 0u)
      << untrusted["problems"][0];
  EXPECT_EQ(untrusted["problems"][1].get<std::string>().rfind("Board: could not fetch the calendar feed: ", 0), 0u)
      << untrusted["problems"][1];
  // The handshake fails before any HTTP is sent, so the server must not have seen a single
  // request.
  EXPECT_TRUE(feed.requests().empty());

  // Set only now, so that the run above met an unknown CA and the runs from here on trust the
  // feed's.
  trusted_ca_ = feed.ca_file();
  const Json json = run_json({"calendar", "--refresh"});
  EXPECT_EQ(json["problems"], Json::array());
  ASSERT_EQ(json["count"], 2) << json.dump();
  EXPECT_EQ(json["events"][0]["title"], "Team lunch");
  EXPECT_EQ(json["events"][0]["account_name"], "Team");
  EXPECT_EQ(json["events"][1]["title"], "Board meeting");
  EXPECT_EQ(json["events"][1]["account_name"], "Board");
  // The server speaks TLS only, so the webcal:// address was read over https.
  const auto requests = feed.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The accounts are asked in the order they were saved, Team and then Board; the problems above
  // came in that order as well.
  EXPECT_EQ(requests[0].target, "/team.ics");
  EXPECT_EQ(requests[1].target, "/board.ics");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.header("Authorization").has_value()) << "a feed carries no credentials";
  }

  // What was fetched is what the cache now lists, with no server involved.
  expect_run(run({"calendar"}), 0,
             "\n" + day_header(tomorrow) +
                 "\n"
                 "  12:00    Team         Team lunch\n"
                 "  15:00    Board        Board meeting\n");
}

}  // namespace
}  // namespace tovra::cli::views_testing
