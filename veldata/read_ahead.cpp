#include "veldata/read_ahead.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace talvorin::veldata {

namespace {

// Records per batch handed over, and batches under way: enough to keep both threads busy,
// and a few megabytes of the widest records.
constexpr std::size_t kBatch = 256;
constexpr std::size_t kBatchesAhead = 4;

using Batch = std::vector<RecordImage>;

// What the reader's failure makes the source's emit throw, to unwind the source.
struct ReaderStopped {};

// The hand-over between the source's thread and the reader.
class Channel {
 public:
  // Source side: an empty batch to fill, recycled from the reader; nullptr once the reader stopped.
  std::unique_ptr<Batch> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFree_.wait(lock, [&] { return stopped_ || full_.size() < kBatchesAhead; });
    if (stopped_) return nullptr;
    if (spare_.empty()) return std::make_unique<Batch>();
    std::unique_ptr<Batch> batch = std::move(spare_.back());
    spare_.pop_back();
    return batch;
  }
  void put(std::unique_ptr<Batch> batch, std::size_t used) {
    std::lock_guard<std::mutex> lock(mutex_);
    full_.emplace_back(std::move(batch), used);
    filled_.notify_one();
  }
  void finish(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    failure_ = std::move(failure);
    filled_.notify_one();
  }

  // Reader side: the next batch and how many of its records are used; nullptr at the end.
  std::pair<std::unique_ptr<Batch>, std::size_t> next() {
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [&] { return done_ || !full_.empty(); });
    if (full_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return {nullptr, 0};
    }
    auto batch = std::move(full_.front());
    full_.pop_front();
    spaceFree_.notify_one();
    return batch;
  }
  void giveBack(std::unique_ptr<Batch> batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(batch));
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    spaceFree_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable filled_, spaceFree_;
  std::deque<std::pair<std::unique_ptr<Batch>, std::size_t>> full_;
  std::vector<std::unique_ptr<Batch>> spare_;
  bool done_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

void runSource(const RecordSource& source, Channel& channel) {
  std::unique_ptr<Batch> batch;
  std::size_t used = 0;
  try {
    source([&](const RecordImage& r) {
      if (!batch) {
        batch = channel.take();
        if (!batch) throw ReaderStopped{};
        used = 0;
      }
      if (used == batch->size()) {
        batch->push_back(r);
      } else {
        RecordImage& slot = (*batch)[used];
        if (&slot.layout() == &r.layout()) {
          slot.copyFrom(r.data());
          slot.recordNumber = r.recordNumber;
        } else {
          slot = r;
        }
      }
      if (++used == kBatch) {
        channel.put(std::move(batch), used);
        batch.reset();
      }
    });
    if (batch) channel.put(std::move(batch), used);
    channel.finish(nullptr);
  } catch (const ReaderStopped&) {
    channel.finish(nullptr);
  } catch (...) {
    if (batch) channel.put(std::move(batch), used);
    channel.finish(std::current_exception());
  }
}

}  // namespace

RecordSource readAhead(RecordSource source) {
  return [source = std::move(source)](const std::function<void(const RecordImage&)>& emit) {
    Channel channel;
    // Declared after the channel, so the thread is joined before the channel goes.
    std::jthread worker([&] { runSource(source, channel); });
    try {
      for (;;) {
        auto [batch, used] = channel.next();
        if (!batch) break;
        for (std::size_t i = 0; i < used; ++i) emit((*batch)[i]);
        channel.giveBack(std::move(batch));
      }
    } catch (...) {
      channel.stop();
      throw;
    }
  };
}

}  // namespace talvorin::veldata
