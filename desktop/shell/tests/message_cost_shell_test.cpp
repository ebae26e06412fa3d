// What one message may cost the program users run: tovra_email itself under
// Xvfb, compositing as shipped, driven by the keyboard as a user drives it
// (no test probe in it). The message is the attack's: 200 different PNG
// photos of 4,999 × 4,999 pixels in 845 KB. Its images are bounded together,
// so showing it costs the web process two photos' worth, not gigabytes; and
// the shell's own watch over the web process's memory ends a page past its
// bound, after which the message is remembered with its mailbox and shown
// as its text, which never costs that again. Remote images the user lets
// load share the same budget (in the probe, which can put a body in a page).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/base64.hpp"
#include "common/process_usage.hpp"
#include "engine/cache/bodies.hpp"
#include "engine/cache/envelopes.hpp"
#include "engine/cache/folder_state.hpp"
#include "peers/https_server.hpp"
#include "shell_fixture.hpp"

// Last: Xlib names a macro Status, as our result type is called.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace tovra::testing {
namespace {

constexpr std::uint32_t kUidValidity = 4242;
constexpr std::uint32_t kPhotosUid = 1;
constexpr int kPhotos = 200;
constexpr std::uint32_t kSide = 4999;
// What a page drawing two of the photos holds for their pixels alone.
constexpr std::size_t kTwoPhotos = std::size_t{2} * kSide * kSide * 4;
// What it holds with compositing, as measured: 0.85-0.9 GB over what it held
// before for two photos alone, and for the 200 bounded together; unbounded,
// the 200 took 1.6 GB more within 20 seconds (2.8 GB in all, given longer).
constexpr std::size_t kTwoPhotosDrawnAtMost = std::size_t{1200} << 20;

std::string big32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
  return big32(static_cast<std::uint32_t>(data.size())) + typed + big32(crc);
}

// A whole, valid PNG of side × side grey pixels a bit each: a few
// kilobytes that a page decodes into four bytes a pixel. `serial` makes each
// one different.
std::string photo(int serial, std::uint32_t side = kSide) {
  static std::mutex mutex;  // the test's HTTP server asks too
  static std::map<std::uint32_t, std::string> packed_rows;
  std::lock_guard lock(mutex);
  auto [found, fresh] = packed_rows.try_emplace(side);
  if (fresh) {
    const std::size_t row = 1 + (side + 7) / 8;  // the filter byte, then the bits
    const std::string raw(row * side, '\0');
    uLongf size = compressBound(raw.size());
    found->second.assign(size, '\0');
    compress2(reinterpret_cast<Bytef*>(found->second.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              raw.size(), 9);
    found->second.resize(size);
  }
  const std::string& pixels = found->second;
  return std::string("\x89PNG\r\n\x1A\n", 8) +
         chunk("IHDR", big32(side) + big32(side) + std::string("\x01\x00\x00\x00\x00", 5)) +
         chunk("tEXt", std::string("Comment", 7) + '\0' + "photo " + std::to_string(serial)) + chunk("IDAT", pixels) +
         chunk("IEND", "");
}

std::string photos_letter() {
  std::string html = "<p>Our photos</p>";
  for (int i = 0; i < kPhotos; ++i) {
    html += "<img alt=\"photo " + std::to_string(i) + "\" src=\"data:image/png;base64," + base64_encode(photo(i)) + "\">";
  }
  return "From: Ann Archer <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Our photos\r\n"
         "Date: Mon, 4 Jan 2027 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
         html + "\r\n";
}

// The display as a user's keyboard reaches it (XTEST).
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // A window that went between the look and the use is looked for again.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Keyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The largest shown top-level window with this title (the splash has the
  // main window's), 0 when there is none.
  Window window_titled(const std::string& title) {
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    long largest = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_back, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      char* name = nullptr;
      if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
          XFetchName(display_, children[i], &name) && name != nullptr && title == name &&
          long{attributes.width} * attributes.height > largest) {
        found = children[i];
        largest = long{attributes.width} * attributes.height;
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // The window takes the focus and the key is pressed and released in it.
  void press(Window window, KeySym key) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

  bool open() const { return display_ != nullptr; }

 private:
  Display* display_;
};

class MessageCosts : public ShellSmoke {
 protected:
  void SetUp() override {
    ShellSmoke::SetUp();
    config_ = config_with_ann();
    Result<CacheConnection> cache = open_cache(config_);
    ASSERT_TRUE(cache) << cache.error();
    const std::string raw = photos_letter();
    ASSERT_LT(raw.size(), std::size_t{1} << 20);  // the attack's size, under a megabyte
    Envelope row;
    row.account_id = "acct-ann";
    row.folder = "INBOX";
    row.uid = kPhotosUid;
    row.message_id = "photos@example.test";
    row.subject = "Our photos";
    row.from = {"Ann Archer", "ann@example.test"};
    row.date = 1'799'000'000;
    row.size = static_cast<std::uint32_t>(raw.size());
    row.seen = true;
    ASSERT_TRUE(upsert_envelopes(*cache, {row}));
    ASSERT_TRUE(save_folder_state(*cache, "acct-ann", "INBOX", kUidValidity, 2, 1, 0));
    ASSERT_TRUE(store_body(*cache, "acct-ann", "INBOX", kPhotosUid, raw));
  }

  // tovra_email with the web processes' bound lowered to `megabytes`
  // (0: as shipped), its main window shown.
  void start_program(std::size_t megabytes) {
    program_.reset();
    if (megabytes != 0) more_environment_["TOVRA_WEB_PROCESS_MEGABYTES"] = std::to_string(megabytes);
    program_.emplace(std::vector<std::string>{TOVRA_EMAIL_PATH}, environment(), stderr_file());
    ASSERT_TRUE(program_->started());
    for (auto deadline = std::chrono::steady_clock::now() + kStartLimit;
         (main_ = keyboard_.window_titled("Tovra Email")) == 0 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(200ms);
    }
    ASSERT_NE(main_, 0u) << "the main window never showed";
    // Its list drawn from the cache, the page's start settled.
    std::this_thread::sleep_for(8s);
    baseline_ = resident();
  }

  // The resident bytes of the program's web processes, together.
  std::size_t resident() const {
    std::size_t sum = 0;
    for (const pid_t pid : descendant_processes(program_->pid(), "WebKitWebProces")) sum += resident_bytes(pid);
    return sum;
  }

  // The user steps to the first message of the list ("j"), once the window
  // has the focus.
  void open_first_message() {
    main_ = keyboard_.window_titled("Tovra Email");
    ASSERT_NE(main_, 0u);
    keyboard_.press(main_, XK_j);
  }

  // The most the web processes held while `seconds` went by.
  std::size_t peak_over(std::chrono::seconds seconds) {
    std::size_t peak = 0;
    for (auto end = std::chrono::steady_clock::now() + seconds; std::chrono::steady_clock::now() < end;) {
      peak = std::max(peak, resident());
      std::this_thread::sleep_for(100ms);
    }
    return peak;
  }

  std::filesystem::path config_;
  Keyboard keyboard_{display_->name()};
  std::optional<ChildProcess> program_;
  Window main_ = 0;
  std::size_t baseline_ = 0;
};

TEST_F(MessageCosts, TheAttacksPhotosCostTwoPhotosAndAPagePastItsMemoryBoundIsEndedAndItsMessageRemembered) {
  ASSERT_TRUE(keyboard_.open());
  const std::filesystem::path failures = config_ / "layout-failures.json";

  // As shipped: the message is shown, two photos drawn, the rest in words.
  start_program(0);
  open_first_message();
  const std::size_t peak = peak_over(20s);
  EXPECT_GE(peak, baseline_ + kTwoPhotos / 2) << "the photos were never drawn: " << (peak >> 20) << " MB" << said();
  EXPECT_LT(peak, baseline_ + kTwoPhotosDrawnAtMost) << (baseline_ >> 20) << " MB before, " << (peak >> 20) << " MB at most";
  EXPECT_EQ(lines_starting("The page of window main "), 0) << said();
  EXPECT_FALSE(std::filesystem::exists(failures));

  // Below what the two photos take: the shell's own watch ends the page, the
  // message is remembered with its mailbox and comes back as its text.
  const std::size_t bound = (baseline_ + kTwoPhotos / 2) >> 20;
  start_program(bound);
  open_first_message();
  for (auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
       lines_starting("The page of window main ") == 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_EQ(lines_starting("The web process of window main took "), 1) << "bound " << bound << " MB" << said();
  EXPECT_EQ(lines_starting("The page of window main passed its memory limit; it is loaded again"), 1) << said();
  ASSERT_TRUE(std::filesystem::exists(failures));
  const json::Value kept = json::parse_strict(read_file(failures)).value();
  EXPECT_EQ(kept["messages"], json::Value::parse(R"([{"account_id":"acct-ann","folder":"INBOX","uidvalidity":4242,)"
                                                  R"("uid":1,"headers_only":false,"text_shown":false}])"));
  // Loaded again where it was, the message as its text: no photo, no end.
  EXPECT_LT(peak_over(15s), std::size_t{bound} << 20);
  EXPECT_EQ(lines_starting("The page of window main "), 1) << said();
}

// The icon of 100 x 100 as an animation of `frames` frames (its acTL chunk
// after the header), which a page keeps decoded frame by frame.
std::string animated_icon(std::uint32_t frames) {
  std::string still = photo(0, 100);
  const std::size_t after_header = 8 + 12 + 13;
  return still.insert(after_header, chunk("acTL", big32(frames) + big32(0)));
}

// Remote images the user lets load share what the message's own images
// left (the probe's page, where a body can be put by a script): once its
// photos have taken the message's pixels, a remote photo stands as the words
// and its alt text; alone, remote images are shown, but not an animation
// whose frames together pass the message's pixels. The program fetches each
// address once; the page asks for none itself.
class RemoteImages : public ShellSmoke {
 protected:
  RemoteImages()
      : server_(home_.path(), [](const peers::HttpRequest& request) {
          peers::HttpReply reply;
          reply.headers = {{"Content-Type", "image/png"}};
          reply.body = request.target == "/small.png"     ? photo(0, 100)
                       : request.target == "/dancing.png" ? animated_icon(5001)
                                                          : photo(1);
          return reply;
        }, peers::HttpsServer::Mode::plain) {}

  // The body shown on a paper of its own in the main window; then, once
  // every image has come, the text of its tree and the images drawn.
  json::Value shown(const std::string& html) {
    const std::string script =
        "let paper = document.getElementById('remote-paper');"
        " if (!paper) { paper = document.createElement('div'); paper.id = 'remote-paper'; document.body.append(paper); }"
        " const body = MailBody.showMailBody(paper, " + json::compact(json::Value(html)) + ");"
        " for (let i = 0; i < 100 && [...body.querySelectorAll('img')].some((image) => !image.complete"
        " || getComputedStyle(image).display === 'none'); i++) await new Promise((done) => setTimeout(done, 100));"
        " return [body.textContent, [...body.querySelectorAll('img')].filter((image) =>"
        " getComputedStyle(image).display !== 'none').map((image) => image.alt)]";
    return ask("js main " + script);
  }

  std::string remote(const std::string& name, const std::string& alt) {
    return "<img alt=\"" + alt + "\" src=\"http://127.0.0.1:" + std::to_string(server_.port()) + "/" + name + "\">";
  }

  peers::HttpsServer server_;
};

TEST_F(RemoteImages, RemoteImagesTheUserAllowsShareWhatTheMessagesOwnImagesLeft) {
  start_probe();
  ASSERT_TRUE(handed_over_by(std::chrono::steady_clock::now() + kStartLimit)) << windows().dump();
  wait_for_bridge("main");
  const std::string own = "<img alt=\"first\" src=\"data:image/png;base64," + base64_encode(photo(2)) +
                          "\"><img alt=\"second\" src=\"data:image/png;base64," + base64_encode(photo(3)) + "\">";
  // The photos leave 20,002 pixels: the icon's 10,000 fit, the photo does not.
  EXPECT_EQ(shown(own + remote("big.png", "remote photo") + remote("small.png", "remote icon")),
            json::Value::array({"[Image too large to show] remote photo",
                                json::Value::array({"first", "second", "remote icon"})}));
  const json::Value alone = shown(remote("big.png", "remote photo") + remote("small.png", "remote icon"));
  EXPECT_EQ(alone[1], json::Value::array({"remote photo", "remote icon"})) << alone.dump();
  // 100 x 100 pixels 5,001 times: one frame more than the message may take.
  EXPECT_EQ(shown(remote("dancing.png", "dancing") + remote("small.png", "icon") + remote("small.png", "again")),
            json::Value::array({"[Image too large to show] dancing", json::Value::array({"icon", "again"})}));
  std::map<std::string, int> asked;
  for (const peers::HttpRequest& request : server_.requests()) ++asked[request.target];
  EXPECT_EQ(asked, (std::map<std::string, int>{{"/big.png", 2}, {"/small.png", 3}, {"/dancing.png", 1}}))
      << "one request for each address each time a body is shown";
}

}  // namespace
}  // namespace tovra::testing
