#include "sanitize/html_worker_pool.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "sanitize/html_worker_process.hpp"
#include "sanitize/html_worker_protocol.hpp"

namespace tovra {
namespace {

// The parser's tree of a megabyte of markup is a few dozen megabytes, and
// long bodies are parsed a megabyte at a time; the helper also holds the
// body, its text and the sanitised result.
ParseLimits limits_for(std::size_t html_bytes, const RenderOptions& options) {
  return {parse_time_budget(html_bytes), (std::size_t{1} << 30) + 8 * html_bytes,
          max_reply_bytes(html_bytes, options)};
}

// A body every working helper parses at once: one that fails it is broken.
constexpr std::string_view kSmallBody = "<p>Hello</p>";

constexpr std::string_view kNoAnswer = "the HTML helper did not parse a small message in time";

// Whether the helper answers the small body with the markup it should.
bool parses_small_body(HtmlWorkerProcess& worker) {
  const RenderOptions options;
  std::string reply;
  if (worker.exchange(encode_parse_request(kSmallBody, options), limits_for(kSmallBody.size(), options), reply) !=
      HtmlWorkerProcess::Outcome::answered) {
    return false;
  }
  const std::optional<SanitizedHtml> parsed = decode_parse_reply(reply);
  return parsed && parsed->html == kSmallBody;
}

std::filesystem::path running_program() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Why no helper could be used: none beside the program, or one there that
// cannot be run (its execute permission taken away, say).
std::string absent_html_worker() {
  const std::string missing = "could not find the HTML helper " + std::string(kHtmlWorkerName) + " beside the program";
  const std::filesystem::path program = running_program();
  if (program.empty()) return missing;
  const std::filesystem::path beside = program.parent_path() / kHtmlWorkerName;
  std::error_code ignored;
  if (!std::filesystem::exists(beside, ignored)) return missing;
  const int error = access(beside.c_str(), X_OK) == 0 ? 0 : errno;
  return "could not run the HTML helper " + beside.string() + ": " +
         (error == EACCES ? std::string("it is not executable") : std::system_category().message(error));
}

Result<std::unique_ptr<HtmlWorkerProcess>> start_html_worker() {
  const std::string path = find_html_worker();
  if (path.empty()) return fail(absent_html_worker());
  return HtmlWorkerProcess::start(path);
}

// Parses at the same time; more callers wait for a helper to be free.
std::size_t most_workers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4); }

class WorkerPool {
 public:
  WorkerParse parse(std::string_view html, const RenderOptions& options) {
    const std::string request = encode_parse_request(html, options);
    // A helper that ended while idle (killed from outside, say) did not see
    // the request: one fresh helper gets it instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::unique_ptr<HtmlWorkerProcess> worker = acquire();
      if (!worker) return {.no_helper = true};
      std::string reply;
      const HtmlWorkerProcess::Outcome outcome = worker->exchange(request, limits_for(html.size(), options), reply);
      if (outcome == HtmlWorkerProcess::Outcome::answered) {
        std::optional<SanitizedHtml> result = decode_parse_reply(reply);
        if (result) clear_problem();
        release(result ? std::move(worker) : nullptr);
        return {.parsed = std::move(result)};
      }
      release(nullptr);
      if (outcome == HtmlWorkerProcess::Outcome::failed) return {.no_helper = !helper_works()};
    }
    return {};
  }

  std::optional<std::string> problem() {
    std::lock_guard lock(mutex_);
    return problem_;
  }

  std::optional<std::string> problem_to_say() {
    std::lock_guard lock(mutex_);
    if (!problem_ || problem_said_) return std::nullopt;
    problem_said_ = true;
    return problem_;
  }

  void prepare() {
    std::unique_lock lock(mutex_);
    if (running_ > 0) return;
    ++running_;
    lock.unlock();
    std::unique_ptr<HtmlWorkerProcess> worker = start();
    lock.lock();
    if (worker) {
      idle_.push_back(std::move(worker));
    } else {
      --running_;
    }
    changed_.notify_one();
  }

 private:
  std::unique_ptr<HtmlWorkerProcess> acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !idle_.empty() || running_ < most_workers(); });
      if (idle_.empty()) break;
      std::unique_ptr<HtmlWorkerProcess> worker = std::move(idle_.back());
      idle_.pop_back();
      if (worker->alive()) return worker;
      --running_;  // ended between parses (killed from outside, say); reaped here
    }
    ++running_;
    lock.unlock();
    std::unique_ptr<HtmlWorkerProcess> worker = start();
    if (!worker) {
      lock.lock();
      --running_;
      changed_.notify_one();
    }
    return worker;
  }

  // Gives a helper back, or, given none, counts the one it stood for as gone.
  void release(std::unique_ptr<HtmlWorkerProcess> worker) {
    std::lock_guard lock(mutex_);
    if (worker) {
      idle_.push_back(std::move(worker));
    } else {
      --running_;
    }
    changed_.notify_one();
  }

  std::unique_ptr<HtmlWorkerProcess> start() {
    Result<std::unique_ptr<HtmlWorkerProcess>> started = start_html_worker();
    if (!started) {
      note_problem(started.error());
      return nullptr;
    }
    return std::move(*started);
  }

  // After a parse failed: markup the parser cannot survive ends only the
  // helper that had it, so a fresh one parses a small body at once. One
  // that does not is a helper that hangs or fails on everything.
  bool helper_works() {
    std::unique_ptr<HtmlWorkerProcess> worker = acquire();
    if (!worker) return false;
    if (!parses_small_body(*worker)) {
      release(nullptr);
      note_problem(std::string(kNoAnswer));
      return false;
    }
    release(std::move(worker));
    return true;
  }

  void note_problem(const std::string& sentence) {
    std::lock_guard lock(mutex_);
    if (!problem_) std::fprintf(stderr, "tovra: %s; messages are shown as their text.\n", sentence.c_str());
    problem_ = sentence;
  }

  void clear_problem() {
    std::lock_guard lock(mutex_);
    problem_.reset();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<HtmlWorkerProcess>> idle_;
  std::size_t running_ = 0;  // helpers idle, working or being started
  std::optional<std::string> problem_;
  bool problem_said_ = false;  // by the window
};

// Never destroyed: threads of the program may still parse while it exits.
// The helpers see their socket close when the program ends and end too.
WorkerPool& pool() {
  static WorkerPool* const instance = new WorkerPool;
  return *instance;
}

#if defined(TOVRA_BUILD_FOLDER) && defined(TOVRA_BUILD_HTML_WORKER)
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}
#endif

}  // namespace

std::string find_html_worker() {
  const std::filesystem::path program = running_program();
  if (program.empty()) return {};
  const std::filesystem::path beside = program.parent_path() / kHtmlWorkerName;
  if (access(beside.c_str(), X_OK) == 0) return beside.string();
#if defined(TOVRA_BUILD_FOLDER) && defined(TOVRA_BUILD_HTML_WORKER)
  // The programs and tests of a build lie in folders of their own; an
  // installed program never looks into a build folder.
  if (is_within(program, TOVRA_BUILD_FOLDER) && access(TOVRA_BUILD_HTML_WORKER, X_OK) == 0) {
    return TOVRA_BUILD_HTML_WORKER;
  }
#endif
  return {};
}

WorkerParse sanitize_in_worker(std::string_view html, const RenderOptions& options) {
  return pool().parse(html, options);
}

std::optional<std::string> html_worker_problem() { return pool().problem(); }

std::optional<std::string> html_worker_problem_to_say() { return pool().problem_to_say(); }

std::optional<std::string> check_html_worker() {
  const std::string path = find_html_worker();
  if (path.empty()) return start_html_worker().error();
  return check_html_worker(path);
}

std::optional<std::string> check_html_worker(const std::string& path) {
  Result<std::unique_ptr<HtmlWorkerProcess>> started = HtmlWorkerProcess::start(path);
  if (!started) return started.error();
  if (!parses_small_body(**started)) return std::string(kNoAnswer);
  return std::nullopt;
}

void prepare_html_worker() { pool().prepare(); }

}  // namespace tovra
