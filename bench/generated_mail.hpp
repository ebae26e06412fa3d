#pragma once
// Generated mail shared by the benchmarks: raw messages for a test server's
// folder and envelopes for a cache, varied enough to look like real mail.

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/base64.hpp"
#include "message/envelope.hpp"
#include "store/records.hpp"

namespace tovra::bench {

// Message n. As in real mail, some names and subjects come as encoded words
// (UTF-8 in Base64, UTF-8 and Latin-1 in quoted-printable), which whoever
// lists the messages must decode.
inline std::string generated_message(int n) {
  static const char* kSenders[] = {"Ann Archer <ann@example.test>", "Bob Baker <bob@example.test>",
                                   "News <news@lists.example.test>", "no-reply@shop.example.test",
                                   "Carl Cooper <carl@example.test>",
                                   "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.test>",
                                   "=?UTF-8?B?0JDQvdC90LAg0JrQsNGA0LXQvdC40L3QsA==?= <anna@example.test>"};
  int day = 1 + n % 28, hour = n % 24, minute = n % 60;
  char date[64];
  std::snprintf(date, sizeof date, "Date: Mon, %d Jan 2024 %02d:%02d:00 +0100\r\n", day, hour, minute);
  std::string extra = n % 7 == 2 ? "List-Id: <news.lists.example.test>\r\n" : "";
  std::string subject = "Message " + std::to_string(n) + " about the quarterly numbers";
  if (n % 4 == 1) subject = "=?UTF-8?B?" + base64_encode("Grüße aus Köln — Nachricht " + std::to_string(n)) + "?=";
  if (n % 4 == 3) subject = "=?UTF-8?Q?R=C3=A9union_n=C2=B0" + std::to_string(n) + "?= =?UTF-8?Q?_=E2=80=94_ordre_du_jour?=";
  return std::string("From: ") + kSenders[n % 7] + "\r\nTo: Bench <bench@example.test>\r\nSubject: " + subject +
         "\r\n" + date + "Message-ID: <m" + std::to_string(n) +
         "@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n" + extra +
         "\r\nHello,\r\nthis is message " + std::to_string(n) + ".\r\n";
}

// Envelope n without its account and folder.
inline Envelope generated_envelope(int n) {
  static const char* kNames[] = {"Ann Archer", "Bob \"Bobby\" Baker", "Zoë Åström", "", "新闻 通讯", "Carl Cooper"};
  static const char* kDomains[] = {"example.test", "lists.example.test", "shop.example.test", "mail.example.test"};
  static const char* kTopics[] = {"Quarterly numbers", "Re: lunch on Friday?", "Ihre Bestellung #", "Newsletter — week ",
                                  "Fwd: the \"final\" draft", "Einladung: Grüße aus Köln ", "Meeting notes "};
  Envelope e;
  e.uid = static_cast<std::uint32_t>(n + 1);
  e.message_id = "m" + std::to_string(n) + "." + std::to_string(n * 7919 % 100'003) + "@example.test";
  e.subject = std::string(kTopics[n % 7]) + std::to_string(n % 997);
  e.from = {kNames[n % 6], "sender" + std::to_string(n % 313) + "@" + kDomains[n % 4]};
  e.to.push_back({"Bench User", "bench@example.test"});
  if (n % 3 == 0) e.to.push_back({"Team", "team" + std::to_string(n % 17) + "@example.test"});
  // Dates scattered over about three years, not in UID order.
  e.date = 1'600'000'000 + static_cast<std::int64_t>(n) * 1'877 % 95'000'000;
  e.size = static_cast<std::uint32_t>(1'200 + n * 37 % 250'000);
  e.seen = n % 4 != 0;
  e.flagged = n % 23 == 0;
  e.answered = n % 9 == 0;
  e.has_attachments = n % 11 == 0;
  e.bulk = n % 5 == 2;
  e.preview = "Hello, this is message " + std::to_string(n) +
              ". We wanted to let you know about the latest changes\tto your account, "
              "and say thanks — danke — merci.";
  e.thread_id = "t" + std::to_string(n / 3);
  return e;
}

// The account "Bench" of user on a local test server, IMAP without TLS.
inline Account imap_account(unsigned short port, const std::string& user) {
  Account account;
  account.name = "Bench";
  account.email = user;
  account.incoming.host = "localhost";
  account.incoming.port = port;
  account.incoming.security = Security::none;
  account.incoming.username = user;
  return account;
}

}  // namespace tovra::bench
