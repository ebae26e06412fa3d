// An account's stored signature, written into accounts.json as an older
// program or a hand might have written it, opened in the real window's
// account editor under Xvfb: the program keeps its look, nothing of the
// signature covers the window and the page stays where it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell_fixture.hpp"

namespace tovra::testing {
namespace {

const std::string kHostile =
    "<style>#sidebar{background:rgb(255,0,255)!important}</style>"
    "<div style=\\\"position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;"
    "background:rgb(255,0,255)\\\">Cover</div><meta http-equiv=\\\"refresh\\\" content=\\\"0;url=about:blank\\\">"
    "<p><b>Ann</b></p>";

// The sidebar's colour, stored HTML hit at the window's corners and the
// page's address.
const std::string kProgramState =
    "[getComputedStyle(document.getElementById('sidebar')).backgroundColor,"
    " [[0, 0], [innerWidth - 1, 0], [0, innerHeight - 1], [innerWidth - 1, innerHeight - 1]]"
    ".filter(([x, y]) => document.elementFromPoint(x, y)?.closest('.stored-html')).length, location.href]";

TEST_F(ShellSmoke, AStoredSignatureOpensInTheAccountEditorWithoutTouchingTheWindow) {
  const std::filesystem::path config = home_.path() / "config" / "com.marrowtek.tovramail";
  std::filesystem::create_directories(config);
  std::ofstream(config / "accounts.json")
      << "{\"version\":1,\"settings\":{},\"accounts\":[{\"id\":\"acct-ann\",\"name\":\"Ann\","
         "\"email\":\"ann@example.test\",\"incoming\":{\"host\":\"imap.example.test\",\"port\":993},"
         "\"outgoing\":{\"host\":\"smtp.example.test\",\"port\":587},\"signature\":{\"html\":\"" + kHostile + "\",\"text\":\"\"},\"enc\":\"\"}]}";
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  ASSERT_TRUE(eventually("main", "!!State.accountById('acct-ann')", true));
  const json::Value before = ask("js main return " + kProgramState);

  EXPECT_EQ(ask("js main AccountEditor.openAccountEditor(State.accountById('acct-ann'));"
                " document.querySelector('#account-tabs [data-tab=signature]').click(); return 1"), 1);
  ASSERT_TRUE(eventually("main", "document.querySelector('#sig-input > .stored-tree')?.shadowRoot"
                                 "?.querySelector('b')?.textContent ?? ''", "Ann"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ask("js main return " + kProgramState), before);
  EXPECT_EQ(before[1], 0);

  // The same cover as if the sanitiser had let it through: the editor's box
  // holds it.
  EXPECT_EQ(ask("js main MailBody.showRichEditor(document.getElementById('sig-input'),"
                " '<style>:host{position:fixed!important;inset:0!important}</style>"
                "<div style=\"position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;"
                "background:rgb(255,0,255)\">Cover</div>'); return 1"), 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ask("js main return " + kProgramState), before);
}

}  // namespace
}  // namespace tovra::testing
