#include "plindor/platform/bind/read.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>

#include <fmt/format.h>

#include <new>

namespace plindor::bind::detail {

namespace {

std::string_view KindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a flag";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "a number";
    case boost::json::kind::string: return "a text";
    case boost::json::kind::array: return "a list";
    case boost::json::kind::object: return "an object";
  }
  return "a value";
}

forms::BindError Other(std::string message) {
  return {forms::BindError::Kind::Other, {}, std::move(message)};
}

forms::BindError TooLarge(std::string message) {
  return {forms::BindError::Kind::TooLarge, {}, std::move(message)};
}

bool HasBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

Source Pick(const Input& in, Way way) {
  switch (way) {
    case Way::Query: return Source::Query;
    case Way::Json: return Source::Json;
    case Way::Request: break;
  }
  if (in.method == "GET") return Source::Query;
  return MediaType(in.content_type) == "application/json" ? Source::Json : Source::Form;
}

std::optional<forms::BindError> CollectPairs(const Input& in, bool with_body, Pairs& out) {
  std::string err;
  if (with_body && HasBody(in.method)) {
    std::string media = MediaType(in.content_type);
    if (media == "application/x-www-form-urlencoded") {
      if (!ParseUrlEncoded(in.body, out, err)) return Other(err);
    } else if (media == "multipart/form-data") {
      auto boundary = HeaderParam(in.content_type, "boundary");
      if (!boundary) return Other("multipart body without a boundary");
      if (!ParseMultipart(in.body, *boundary, out, err)) return Other(err);
    }
  }
  if (!ParseUrlEncoded(in.query, out, err)) return Other(err);
  return std::nullopt;
}

namespace {

// The memory of one parsed document, the parser's scratch included: taken in growing blocks
// (the large ones are mapped, so they go back to the system when the document goes) and refused
// past `cap` bytes, so that a small text full of tiny values cannot become a large document.
class BoundedArena final : public boost::json::memory_resource {
 public:
  struct Exhausted : std::bad_alloc {};

  explicit BoundedArena(std::size_t cap) : blocks_(cap) {}

 private:
  class Blocks final : public boost::json::memory_resource {
   public:
    explicit Blocks(std::size_t cap) : cap_(cap) {}

   private:
    void* do_allocate(std::size_t n, std::size_t align) override {
      if (n > cap_ - used_) throw Exhausted();
      void* p = ::operator new(n, std::align_val_t(align));
      used_ += n;
      return p;
    }
    // The arena gives its blocks back only as it goes, and not always with the size it asked
    // for: freed unsized, and never counted off (nothing is taken after that).
    void do_deallocate(void* p, std::size_t, std::size_t align) override { ::operator delete(p, std::align_val_t(align)); }
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

    const std::size_t cap_;
    std::size_t used_ = 0;
  };

  void* do_allocate(std::size_t n, std::size_t align) override { return arena_.allocate(n, align); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  Blocks blocks_;
  boost::json::monotonic_resource arena_{1024, &blocks_};
};

}  // namespace

std::size_t JsonDocumentCap(std::size_t text_size) {
  // A form's document holds its texts about once (twice while one is being read); lists of tiny
  // values cost more per byte of text, and the slack covers them in the small bodies forms are.
  constexpr std::size_t kSlack = 1 << 20;
  constexpr std::size_t kPerTextByte = 4;
  if (text_size > (std::numeric_limits<std::size_t>::max() - kSlack) / kPerTextByte)
    return std::numeric_limits<std::size_t>::max();
  return kSlack + kPerTextByte * text_size;
}

std::optional<forms::BindError> ParseJson(std::string_view text, boost::json::value& out) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Other("empty JSON text");
  // The document owns its arena: it lives as long as the value does, and goes with it at once.
  boost::json::storage_ptr memory = boost::json::make_shared_resource<BoundedArena>(JsonDocumentCap(text.size()));
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  boost::json::parser parser(memory, options);
  parser.reset(memory);
  boost::system::error_code ec;
  try {
    parser.write(text.data(), text.size(), ec);
  } catch (const BoundedArena::Exhausted&) {
    return TooLarge("JSON document too large");
  }
  if (ec == boost::json::error::too_deep) return TooLarge(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
  if (ec) return Other("malformed JSON: " + ec.message());
  out = parser.release();
  return std::nullopt;
}

forms::BindError Unparsable(std::string_view key, std::string_view want, ParseFailure why) {
  forms::BindError e = Other(why == ParseFailure::Range ? fmt::format("key \"{}\": out of range for {}", key, want)
                                                         : fmt::format("key \"{}\": not {}", key, want));
  e.key = key;
  return e;
}

forms::BindError NotUtf8(std::string_view key) {
  forms::BindError e = Other(fmt::format("key \"{}\": text is not valid UTF-8", key));
  e.key = key;
  return e;
}

forms::BindError Mismatch(std::string_view key, std::string_view want, const boost::json::value& got) {
  return {forms::BindError::Kind::JsonType, {}, fmt::format("key \"{}\": wants {}, got {}", key, want, KindName(got)),
          std::string(key)};
}

forms::BindError RuleFailed(std::string_view form, std::vector<forms::FieldError> fields) {
  std::string message(form);
  const char* sep = ": ";
  for (const auto& f : fields) {
    message += fmt::format("{}field {} fails rule {}", sep, f.field, f.rule);
    sep = "; ";
  }
  return {forms::BindError::Kind::Fields, std::move(fields), std::move(message)};
}

}  // namespace plindor::bind::detail
