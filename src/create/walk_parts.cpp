#include "create/walk_parts.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace delver {

namespace {

// Outcomes waiting to be told, all parts together, before a walker waits.
constexpr std::size_t kWaitingBytes = std::size_t{1} << 20;
// A walker publishes its outcomes in chunks of about this size, or, while the teller
// waits for them, at least this often.
constexpr std::size_t kChunkBytes = 4096;
constexpr auto kAwaitedEvery = std::chrono::milliseconds(10);
// How often the teller asks the sink for a stop while it waits for a walker.
constexpr auto kPoll = std::chrono::milliseconds(50);

// One outcome: a tag byte (what it is, the side, whether the subtree is left out, the
// status's kind), the status's domain and number for a system refusal, the depth, and
// the name's length and characters. A given part: the tag and the part's number.
enum Kind : std::uint8_t { kNamed = 0, kAtDepth = 1, kGiven = 2 };
constexpr unsigned kSideBit = 1u << 2;
constexpr unsigned kLeftOutBit = 1u << 3;
constexpr unsigned kCodeShift = 4;

void PutNumber(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

std::uint64_t TakeNumber(const std::string& in, std::size_t& pos) {
  std::uint64_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[pos++]);
    n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

}  // namespace

void PartOutcomes::Add(Side side, std::size_t depth, PathView name, const Status& status,
                       bool left_out) {
  unsigned tag = name.empty() ? kAtDepth : kNamed;
  if (side == Side::kSource) tag |= kSideBit;
  if (left_out) tag |= kLeftOutBit;
  tag |= static_cast<unsigned>(status.code) << kCodeShift;
  buffer_.push_back(static_cast<char>(tag));
  if (status.code == Status::kSystem) {
    buffer_.push_back(static_cast<char>(status.domain));
    PutNumber(buffer_, status.error);
  }
  PutNumber(buffer_, depth);
  if (!name.empty()) {
    PutNumber(buffer_, name.size());
    buffer_.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(PathChar));
  }
  if (buffer_.size() >= kChunkBytes ||
      (parts_.Awaited(part_) && std::chrono::steady_clock::now() - published_ >= kAwaitedEvery)) {
    Publish(false);
  }
}

void PartOutcomes::AddPart(Part* given) {
  buffer_.push_back(static_cast<char>(kGiven));
  PutNumber(buffer_, given->number);
  if (buffer_.size() >= kChunkBytes) Publish(false);
}

void PartOutcomes::Finish() {
  if (finished_) return;
  finished_ = true;
  Publish(true);
}

void PartOutcomes::Publish(bool last) {
  std::string chunk;
  chunk.swap(buffer_);
  parts_.Publish(part_, std::move(chunk), last);
  published_ = std::chrono::steady_clock::now();
  if (!last) buffer_.reserve(kChunkBytes + 64);
}

Parts::Parts(unsigned walkers, Run run) : run_(std::move(run)) {
  for (unsigned i = 0; i < walkers; ++i) threads_.emplace_back([this] { Serve(); });
}

Parts::~Parts() {
  {
    // Also when the teller left early (an exception): no walker waits for it any more.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    stop_ = true;
  }
  work_cv_.notify_all();
  room_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void Parts::StopAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  room_cv_.notify_all();
}

Part* Parts::Give(std::unique_ptr<Part> part) {
  Part* p = part.get();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    p->number = next_number_++;
    owned_.emplace(p->number, std::move(part));
    queue_.push_back(p);
    ++queued_;
  }
  work_cv_.notify_one();
  return p;
}

void Parts::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    Part* part = queue_.front();
    queue_.pop_front();
    --queued_;
    ++busy_;
    part->started = true;
    told_cv_.notify_all();
    lock.unlock();
    PartOutcomes outcomes(*this, *part);
    try {
      run_(*part, &outcomes);
    } catch (...) {
      // Kept before the part is marked finished, so that the teller, done with it,
      // finds the exception; the rest is stopped.
      lock.lock();
      if (!error_) error_ = std::current_exception();
      stop_ = true;
      room_cv_.notify_all();
      lock.unlock();
    }
    outcomes.Finish();
    lock.lock();
    --busy_;
  }
}

void Parts::Publish(Part& part, std::string chunk, bool last) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!chunk.empty()) {
    waiting_bytes_ += chunk.size();
    part.told.push_back(std::move(chunk));
  }
  if (last) part.finished = true;
  if (&part == current_ || last) told_cv_.notify_all();
  if (last) return;
  room_cv_.wait(lock,
                [&] { return waiting_bytes_ <= kWaitingBytes || &part == current_ || stop_; });
}

void Parts::Tell(std::unique_ptr<Part> root, Report& report, CreationSink* sink, PathChar separator,
                 bool dry_run) {
  // Where the teller is in one part's outcomes: the texts of the folders on the way
  // down so far (their lengths at each depth) and the chunk being read.
  struct Cursor {
    Part* part;
    PathText src;
    PathText dst;
    std::vector<std::pair<std::size_t, std::size_t>> lengths;
    std::string chunk;
    std::size_t pos = 0;
  };
  auto open = [](Part* part) {
    Cursor c{part, part->src_text, part->dst_text, {}, {}, 0};
    c.lengths.emplace_back(c.src.size(), c.dst.size());
    return c;
  };
  auto stop_if_asked = [&] {
    if (!stop_ && ShouldStop(report, sink)) StopAll();
  };

  std::vector<Cursor> cursors;
  cursors.push_back(open(Give(std::move(root))));
  PathText name;
  while (!cursors.empty()) {
    if (cursors.back().pos == cursors.back().chunk.size()) {
      Cursor& c = cursors.back();
      std::unique_lock<std::mutex> lock(mutex_);
      if (current_ != c.part) {
        current_ = c.part;
        room_cv_.notify_all();
      }
      bool done = false;
      for (;;) {
        if (!c.part->told.empty()) {
          c.chunk = std::move(c.part->told.front());
          c.part->told.pop_front();
          c.pos = 0;
          waiting_bytes_ -= c.chunk.size();
          room_cv_.notify_all();
          break;
        }
        if (c.part->finished) {
          done = true;
          break;
        }
        if (!c.part->started && busy_ == threads_.size()) {
          // Every walker is busy, or waits for the teller: the part is done here, and
          // it tells its outcomes itself as it goes.
          c.part->started = true;
          queue_.erase(std::find(queue_.begin(), queue_.end(), c.part));
          --queued_;
          lock.unlock();
          run_(*c.part, nullptr);
          lock.lock();
          c.part->finished = true;
          continue;
        }
        awaited_ = c.part;
        told_cv_.wait_for(lock, kPoll);
        awaited_ = nullptr;
        lock.unlock();
        stop_if_asked();
        lock.lock();
      }
      if (done) {
        owned_.erase(c.part->number);
        cursors.pop_back();
      }
      continue;
    }

    Cursor& c = cursors.back();
    const unsigned tag = static_cast<unsigned char>(c.chunk[c.pos++]);
    if ((tag & 3u) == kGiven) {
      const std::uint64_t number = TakeNumber(c.chunk, c.pos);
      Part* given = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        given = owned_.at(number).get();
      }
      cursors.push_back(open(given));
      continue;
    }
    Status status;
    status.code = static_cast<Status::Code>(tag >> kCodeShift);
    if (status.code == Status::kSystem) {
      status.domain = static_cast<Status::Domain>(c.chunk[c.pos++]);
      status.error = static_cast<std::uint32_t>(TakeNumber(c.chunk, c.pos));
    }
    const auto depth = static_cast<std::size_t>(TakeNumber(c.chunk, c.pos));
    if ((tag & 3u) == kNamed) {
      const auto length = static_cast<std::size_t>(TakeNumber(c.chunk, c.pos));
      // Copied out: the characters need not be aligned in the chunk.
      name.resize(length);
      std::memcpy(name.data(), c.chunk.data() + c.pos, length * sizeof(PathChar));
      c.pos += length * sizeof(PathChar);
      // The same name continues both texts: the tree is reproduced name for name.
      const auto [src_len, dst_len] = c.lengths[depth - 1];
      c.src.resize(src_len);
      c.src += separator;
      c.src += name;
      c.dst.resize(dst_len);
      c.dst += separator;
      c.dst += name;
      c.lengths.resize(depth + 1);
      c.lengths[depth] = {c.src.size(), c.dst.size()};
    } else {
      c.lengths.resize(depth + 1);
      c.src.resize(c.lengths[depth].first);
      c.dst.resize(c.lengths[depth].second);
    }
    stop_if_asked();
    if (dry_run && report.stopped) continue;
    const PathText& told = (tag & kSideBit) != 0 ? c.src : c.dst;
    if ((tag & kLeftOutBit) != 0) {
      RecordFailure(report, sink, told, status, true);
    } else {
      Record(report, sink, told, status);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

}  // namespace delver
