// Reading the calendars out of CalDAV multistatus answers: Radicale's real
// answer beside the forms other servers use (their own namespace prefixes,
// default namespaces, CDATA sections, entities, other encodings), and the
// answers that must be refused rather than read as "no events".

#include "calendar/caldav_answer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calendar/caldav.hpp"
#include "calendar/ical_events.hpp"
#include "net/http/system_client.hpp"
#include "peers/radicale.hpp"

namespace tovra {
namespace {

// A one-hour event on 2 January 2030, inside the window radicale_answer asks for. The text goes in
// as given: a caller that puts it straight into XML escapes it or wraps it in CDATA first.
std::string vevent(const std::string& uid, const std::string& summary) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary +
         "\r\nDTSTART:20300102T090000Z\r\nDTEND:20300102T100000Z\r\nEND:VEVENT\r\n";
}

std::string vcalendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tovra tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// One response element of a multistatus with the C: and D: prefixes most
// servers use; `data` goes in as it is, already escaped.
std::string response(const std::string& href, const std::string& data) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><C:calendar-data>" + data +
         "</C:calendar-data></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string multistatus(const std::string& responses) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">" +
         responses + "</D:multistatus>";
}

// The calendar-query answer of a real Radicale holding two events.
std::string radicale_answer() {
  peers::Radicale radicale;
  const std::string url = radicale.create_calendar("alice", "work");
  // The summary holds a bare & and <, so the server itself has to escape them in its XML and the
  // test reads escaping it did not write.
  radicale.put_event("alice", "work", "a.ics", vcalendar(vevent("a", "Review & plan <draft>")));
  radicale.put_event("alice", "work", "b.ics", vcalendar(vevent("b", "Caf\xC3\xA9 \"quoted\"")));
  auto client = http::http_client();
  EXPECT_TRUE(client.ok());
  http::Request request;
  request.method = "REPORT";
  request.url = url;
  // Depth 1 makes the query cover the events inside the collection; without the header a CalDAV
  // server takes it as depth 0, the collection alone.
  request.headers = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};
  request.body = caldav_query_body(1893456000, 1924992000);  // 2030 to 2031
  request.basic_auth = http::BasicAuth{"alice", "alicepw"};
  auto reply = client->send(request);
  EXPECT_TRUE(reply.ok()) << reply.error();
  // 207 is Multi-Status, the success code of a WebDAV REPORT; the body is printed when another
  // code comes back.
  EXPECT_EQ(reply->status, 207) << reply->body;
  return reply->body;
}

// A case expects either titles or a refusal: an empty error means the answer must be read, even if
// it gives no events.
struct AnswerCase {
  std::string name;
  std::string answer;
  std::vector<std::string> titles;  // the events the calendars give, sorted
  std::string error;                // or the start of the refusal
};

// Runs each answer through calendar_data_texts and then parse_ics, so a title comes out right only
// if both the XML decoding and the calendar parsing are right. The refusals also pin the order of
// the checks: the oversized body is only spaces and the entity bomb has root m, yet they are
// refused for size and for the document type, not for bad XML or a wrong root.
TEST(CalDavAnswer, ReadsTheCalendarsAnyServerSends) {
  // The first of the two spaces before "review" marks the folded line and is dropped; the second
  // belongs to the text, giving "Quarterly review". An XML parser turns CR LF into LF, so
  // unfolding has to work on bare LF as well.
  const std::string folded = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f\r\nSUMMARY:Quarterly\r\n  review\r\n"
                             "DTSTART:20300102T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  const std::vector<AnswerCase> cases = {
      {"Radicale's real answer", radicale_answer(), {"Caf\xC3\xA9 \"quoted\"", "Review & plan <draft>"}, ""},
      {"other prefixes",
       "<d:multistatus xmlns:d=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:propstat>"
       "<d:prop><cal:calendar-data>" +
           vcalendar(vevent("p", "Prefixed")) + "</cal:calendar-data></d:prop></d:propstat></d:response></d:multistatus>",
       {"Prefixed"},
       ""},
      {"default namespaces",
       "<multistatus xmlns=\"DAV:\"><response><propstat><prop><calendar-data "
       "xmlns=\"urn:ietf:params:xml:ns:caldav\">" +
           vcalendar(vevent("d", "Unprefixed")) + "</calendar-data></prop></propstat></response></multistatus>",
       {"Unprefixed"},
       ""},
      {"CDATA, also beside plain text",
       multistatus(response("/a.ics", "<![CDATA[" + vcalendar(vevent("c", "Tea & <cake>")) + "]]>") +
                   response("/b.ics", "BEGIN:VCALENDAR\r\n<![CDATA[" + vevent("m", "Mixed ]]]]><![CDATA[> parts") +
                                          "]]>END:VCALENDAR\r\n")),
       {"Mixed ]]> parts", "Tea & <cake>"},
       ""},
      // Each escape is decoded once: "&amp;lt;" is the text "&lt;".
      {"entities and character references",
       multistatus(response("/e.ics", vcalendar(vevent("e", "Tom &amp; Jerry &lt;3 &#x263A; &#39;&quot; &amp;lt;")))),
       {"Tom & Jerry <3 \xE2\x98\xBA '\" &lt;"},
       ""},
      {"folded lines after the parser's line-end normalisation", multistatus(response("/f.ics", folded)),
       {"Quarterly review"}, ""},
      {"an encoding other than UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D:multistatus xmlns:D=\"DAV:\" "
       "xmlns:C=\"urn:ietf:params:xml:ns:caldav\">" +
           response("/l.ics", vcalendar(vevent("l", "Caf\xE9"))) + "</D:multistatus>",
       {"Caf\xC3\xA9"},
       ""},
      {"an empty multistatus", "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"/>", {}, ""},
      {"calendar-data that is empty or holds no calendar",
       multistatus(response("/gone.ics", "") + response("/x.ics", "not a calendar")), {}, ""},
      {"calendar-data outside the CalDAV namespace",
       "<D:multistatus xmlns:D=\"DAV:\"><D:calendar-data>" + vcalendar(vevent("n", "Not CalDAV")) +
           "</D:calendar-data></D:multistatus>",
       {},
       ""},
      {"a body that is not XML", vcalendar(vevent("t", "Plain")), {},
       "the calendar server's answer is not well-formed XML (line 1: "},
      {"an empty body", "", {}, "the calendar server's answer is not well-formed XML ("},
      // Read as UCS-4 by its first bytes, then cut inside a character.
      {"a body whose encoding fails", std::string("<\0\0\0L", 5), {},
       "the calendar server's answer is not well-formed XML ("},
      {"a cut-off answer", multistatus(response("/a.ics", vcalendar(vevent("a", "A")))).substr(0, 200), {},
       "the calendar server's answer is not well-formed XML ("},
      {"an entity no XML defines", multistatus(response("/a.ics", vcalendar(vevent("a", "A&nbsp;B")))), {},
       "the calendar server's answer is not well-formed XML (line 7: Entity 'nbsp' not defined)"},
      {"another root element", "<D:error xmlns:D=\"DAV:\"><D:need-privileges/></D:error>", {},
       "the calendar server's answer is not a DAV multistatus"},
      {"an outside entity",
       "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">" +
           response("/a.ics", "BEGIN:VCALENDAR&x;") + "</D:multistatus>",
       {},
       "the calendar server's answer declares a document type, which is not accepted"},
      {"an expanding entity",
       "<!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><m/>", {},
       "the calendar server's answer declares a document type, which is not accepted"},
      {"an answer over the size bound", std::string(http::kCalendarReplyLimit + 1, ' '), {},
       "the calendar server's answer is larger than 64 MiB"},
  };

  Account account;
  account.id = "acct";
  account.name = "Work";
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // libxml2 prints some faults itself unless told otherwise; tovramail's
    // standard error must carry only its own messages.
    ::testing::internal::CaptureStderr();
    auto texts = calendar_data_texts(c.answer);
    // Ends the capture straight after the call, before the continue and the ASSERTs below can
    // leave this round, so each start has its end.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    if (!c.error.empty()) {
      ASSERT_FALSE(texts.ok());
      // rfind with position 0 matches only at the start, so this is a prefix test. The expected
      // text can stop at "(" where the parser's own wording follows.
      EXPECT_EQ(texts.error().rfind(c.error, 0), 0u) << texts.error();
      continue;
    }
    ASSERT_TRUE(texts.ok()) << texts.error();
    std::vector<std::string> titles;
    for (const std::string& text : texts.value()) {
      // An answer can hold several calendars and a calendar several events; the titles of all of
      // them go into one list.
      for (const Event& event : parse_ics(text, account)) titles.push_back(event.title);
    }
    // Sorted by bytes because a server may send its events in any order; the expected titles are
    // written in that same order, "Caf\xC3\xA9" before "Review".
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, c.titles);
  }
}

TEST(CalDav, QueryBodyNamesTheWindow) {
  // 1772323200 is midnight UTC on 1 March 2026, and eight days of 86400 seconds later is 9 March.
  // The whole body is compared, so a change of whitespace fails too.
  EXPECT_EQ(caldav_query_body(1772323200, 1772323200 + 8 * 86400),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
            "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
            "  <D:prop><C:calendar-data/></D:prop>\n"
            "  <C:filter>\n"
            "    <C:comp-filter name=\"VCALENDAR\">\n"
            "      <C:comp-filter name=\"VEVENT\">\n"
            "        <C:time-range start=\"20260301T000000Z\" end=\"20260309T000000Z\"/>\n"
            "      </C:comp-filter>\n"
            "    </C:comp-filter>\n"
            "  </C:filter>\n"
            "</C:calendar-query>");
}

// Compares the calendar texts themselves, where AnswerCase looks only at the event titles parsed
// from them.
struct DataCase {
  const char* name;
  std::string answer;
  std::vector<std::string> texts;
};

// calendar-data counts wherever it stands: the second response holds it without propstat or prop,
// and other cases put it right under the root. A text that begins a calendar but never ends it is
// still returned, while "hello" and an empty element are left out without an error.
TEST(CalDav, CalendarDataTextsOfAMultistatusAnswer) {
  // Written with bare LF, since the XML parser would turn CR LF into LF and the returned text
  // would no longer equal this one.
  const std::string cal = "BEGIN:VCALENDAR\nEND:VCALENDAR";
  const DataCase cases[] = {
      {"two-responses",
       "<d:multistatus xmlns:d=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:propstat>"
       "<d:prop><cal:calendar-data>" + cal +
           "</cal:calendar-data></d:prop></d:propstat></d:response><d:response><C:calendar-data "
           "xmlns:C=\"urn:ietf:params:xml:ns:caldav\">" + cal + "X</C:calendar-data></d:response></d:multistatus>",
       {cal, cal + "X"}},
      {"entities-decoded-once",
       "<multistatus xmlns=\"DAV:\"><calendar-data xmlns=\"urn:ietf:params:xml:ns:caldav\">BEGIN:VCALENDAR\n"
       "SUMMARY:a &amp;lt; b &lt;c&gt; &quot;q&quot; &#39;s&#39;</calendar-data></multistatus>",
       {"BEGIN:VCALENDAR\nSUMMARY:a &lt; b <c> \"q\" 's'"}},
      {"empty-element-skipped",
       "<multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:calendar-data/>"
       "<x>no calendar</x></multistatus>",
       {}},
      {"no-calendar-text-skipped",
       "<multistatus xmlns=\"DAV:\"><calendar-data xmlns=\"urn:ietf:params:xml:ns:caldav\">hello</calendar-data>"
       "</multistatus>",
       {}},
      {"no-element", "<multistatus xmlns=\"DAV:\"/>", {}},
  };
  for (const auto& c : cases) {
    auto texts = calendar_data_texts(c.answer);
    ASSERT_TRUE(texts.ok()) << c.name << ": " << texts.error();
    // Compares the whole list, so the texts must also come in document order: cal first, then cal
    // with the X.
    EXPECT_EQ(texts.value(), c.texts) << c.name;
  }
}

}  // namespace
}  // namespace tovra
