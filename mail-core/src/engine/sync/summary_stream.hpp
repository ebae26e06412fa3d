#pragma once
// Header summaries made while the FETCH that carries them is still arriving:
// replies are taken in batches by a few worker threads, each reply freed as
// soon as it is summarised, so a large window costs little beyond the FETCH
// itself and never holds all of its header blocks at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "message/envelope.hpp"
#include "engine/imap/response.hpp"

namespace tovra {

class SummaryStream {
 public:
  SummaryStream(std::string account_id, std::string folder);
  ~SummaryStream();
  SummaryStream(const SummaryStream&) = delete;
  SummaryStream& operator=(const SummaryStream&) = delete;

  // One reply as it arrives; a reply without a UID is dropped.
  void add(imap::FetchData&& reply);
  // Every summary in reply order, once all replies are in. A window smaller
  // than one batch is summarised here, on the calling thread.
  std::vector<Envelope> finish();

 private:
  struct Batch {
    std::vector<imap::FetchData> replies;
    std::vector<Envelope> envelopes;
  };

  std::string account_id_;
  std::string folder_;
  std::vector<imap::FetchData> pending_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> batches_;  // grows at the back only: workers keep references
  std::size_t next_batch_ = 0;
  bool closed_ = false;
  std::vector<std::thread> workers_;

  void submit();
  // Summarises unclaimed batches until none is left; with wait, also waits
  // for batches still to come until the stream is closed.
  void work(bool wait);
  void summarise(Batch& batch);
  void stop();
};

}  // namespace tovra
