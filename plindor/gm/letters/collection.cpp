/*
 * Keeps the letters in a map by id text beside an ordered index of numeric ids, and loads and
 * saves them as one JSON document. Map and index change together under mu_, and lookups give
 * copies, so callers never read a stored letter outside the lock. LoadDb builds everything aside
 * and moves it in at the end. SaveDb and Encode both build the document through Encoder, which
 * relies on its caller for the lock.
 */
#include "plindor/gm/letters/collection.hpp"

#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <charconv>

#include "plindor/platform/json/write.hpp"
#include "plindor/utility/file_db.hpp"

namespace plindor::filedb {

namespace {

template <class T>
void Read(const boost::json::object& o, const char* key, T& out) {
  // An absent or null member leaves out at its default; a value of the wrong type throws, and
  // LoadDb turns that into an error.
  if (auto* v = o.if_contains(key); v && !v->is_null()) out = boost::json::value_to<T>(*v);
}

forms::EmailItem DecodeLetter(const boost::json::value& v) {
  const auto& o = v.as_object();
  forms::EmailItem l;
  Read(o, "id", l.Id);
  Read(o, "title", l.Title);
  Read(o, "content", l.Content);
  Read(o, "type", l.Type);
  if (auto* ext = o.if_contains("ext"); ext && ext->is_array()) {
    for (const auto& e : ext->as_array()) {
      forms::EmailItemExt x;
      Read(e.as_object(), "id", x.Id);
      Read(e.as_object(), "count", x.Count);
      l.Ext.push_back(std::move(x));
    }
  }
  Read(o, "sender", l.Sender);
  Read(o, "recievers", l.Recievers);
  Read(o, "sendWay", l.SendWay);
  Read(o, "sendAt", l.SendAt);
  Read(o, "sentAt", l.SentAt);
  Read(o, "expired", l.Expired);
  Read(o, "opt", l.Opt);
  Read(o, "status", l.Status);
  Read(o, "deleted", l.Deleted);
  Read(o, "operatorId", l.OperatorId);
  Read(o, "recieverType", l.RecieverType);
  return l;
}

}  // namespace

struct Encoder {
  const Collection* c;
  // The caller holds the store's mutex.
  boost::json::value Value() const {
    boost::json::object data;
    for (const auto& [key, letter] : c->data_) data[key] = boost::json::value_from(letter);
    boost::json::object root;
    root["ai"] = c->ai_;
    root["data"] = std::move(data);
    root["name"] = c->name_;
    return root;
  }
};

// Lets value_from take an Encoder like any other value; the mutex must be held here too.
void tag_invoke(const boost::json::value_from_tag&, boost::json::value& jv, const Encoder& e) { jv = e.Value(); }

Result<> Collection::LoadDb() {
  auto jv = utility::LoadDb(name_);
  if (!jv) return std::unexpected(jv.error());
  if (!jv->is_object()) return Fail("decode " + name_ + ": not an object");
  std::int64_t ai = 1;
  std::map<std::string, forms::EmailItem> data;
  absl::btree_set<std::int64_t> idx;
  try {
    const auto& obj = jv->as_object();
    if (auto* v = obj.if_contains("ai"); v && !v->is_null()) ai = boost::json::value_to<std::int64_t>(*v);
    if (auto* v = obj.if_contains("data"); v && !v->is_null()) {
      for (const auto& [key, value] : v->as_object()) {
        if (value.is_null()) continue;
        std::int64_t id = 0;
        std::string_view k = key;
        auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), id);
        // The whole key must be a number: "12x" and an empty key both fail the load.
        if (ec != std::errc() || p != k.data() + k.size()) return Fail("decode " + name_ + ": bad letter id " + std::string(k));
        data[std::string(k)] = DecodeLetter(value);
        idx.insert(id);
      }
    }
  } catch (const std::exception& e) {
    return Fail("decode " + name_ + ": " + e.what());
  }
  // A failure above returns before this point and leaves the store as it was.
  std::lock_guard lock(mu_);
  ai_ = ai;
  data_ = std::move(data);
  idx_ = std::move(idx);
  return {};
}

// The mutex goes along with the encoder because Encoder::Value needs it held.
Result<> Collection::SaveDb() { return utility::SaveDb(mu_, Encoder{this}, name_); }

std::string Collection::Encode() const {
  std::lock_guard lock(mu_);
  return json::Serialize(Encoder{this}.Value());
}

Result<std::int64_t> Collection::Add(forms::EmailItem letter) {
  std::lock_guard lock(mu_);
  if (letter.Id == 0) letter.Id = ai_;
  std::int64_t id = letter.Id;
  data_[std::to_string(id)] = std::move(letter);
  // With the counter at 5, a letter with id 0 is stored as 5 and the counter becomes 6; storing id
  // 2 again replaces that letter and still moves the counter to 7.
  ++ai_;
  idx_.insert(id);
  return id;
}

Result<> Collection::Remove(std::int64_t id) {
  std::lock_guard lock(mu_);
  if (idx_.erase(id) == 0) return Fail("不存在该值");
  data_.erase(std::to_string(id));
  return {};
}

std::vector<forms::EmailItem> Collection::All() const {
  std::lock_guard lock(mu_);
  std::vector<forms::EmailItem> out;
  out.reserve(idx_.size());
  // The index gives the numeric order; the map's text keys would put 10 before 2.
  for (auto it = idx_.rbegin(); it != idx_.rend(); ++it) {
    if (auto found = data_.find(std::to_string(*it)); found != data_.end()) out.push_back(found->second);
  }
  return out;
}

std::optional<forms::EmailItem> Collection::Find(std::int64_t id) const {
  std::lock_guard lock(mu_);
  if (!idx_.contains(id)) return std::nullopt;
  auto found = data_.find(std::to_string(id));
  if (found == data_.end()) return std::nullopt;
  return found->second;
}

bool Collection::Change(std::int64_t id, const std::function<void(forms::EmailItem&)>& change) {
  std::lock_guard lock(mu_);
  auto found = data_.find(std::to_string(id));
  if (!idx_.contains(id) || found == data_.end()) return false;
  // Runs with mu_ held, and a std::mutex cannot be locked twice by one thread: change must not
  // call back into the store. It must also leave the id alone, since neither the map key nor the
  // index follows it.
  change(found->second);
  return true;
}

std::int64_t Collection::AutoIncrement() const {
  std::lock_guard lock(mu_);
  return ai_;
}

}  // namespace plindor::filedb
