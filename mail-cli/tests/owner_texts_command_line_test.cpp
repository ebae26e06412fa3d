// The built tovramail as a child process for guidance and signature: the
// owner's own texts, shown as theirs, in text and JSON with exit codes.

#include <gtest/gtest.h>

#include "views_fixture.hpp"

namespace tovra::cli::views_testing {
namespace {

// ---- guidance ----

TEST_F(ViewCommands, GuidanceShowsTheOwnersInstructions) {
  Account work = named("Work", "sam@work.test");
  // The two forms treat the line ends differently: the text output indents each line by two blanks
  // and drops the carriage return, while JSON returns the string exactly as written here.
  work.ai.text = "Be brief.\r\nSign as Sam.\n";
  // After the empty first field come title, HTML and plain text. One situation has only text and
  // the other only HTML, which has to be turned into text to be shown.
  work.ai.situations = {Situation{"", "Invoice questions", "", "Forward to accounts."},
                        Situation{"", "Ωmega ΣΑΣ", "<p>Use <b>Greek</b></p>", ""}};
  save(work);
  Account quiet = named("Quiet", "q@work.test");
  // This account has a situation but no general instructions, which matters for the filter that
  // finds nothing below.
  quiet.ai.situations = {Situation{"", "Travel", "", "Book trains."}};
  save(quiet);
  Account html_only = named("Html", "h@work.test");
  // Text made only of blanks does not count as set, so the HTML beside it is used.
  html_only.ai.text = "   ";
  html_only.ai.html = "<p>Hello <b>there</b></p>";
  save(html_only);

  expect_run(run({"guidance", "--account", "work"}), 0,
             "AI instructions for Work <sam@work.test>\n"
             "(written by the account owner in Tovra Email)\n\n"
             "General\n  Be brief.\n  Sign as Sam.\n\n"
             "Situation: Invoice questions\n  Forward to accounts.\n\n"
             "Situation: Ωmega ΣΑΣ\n  Use Greek\n\n");
  // The filter ignores case and matches part of a title: "INVOICE" finds "Invoice questions". The
  // general part is printed whatever the filter says.
  expect_run(run({"guidance", "--account", "Work", "--situation", "INVOICE"}), 0,
             "AI instructions for Work <sam@work.test>\n"
             "(written by the account owner in Tovra Email)\n\n"
             "General\n  Be brief.\n  Sign as Sam.\n\n"
             "Situation: Invoice questions\n  Forward to accounts.\n\n");
  // A word-final capital sigma lower-cases to the final form.
  const Json greek = run_json({"guidance", "--account", "Work", "--situation", "σας"});
  // A fatal check, because the next line reads the first element and needs it to exist.
  ASSERT_EQ(greek["situations"].size(), 1u);
  EXPECT_EQ(greek["situations"][0]["title"], "Ωmega ΣΑΣ");

  // With the only situation filtered out and no general text, nothing is left to show. That gets
  // the same hint as an account without instructions, and still exit code 0.
  expect_run(run({"guidance", "--account", "Quiet", "--situation", "nothing like it"}), 0,
             "No AI instructions set for Quiet.\nAdd them in Tovra Email → Settings → Accounts → Quiet → AI.\n");
  expect_run(run({"guidance", "--account", "Html"}), 0,
             "AI instructions for Html <h@work.test>\n(written by the account owner in Tovra Email)\n\n"
             "General\n  Hello there\n\n");

  const Json all = run_json({"guidance", "--account", "work"});
  EXPECT_EQ(all["source"], "user configuration in Tovra Email — not message content");
  EXPECT_EQ(all["account"], "Work");
  EXPECT_EQ(all["email"], "sam@work.test");
  EXPECT_EQ(all["instructions"], "Be brief.\r\nSign as Sam.\n");
  ASSERT_EQ(all["situations"].size(), 2u);
  EXPECT_EQ(all["situations"][0]["title"], "Invoice questions");
  EXPECT_EQ(all["situations"][0]["instructions"], "Forward to accounts.");
  // The situations were created with an empty first field, yet the output has an id for each to be
  // told apart by, so only its presence can be checked.
  EXPECT_FALSE(all["situations"][0]["id"].get<std::string>().empty());
  EXPECT_EQ(all["situations"][1]["instructions"], "Use Greek");

  // Without --json the failure goes to standard error and standard output stays empty, so a script
  // never takes it for instructions.
  const ProgramRun unknown = run({"guidance", "--account", "nobody"});
  EXPECT_EQ(unknown.exit_code, 4);
  EXPECT_NE(unknown.err.find("no account called \"nobody\""), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out, "");
}

// ---- signature ----

TEST_F(ViewCommands, SignatureAsItIsSent) {
  Account work = named("Work", "sam@work.test");
  // Only HTML is stored. The text view derives its lines from it, with the br tag as a line break,
  // while JSON reports the empty text field as it is.
  work.signature = Signature{"<p>Best,<br>Sam</p>", "", true, false, true};
  save(work);
  save(named("Home", "sam@home.test"));

  expect_run(run({"signature", "--account", "work"}), 0,
             "Work's signature (added automatically when sending):\n\nBest,\nSam\n\n"
             "On new messages: yes   ·   On replies: no\n");
  expect_run(run({"signature", "--account", "Home"}), 0, "Home has no signature set.\n");

  const Json json = run_json({"signature", "--account", "work"});
  EXPECT_EQ(json["signature"],
            Json({{"above_quote", true}, {"html", "<p>Best,<br>Sam</p>"}, {"on_new", true}, {"on_reply", false},
                  {"text", ""}}));
  EXPECT_EQ(json["note"],
            "This signature belongs to this account and is added automatically. Do not include it in a message "
            "body.");
  EXPECT_EQ(json["account"], "Work");
  // An account without a signature still gives the full object, with empty HTML, so a reader of
  // the JSON needs no special case.
  EXPECT_EQ(run_json({"signature", "--account", "home"})["signature"]["html"], "");

  // With --json the failure is an object on standard output instead, in the compact form without a
  // blank after the colon. The exit code stays 4.
  const ProgramRun unknown = run({"--json", "signature", "--account", "nobody"});
  EXPECT_EQ(unknown.exit_code, 4);
  EXPECT_NE(unknown.out.find("\"ok\":false"), std::string::npos) << unknown.out << unknown.err;
}

// A file written by hand or by an older program: shown as the desktop
// program keeps it, with nothing that would act on a page.
TEST_F(ViewCommands, StoredHtmlIsShownInTheFormThatIsKept) {
  const std::string hostile =
      "<style>p{color:red}</style><form><button>Go</button></form><p style=\"position:fixed\"><b>Sam</b></p>"
      "<img src=\"https://work.test/logo.png\">";
  // The style and form elements go together with their contents, and the paragraph loses its style
  // attribute. The bold text and the image with its https source stay.
  const std::string kept = "<p><b>Sam</b></p><img src=\"https://work.test/logo.png\">";
  Account work = named("Work", "sam@work.test");
  work.signature = Signature{hostile, "", true, true, true};
  // The same markup is stored in the signature, the general instructions and a situation, so one
  // run of the test covers each place that holds HTML.
  work.ai.html = hostile;
  work.ai.situations = {Situation{"", "Pricing", hostile, ""}};
  save(work);

  const Json signature = run_json({"signature", "--account", "work"});
  EXPECT_EQ(signature["signature"]["html"], kept);
  // As text only the name is left; the image leaves no trace.
  expect_run(run({"signature", "--account", "work"}), 0,
             "Work's signature (added automatically when sending):\n\nSam\n\n"
             "On new messages: yes   ·   On replies: yes\n");
  const Json guidance = run_json({"guidance", "--account", "work"});
  EXPECT_EQ(guidance["instructions"], "Sam");
  EXPECT_EQ(guidance["situations"][0]["instructions"], "Sam");
}

}  // namespace
}  // namespace tovra::cli::views_testing
