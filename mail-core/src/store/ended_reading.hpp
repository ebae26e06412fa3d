#pragma once
// A message that ends the program while it is read is never read again, so
// one stored message cannot end every start: each thread says which message
// it is reading (ReadingMessage), and when the program ends by a crash
// signal the handler installed here adds that message to a file in the
// configuration folder, which both programs consult before reading a
// message from mail.

#include <filesystem>
#include <string>

namespace tovra {

// A message from mail: its account, folder (empty for POP3) and UID or
// POP3 UIDL.
struct MessageKey {
  std::string account_id;
  std::string folder;
  std::string id;
};

// Installs, once per process, the handlers of the crash signals (SIGSEGV,
// SIGBUS, SIGABRT, SIGTRAP, SIGFPE, SIGILL) that note the message being read
// in `config_dir`, then hand the signal on as before.
void note_crashes_while_reading(const std::filesystem::path& config_dir);

// The message the calling thread reads, from construction to destruction.
class ReadingMessage {
 public:
  explicit ReadingMessage(const MessageKey& key);
  ~ReadingMessage();
  ReadingMessage(const ReadingMessage&) = delete;
  ReadingMessage& operator=(const ReadingMessage&) = delete;

 private:
  std::string line_;
  const ReadingMessage* outer_;
};

// Whether the program (either program) once ended while reading the message.
// False before note_crashes_while_reading.
bool ended_the_program(const MessageKey& key);

// What is said of such a message where its text would be.
inline constexpr const char* kEndedTheProgram =
    "this message ended the program when it was read, so it is not read again";
// The same as the subject of its row.
inline constexpr const char* kEndedTheProgramSubject =
    "This message ended the program when it was read, so it is not read again.";

}  // namespace tovra
