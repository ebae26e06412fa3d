// export_pdf with WebKitGTK's printing on an Xvfb display: the command runs
// through the real dispatcher on a worker thread against Dovecot while this
// thread runs the main loop, as in the program; the PDF is read back with
// pdftotext and pdfinfo. The printer also loads nothing from the network.

#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

#include "child_process.hpp"
#include "mailbox_fixture.hpp"
#include "pdf_printer.hpp"

namespace tovra::desktop::test {
namespace {

namespace fs = std::filesystem;

void post_to_main_loop(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, [](gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    ::pclose(pipe);
  }
  return out;
}

// Pixels of the PDF's first page, rasterised in grey at 50 dpi by pdftoppm,
// that are darker than light grey: ink that was really printed. -1 when the
// page could not be rasterised.
long inked_pixels_on_first_page(const fs::path& pdf) {
  const std::string pgm = output_of("pdftoppm -f 1 -l 1 -r 50 -gray '" + pdf.string() + "'");
  int width = 0, height = 0, max = 0, header = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &max, &header) != 3 || max != 255) return -1;
  const std::size_t start = static_cast<std::size_t>(header) + 1;
  if (width <= 0 || height <= 0 || pgm.size() < start + static_cast<std::size_t>(width) * height) return -1;
  long inked = 0;
  for (std::size_t i = start; i < start + static_cast<std::size_t>(width) * height; ++i) {
    if (static_cast<unsigned char>(pgm[i]) < 160) ++inked;
  }
  return inked;
}

class PdfUnderDisplay : public MailboxTest {
 protected:
  static void SetUpTestSuite() {
    logs_ = new tovra::testing::TempDir();
    display_ = new tovra::testing::VirtualDisplay(logs_->path() / "xvfb.log");
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // Tests run as root in containers, where WebKit's process sandbox cannot
    // set itself up; the program itself never sets this.
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ready_ = !display_->name().empty() && gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    delete logs_;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "no display"; }

  // A call answered while this thread runs the main loop, as the shell's is.
  Answer call_on_main_loop(const std::string& name, json::Value args) {
    shell_.set_main_thread(post_to_main_loop);
    std::optional<Answer> answer;
    handle_call(dispatcher_, Call{name, std::move(args), [&answer](Answer a) { answer = std::move(a); }});
    while (!answer) g_main_context_iteration(nullptr, TRUE);
    shell_.set_main_thread(nullptr);
    return *answer;
  }

  static inline tovra::testing::TempDir* logs_ = nullptr;
  static inline tovra::testing::VirtualDisplay* display_ = nullptr;
  static inline bool ready_ = false;
  tovra::testing::TempDir files_;
};

TEST_F(PdfUnderDisplay, ExportPdfPrintsTheMessageOnA4AndLogsIt) {
  deliver("INBOX", "From: Ann Archer <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: Quarterly <report>\r\n"
                   "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                   "<p>The numbers are <b>up</b> this quarter.</p>\r\n");
  const std::uint32_t uid = uid_of(rows(account_, "INBOX"), "Quarterly <report>");
  WebKitPdfPrinter printer(post_to_main_loop);
  shell_.use_printer(&printer);

  Answer answer = call_on_main_loop("export_pdf", in(account_, "INBOX", {{"uid", uid}, {"path", (files_.path() / "q").string()}}));
  const fs::path written = files_.path() / "q.pdf";
  ASSERT_EQ(answer, ok(written.string()));
  const std::string text = output_of("pdftotext -layout '" + written.string() + "' -");
  EXPECT_NE(text.find("Quarterly <report>"), std::string::npos) << text;
  EXPECT_NE(text.find("Ann Archer <ann@example.test>"), std::string::npos) << text;
  EXPECT_NE(text.find("The numbers are up this quarter."), std::string::npos) << text;
  EXPECT_NE(text.find("Exported from Tovra Email on"), std::string::npos) << text;
  const std::string info = output_of("pdfinfo '" + written.string() + "'");
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_EQ(log().back(), "Exported a message to " + written.string());
  // The page is not blank: its text is really drawn, not only carried.
  const long inked = inked_pixels_on_first_page(written);
  EXPECT_GT(inked, 200) << "first page rasterised with " << inked << " inked pixels";
  EXPECT_LT(inked, 595L * 842 * 50 * 50 / (72 * 72) / 4) << "first page mostly dark";

  // A second print reuses the engine.
  EXPECT_EQ(call_on_main_loop("export_pdf", in(account_, "INBOX", {{"uid", uid}, {"path", written.string()}})),
            ok(written.string()));
  shell_.use_printer(nullptr);
}

// The archive browser's export is a synchronous command: the main thread
// runs the print itself and answers once the file is written.
TEST_F(PdfUnderDisplay, AnArchivedMessagePrintsFromTheArchiveAlone) {
  deliver("INBOX", "From: Ann Archer <ann@example.test>\r\nTo: Bob <bob@example.test>\r\nSubject: Kept for the record\r\n"
                   "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                   "Filed away and printed later.\r\n");
  const fs::path archive = files_.path() / "year.zip";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Answer written = call_on_main_loop("archive_year", in(account_, "INBOX", {{"year", local.tm_year + 1900},
                                                                            {"path", archive.string()},
                                                                            {"deleteAfter", true}}));
  ASSERT_TRUE(written.ok) << written.value.dump();
  Answer index = call_on_main_loop("open_archive", {{"path", archive.string()}});
  ASSERT_TRUE(index.ok) << index.value.dump();
  WebKitPdfPrinter printer(post_to_main_loop);
  shell_.use_printer(&printer);

  const fs::path pdf = files_.path() / "printed" / "record.PDF";
  Answer answer = call_on_main_loop("export_archived_pdf", {{"archivePath", archive.string()},
                                                            {"file", index.value["messages"][0]["file"]},
                                                            {"path", pdf.string()}});
  shell_.use_printer(nullptr);
  ASSERT_EQ(answer, ok(pdf.string()));
  EXPECT_EQ(output_of("head -c 4 '" + pdf.string() + "'"), "%PDF");
  const std::string text = output_of("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_NE(text.find("Kept for the record"), std::string::npos) << text;
  EXPECT_NE(text.find("Filed away and printed later."), std::string::npos) << text;
  EXPECT_NE(text.find(account_.name), std::string::npos) << text;
  EXPECT_EQ(log().back(), "Exported an archived message to " + pdf.string());
}

TEST_F(PdfUnderDisplay, ThePrinterFetchesNothingFromTheNetwork) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  WebKitPdfPrinter printer(post_to_main_loop);
  const std::string styles = "<link rel=\"stylesheet\" href=\"" + base + "/s.css\">";
  const std::string body = "<p>Offline</p><img src=\"" + base + "/i.png\"><iframe src=\"" + base +
                           "/f\"></iframe><div style=\"background:url(" + base + "/b.png)\">x</div>";
  // The policy holds whatever the markup looks like: a "<head>" that is not
  // the head, none at all, one far down, a policy of the page's own.
  const struct {
    const char* name;
    std::string page;
  } pages[] = {
      {"remote styles, images, frames and backgrounds",
       "<html><head>" + styles + "</head><body>" + body + "</body></html>"},
      {"a head named first inside a comment",
       "<html><!-- <head> --><head>" + styles + "</head><body>" + body + "</body></html>"},
      {"no head", styles + body},
      {"a head far down", "<html><!--" + std::string(5000, 'x') + "--><HEAD>" + styles + "</HEAD>" + body},
      {"a policy of its own that lets everything in",
       "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src *\">" + styles +
           "</head><body>" + body + "</body></html>"},
  };
  for (const auto& p : pages) {
    Result<std::string> pdf = printer.render(p.page, PdfPageSetup{});
    ASSERT_TRUE(pdf.ok()) << p.name << ": " << pdf.error();
    EXPECT_EQ(pdf->rfind("%PDF", 0), 0u) << p.name;
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << p.name << ": the printer fetched from the network";
  }
  ::close(listener);
}

// The printer's web context ends once its keeping time after the last print
// is up, and WebKit's network process for it with it: nothing stays running
// for prints that may never come.
TEST_F(PdfUnderDisplay, ThePrintersProcessesEndAfterTheLastPrint) {
  // WebKit's processes of this test program, running; earlier printers' may
  // still be on their way out.
  auto webkit_processes = [] {
    std::set<pid_t> running;
    for (const tovra::testing::Descendant& process : tovra::testing::descendants(::getpid())) {
      if (process.name.starts_with("WebKit") && process.state != 'Z') running.insert(process.pid);
    }
    return running;
  };
  const std::set<pid_t> before = webkit_processes();
  WebKitPdfPrinter printer(post_to_main_loop, std::chrono::milliseconds(0));
  Result<std::string> pdf = printer.render("<p>Printed once</p>", PdfPageSetup{});
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  auto printers = [&] {
    std::set<pid_t> started;
    for (pid_t pid : webkit_processes()) {
      if (!before.contains(pid)) started.insert(pid);
    }
    return started;
  };
  ASSERT_FALSE(printers().empty()) << "the print ran in no process of its own";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!printers().empty() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ::usleep(50'000);
  }
  EXPECT_TRUE(printers().empty()) << printers().size() << " of the printer's processes still run";
}

}  // namespace
}  // namespace tovra::desktop::test
