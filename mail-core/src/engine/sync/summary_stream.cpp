#include "engine/sync/summary_stream.hpp"

#include <algorithm>

#include "engine/sync/header_summary.hpp"

namespace tovra {
namespace {

// Small enough that summaries start early in a large FETCH, large enough
// that a worker wakes up seldom.
constexpr std::size_t kBatchReplies = 128;
// The reading thread parses the IMAP stream meanwhile; the workers keep up
// with it long before this many are busy.
constexpr unsigned kMaxWorkers = 3;

}  // namespace

SummaryStream::SummaryStream(std::string account_id, std::string folder)
    : account_id_(std::move(account_id)), folder_(std::move(folder)) { pending_.reserve(kBatchReplies); }

SummaryStream::~SummaryStream() { stop(); }

void SummaryStream::add(imap::FetchData&& reply) {
  if (!reply.uid) return;
  pending_.push_back(std::move(reply));
  if (pending_.size() >= kBatchReplies) submit();
}

void SummaryStream::submit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(Batch{std::move(pending_), {}});
  }
  pending_ = {};
  pending_.reserve(kBatchReplies);
  unsigned wanted = std::min(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()));
  if (workers_.size() < wanted) workers_.emplace_back([this] { work(true); });
  else ready_.notify_one();
}

void SummaryStream::summarise(Batch& batch) {
  batch.envelopes.reserve(batch.replies.size());
  for (const imap::FetchData& reply : batch.replies) batch.envelopes.push_back(summary_from_fetch(reply, account_id_, folder_));
  batch.replies = {};
}

void SummaryStream::work(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (wait) ready_.wait(lock, [this] { return closed_ || next_batch_ < batches_.size(); });
    if (next_batch_ >= batches_.size()) return;
    Batch& batch = batches_[next_batch_++];
    lock.unlock();
    summarise(batch);
    lock.lock();
  }
}

void SummaryStream::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

std::vector<Envelope> SummaryStream::finish() {
  if (!pending_.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(Batch{std::move(pending_), {}});
    pending_ = {};
  }
  // The calling thread helps with what is left rather than wait idle.
  work(false);
  stop();
  std::size_t total = 0;
  for (const Batch& batch : batches_) total += batch.envelopes.size();
  std::vector<Envelope> envelopes;
  envelopes.reserve(total);
  for (Batch& batch : batches_) {
    std::move(batch.envelopes.begin(), batch.envelopes.end(), std::back_inserter(envelopes));
  }
  batches_.clear();
  next_batch_ = 0;
  return envelopes;
}

}  // namespace tovra
