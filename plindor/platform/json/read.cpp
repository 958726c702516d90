#include "plindor/platform/json/read.hpp"

#include <boost/json/parser.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace plindor::json {

namespace {

// The memory of one parse, refused past its cap. The document's pieces are cut from blocks that
// grow by doubling up to kMaxBlock, and a large piece (a long list's values, a long text) takes a
// block of its own size, so that the document costs about what it holds; the parser's stack grows
// by taking a larger buffer and freeing the old one, and what it frees is counted off, so that
// only the stack it holds counts. Every piece comes from the allocator, whatever the text's size:
// mapping a large text's pieces apart cost each parse a page fault a page and an unmapping that
// stops every thread of the process, ten times the parse itself; the engine gives a large body's
// freed memory back to the system off the request's thread instead (http::MemoryReturn).
class BoundedArena final : public boost::json::memory_resource {
 public:
  struct Exhausted : std::bad_alloc {};

  // `scratch` is set to the resource for the parser's stack, which lives as long as the arena.
  BoundedArena(std::size_t cap, boost::json::memory_resource** scratch)
      : budget_{cap}, blocks_{budget_, false}, scratch_{budget_, true} {
    *scratch = &scratch_;
  }

 private:
  struct Budget {
    const std::size_t cap;
    std::size_t used = 0;

    void Take(std::size_t n) {
      if (n > cap - used) throw Exhausted();
      used += n;
    }
  };

  // Memory against the budget, each piece headed by what it took. The arena's blocks are freed
  // only as the document goes, so they are never counted off (nothing is taken after); the stack's
  // buffers are counted off as they are freed.
  class Counted final : public boost::json::memory_resource {
   public:
    Counted(Budget& budget, bool counts_off) : budget_(budget), counts_off_(counts_off) {}

   private:
    struct alignas(alignof(std::max_align_t)) Head {
      std::size_t taken;
    };

    void* do_allocate(std::size_t n, std::size_t align) override {
      if (align > alignof(Head) || n > std::numeric_limits<std::size_t>::max() / 2) throw Exhausted();
      const std::size_t taken = sizeof(Head) + n;
      budget_.Take(taken);
      void* p = std::malloc(taken);
      if (p == nullptr) {
        budget_.used -= taken;
        throw std::bad_alloc();
      }
      return ::new (p) Head{taken} + 1;
    }
    void do_deallocate(void* p, std::size_t, std::size_t) override {
      Head* head = static_cast<Head*>(p) - 1;
      const std::size_t taken = head->taken;
      std::free(head);
      if (counts_off_) budget_.used -= taken;
    }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

    Budget& budget_;
    const bool counts_off_;
  };

  // The document's pieces, freed all at once with the arena. Every piece is a multiple of
  // kAlign, so that the next one starts aligned.
  class Pieces {
   public:
    explicit Pieces(Counted& upstream) : upstream_(upstream) {}
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;
    ~Pieces() {
      while (blocks_) {
        Block* b = blocks_;
        blocks_ = b->next;
        upstream_.deallocate(b, b->size, kAlign);
      }
    }

    void* Allocate(std::size_t n, std::size_t align) {
      if (align > kAlign || n > std::numeric_limits<std::size_t>::max() / 2) throw Exhausted();
      n = (n + kAlign - 1) / kAlign * kAlign;
      if (n > kMaxBlock / 4) return Take(n)->data();
      if (n > left_) {
        Block* b = Take(std::max(next_, n));
        at_ = b->data();
        left_ = b->size - sizeof(Block);
        next_ = std::min(next_ * 2, kMaxBlock);
      }
      void* p = at_;
      at_ += n;
      left_ -= n;
      return p;
    }

   private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kMaxBlock = 64 * 1024;
    struct alignas(kAlign) Block {
      Block* next;
      std::size_t size;  // the header included
      char* data() { return reinterpret_cast<char*>(this + 1); }
    };

    Block* Take(std::size_t n) {
      const std::size_t size = sizeof(Block) + n;
      Block* b = ::new (upstream_.allocate(size, kAlign)) Block{blocks_, size};
      blocks_ = b;
      return b;
    }

    Counted& upstream_;
    Block* blocks_ = nullptr;
    char* at_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_ = 1024;
  };

  void* do_allocate(std::size_t n, std::size_t align) override { return pieces_.Allocate(n, align); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  Budget budget_;
  Counted blocks_;
  Counted scratch_;
  Pieces pieces_{blocks_};
};

ReadFailure Failure(ReadFailure::Kind kind, std::string message) { return {kind, std::move(message)}; }

}  // namespace

std::size_t MemoryCap(std::size_t text_size) {
  // A form's document holds its texts about once (twice while one is being read); lists of tiny
  // values cost more per byte of text, and the slack covers them in the small bodies forms are.
  constexpr std::size_t kSlack = 1 << 20;
  constexpr std::size_t kPerTextByte = 4;
  if (text_size > (std::numeric_limits<std::size_t>::max() - kSlack) / kPerTextByte)
    return std::numeric_limits<std::size_t>::max();
  return kSlack + kPerTextByte * text_size;
}

std::expected<boost::json::value, ReadFailure> ReadBounded(std::string_view text) {
  using Kind = ReadFailure::Kind;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return std::unexpected(Failure(Kind::Empty, "empty JSON text"));
  // The document owns the arena: it lives as long as the value does, and goes with it at once.
  // The parser, and with it its stack, goes before.
  boost::json::memory_resource* scratch = nullptr;
  auto arena = boost::json::make_shared_resource<BoundedArena>(MemoryCap(text.size()), &scratch);
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::json::parser parser(boost::json::storage_ptr(scratch), options);
  parser.reset(arena);
  boost::system::error_code ec;
  try {
    parser.write(text.data(), text.size(), ec);
  } catch (const BoundedArena::Exhausted&) {
    return std::unexpected(Failure(Kind::TooLarge, "JSON document too large"));
  }
  if (ec == boost::json::error::too_deep)
    return std::unexpected(Failure(Kind::TooLarge, fmt::format("JSON nested deeper than {} levels", kMaxDepth)));
  if (ec) return std::unexpected(Failure(Kind::Malformed, "malformed JSON: " + ec.message()));
  return parser.release();
}

}  // namespace plindor::json
