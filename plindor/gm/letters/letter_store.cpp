/*
 * Holds the letters in memory, counts them against bounds and spreads them over two files: the
 * store's own, rewritten at each save, and an append-only one for deleted letters. idx_ has an
 * entry for each known id; data_ holds the letter itself until it is archived, after which the
 * entry keeps its place in the second file. Changes to letters swap the old entry for the new in
 * the sums and collect warnings under mu_, which are logged after its release. SaveDb archives
 * before it encodes, and LoadDb reads the deleted letters first.
 */
#include "plindor/gm/letters/letter_store.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <charconv>
#include <fmt/format.h>
#include <limits>

#include "plindor/forms/paging.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/file_db.hpp"

namespace plindor::filedb {

namespace {

template <class T>
void Read(const boost::json::object& o, const char* key, T& out) {
  if (auto* v = o.if_contains(key); v && !v->is_null()) out = boost::json::value_to<T>(*v);
}

// Throws when v or an attachment is not an object or a member has the wrong type, so callers
// decode inside a try. Absent and null members keep their defaults, and an "ext" that is not an
// array gives no attachments.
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

// Deleted by an operator: in files of every version the status says so.
bool IsDeleted(const forms::EmailItem& l) { return l.Deleted || l.Status == forms::kEmailDeleted; }

// The counter after `id`: ids never come round again.
Result<std::int64_t> After(std::int64_t id) {
  // The largest id has no successor, and adding 1 to it would be signed overflow.
  if (id == std::numeric_limits<std::int64_t>::max()) return Fail("邮件编号已用尽");
  return id + 1;
}

// At 90 % of a bound.
bool Near(std::size_t held, std::size_t bound) { return held >= bound - bound / 10; }

// Called after mu_ is released, so that a slow log does not hold up the store's other users.
void Warn(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) log::Warn("{}", line);
}

// A line of the deleted letters' file: one letter, with its id.
std::optional<forms::EmailItem> ArchivedLetter(std::string_view line) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(line, ec);
  if (ec || !v.is_object()) return std::nullopt;
  try {
    forms::EmailItem letter = DecodeLetter(v);
    // An index entry needs a usable id, so a line without a positive one counts as unreadable,
    // just like broken JSON.
    if (letter.Id <= 0) return std::nullopt;
    return letter;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::size_t LetterBytes(const forms::EmailItem& l) {
  // Numbers, keys and status of a letter as the file writes them stay below this.
  constexpr std::size_t kAllowance = 512;
  constexpr std::size_t kPerAttachment = 32;
  // A title of 10 bytes, a content of 100 and one attachment with an id of 4 and a count of 2
  // bytes, the other texts empty, make 512 + 110 + 32 + 6 = 660.
  std::size_t n = kAllowance + l.Title.size() + l.Content.size() + l.Sender.size() + l.Recievers.size() + l.Opt.size();
  for (const auto& x : l.Ext) n += kPerAttachment + x.Id.size() + x.Count.size();
  return n;
}

// Leaves archived and at to their defaults, so it suits letters held in data_, not entries that
// point into the deleted letters' file.
LetterStore::Entry LetterStore::EntryOf(const forms::EmailItem& letter) {
  return {.bytes = LetterBytes(letter), .pending = letter.Status == forms::kEmailPending, .deleted = IsDeleted(letter)};
}

// Deleted letters weigh nothing in either sum. The caller holds mu_.
void LetterStore::Count(const Entry& e) {
  if (e.deleted) return;
  ++kept_;
  bytes_ += e.bytes;  // the letters are in memory already: their sizes add up without wrapping
}

// Needs the entry exactly as it was counted, so it runs before the entry is overwritten. When a
// letter of 600 bytes is marked deleted, the old entry takes off one letter and 600 bytes, and
// counting the new one adds nothing.
void LetterStore::Uncount(const Entry& e) {
  if (e.deleted) return;
  --kept_;
  bytes_ -= e.bytes;
}

// The two flags remember the last check, so a bound warns when it is crossed and not at each
// change after that. With a bound of 10000 letters, 9000 warns, 9001 is silent, 8999 clears the
// flag and the next 9000 warns again. The caller holds mu_.
std::vector<std::string> LetterStore::Crossings() {
  std::vector<std::string> lines;
  bool letters = Near(kept_, bounds_.letters), bytes = Near(bytes_, bounds_.bytes);
  if (letters && !near_letters_)
    lines.push_back(fmt::format("emailDB: {} keeps {} letters, 90% of its bound of {} letters; deleting letters frees room",
                                name_, kept_, bounds_.letters));
  if (bytes && !near_bytes_)
    lines.push_back(fmt::format("emailDB: {} keeps {} bytes of letters, 90% of its bound of {} bytes; deleting letters "
                                "frees room",
                                name_, bytes_, bounds_.bytes));
  near_letters_ = letters;
  near_bytes_ = bytes;
  return lines;
}

// Gives null for an archived letter too: its id is still in the index, but the letter has left
// data_. The pointer is good only while the caller holds mu_.
forms::EmailItem* LetterStore::Stored(std::int64_t id) {
  if (!idx_.contains(id)) return nullptr;
  auto found = data_.find(std::to_string(id));
  return found == data_.end() ? nullptr : &found->second;
}

Result<> LetterStore::LoadDb() {
  absl::btree_map<std::int64_t, Entry> idx;
  std::int64_t highest = 0;
  std::size_t unread = 0;
  auto walked = WalkArchive(archive_, [&](std::string_view line, ArchivedAt at) {
    auto letter = ArchivedLetter(line);
    if (!letter) {
      ++unread;
      return;
    }
    highest = std::max(highest, letter->Id);
    // When an id has several lines, the last one in the file wins.
    idx.insert_or_assign(letter->Id, Entry{.deleted = true, .archived = true, .at = at});
  });
  if (!walked) return std::unexpected(walked.error());
  // Such a line is most likely an append a crash cut short: the letter is still in the store's file.
  if (unread > 0) log::Warn("emailDB: {} holds {} lines that are not letters; they are left as they are", archive_, unread);
  std::int64_t ai = 1;
  if (highest > 0) {
    auto next = After(highest);
    if (!next) return Fail("decode " + archive_ + ": letter id " + std::to_string(highest) + " leaves no id after it");
    ai = *next;
  }
  {
    // Put in place before the store's own file is read: should that fail below, the store still
    // knows the deleted letters, and its counter lies above their ids.
    std::lock_guard lock(mu_);
    ai_ = ai;
    idx_ = idx;
    data_.clear();
    kept_ = bytes_ = 0;
    near_letters_ = near_bytes_ = false;
  }

  auto jv = utility::LoadDb(name_);
  if (!jv) return std::unexpected(jv.error());
  if (!jv->is_object()) return Fail("decode " + name_ + ": not an object");
  std::map<std::string, forms::EmailItem> data;
  try {
    const auto& obj = jv->as_object();
    // The file can raise the counter but not pull it below what the deleted letters call for.
    if (auto* v = obj.if_contains("ai"); v && !v->is_null()) ai = std::max(ai, boost::json::value_to<std::int64_t>(*v));
    if (auto* v = obj.if_contains("data"); v && !v->is_null()) {
      for (const auto& [key, value] : v->as_object()) {
        if (value.is_null()) continue;
        std::int64_t id = 0;
        std::string_view k = key;
        auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), id);
        if (ec != std::errc() || p != k.data() + k.size()) return Fail("decode " + name_ + ": bad letter id " + std::string(k));
        // Taken before the skip below, so that the id of an archived letter counts as well.
        highest = std::max(highest, id);
        auto letter = DecodeLetter(value);
        // Deleted since this file was written: the deleted letters' file holds it as it was then.
        if (auto kept = idx.find(id); kept != idx.end() && kept->second.archived) continue;
        idx.insert_or_assign(id, EntryOf(letter));  // "01" after "1"
        data[std::string(k)] = std::move(letter);
      }
    }
  } catch (const std::exception& e) {
    return Fail("decode " + name_ + ": " + e.what());
  }
  // The counter stays above every id either file names.
  if (highest >= ai) {
    auto next = After(highest);
    if (!next) return Fail("decode " + name_ + ": letter id " + std::to_string(highest) + " leaves no id after it");
    ai = *next;
  }
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(mu_);
    ai_ = ai;
    data_ = std::move(data);
    idx_ = std::move(idx);
    // The sums are built anew from the whole index, in which the archived entries add nothing.
    kept_ = 0;
    bytes_ = 0;
    for (const auto& [id, e] : idx_) Count(e);
    // Cleared so that a store loaded near a bound warns at once, whatever was logged before the
    // load.
    near_letters_ = near_bytes_ = false;
    warnings = Crossings();
  }
  Warn(warnings);
  return {};
}

std::string LetterStore::Encode() const {
  std::lock_guard lock(mu_);
  return EncodeLocked();
}

// The caller holds mu_. The keys "ai" and "data" are the ones LoadDb looks for, and an empty store
// with counter 1 begins {"ai":1,"data":{}. Letters marked deleted but not yet archived are still
// in data_ and are written too.
std::string LetterStore::EncodeLocked() const {
  // Letter by letter into the text: a save holds the text and one letter's value, not a second
  // copy of the whole store.
  std::string out = R"({"ai":)";
  json::AppendNumber(out, ai_);
  out += R"(,"data":{)";
  bool first = true;
  for (const auto& [key, letter] : data_) {
    if (!first) out += ',';
    first = false;
    json::AppendString(out, key);
    out += ':';
    json::Append(out, boost::json::value_from(letter));
  }
  out += R"(},"name":)";
  json::AppendString(out, name_);
  out += '}';
  return out;
}

Result<> LetterStore::SaveDb() {
  // The letters are encoded under the store's mutex; the files are written after it is released,
  // so the list and the letter routes do not wait for the disk.
  std::lock_guard saving(save_mu_);
  // A deleted letter leaves memory and the store's file only once its own file holds it, so a
  // crash between the two writes finds it in both, never in neither.
  auto archived = ArchiveDeleted();
  // A failed move does not stop the save: the letters concerned are still in data_ and go into the
  // store's file as before, and the next save tries again. The failure is returned at the end,
  // even when the file was written.
  if (!archived) log::Error("emailDB: cannot move the deleted letters to {}: {}", archive_, archived.error().message);
  std::string text;
  // A failure to encode returns before the store's file is replaced, so the file of the last save
  // stays.
  try {
    std::lock_guard lock(mu_);
    text = EncodeLocked();
  } catch (const std::exception& e) {
    return utility::detail::EncodeFailed(e);
  }
  auto written = utility::detail::ReplaceFile(text, name_);
  if (!archived) return archived;
  return written;
}

// Works in three steps: copies the deleted letters into lines under mu_, appends them without it
// so that nobody waits for the disk, then takes mu_ again to record their places. The caller holds
// save_mu_, which keeps a second append from starting in between.
Result<> LetterStore::ArchiveDeleted() {
  std::vector<std::int64_t> ids;
  std::vector<std::string> lines;
  try {
    std::lock_guard lock(mu_);
    for (const auto& [id, e] : idx_) {
      if (!e.deleted || e.archived) continue;
      auto found = data_.find(std::to_string(id));
      if (found == data_.end()) continue;
      // A copy, so that setting the id leaves the stored letter untouched.
      forms::EmailItem letter = found->second;
      letter.Id = id;  // the line names its letter
      lines.push_back(json::Serialize(boost::json::value_from(letter)));
      ids.push_back(id);
    }
  } catch (const std::exception& e) {
    return utility::detail::EncodeFailed(e);
  }
  if (lines.empty()) return {};
  auto at = AppendArchive(archive_, lines);
  if (!at) return std::unexpected(at.error());
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto it = idx_.find(ids[i]);
    // The index was open to others during the write, so each id is looked up again, and an entry
    // that is gone or no longer marked deleted is left alone.
    if (it == idx_.end() || !it->second.deleted || it->second.archived) continue;
    it->second.archived = true;
    // ids and lines were filled together, so place i belongs to id i.
    it->second.at = (*at)[i];
    data_.erase(std::to_string(ids[i]));
  }
  return {};
}

Result<std::int64_t> LetterStore::Add(forms::EmailItem letter) {
  // Worked out before the lock and before an id is given, which is possible because the size does
  // not depend on the id.
  Entry e = EntryOf(letter);
  std::vector<std::string> warnings;
  std::int64_t id = 0;
  {
    std::lock_guard lock(mu_);
    if (letter.Id == 0) letter.Id = ai_;
    id = letter.Id;
    auto old = idx_.find(id);
    // A deleted letter cannot be replaced, whether it is still in memory or already archived.
    if (old != idx_.end() && old->second.deleted) return Fail("邮件状态无法编辑");
    bool was_kept = old != idx_.end();
    if (e.deleted) {
      // The index less the kept letters is the number of deleted ones, archived or not. A letter
      // that arrives deleted is held against this bound alone.
      if (idx_.size() - kept_ >= bounds_.deleted)
        return Fail(fmt::format("已删除邮件数量已达上限{}封，停止后端并移走{}可释放空间", bounds_.deleted,
                                std::string_view(archive_).substr(archive_.find_last_of('/') + 1)));
    } else {
      if (!was_kept && kept_ >= bounds_.letters)
        return Fail(fmt::format("邮件数量已达上限{}封，删除邮件可释放空间", bounds_.letters));
      // The bytes of all other kept letters. With a bound of 1000, 900 held and an old version of
      // 200, the rest is 700: a new version of 250 fits, one of 350 does not. The check below
      // compares the rest with the bound first, because the unsigned subtraction would wrap
      // otherwise.
      std::size_t rest = bytes_ - (was_kept ? old->second.bytes : 0);
      bool grows = !was_kept || e.bytes > old->second.bytes;
      // A store read above its bytes takes its letters back, but nothing larger.
      if (grows && (rest > bounds_.bytes || e.bytes > bounds_.bytes - rest))
        return Fail(fmt::format("邮件总大小超出范围：最多{}字节，删除邮件可释放空间", bounds_.bytes));
    }
    // Every store advances the counter, an edit's too; it never falls back to an id held.
    auto next = After(std::max(ai_, id));
    // The last point of refusal: nothing but the local copy has changed so far. From counter 5,
    // storing id 9 leads to 10, and storing id 2 after that leads to 11.
    if (!next) return std::unexpected(next.error());
    ai_ = *next;
    // Must come before the insert, which overwrites the old entry and can invalidate the iterator.
    if (old != idx_.end()) Uncount(old->second);
    data_[std::to_string(id)] = std::move(letter);
    idx_.insert_or_assign(id, e);
    Count(e);
    warnings = Crossings();
  }
  Warn(warnings);
  return id;
}

// Drops the id from index and memory at once and writes nothing to the deleted letters' file,
// unlike a letter marked as deleted. The counter stays, so the id is not handed out again.
Result<> LetterStore::Remove(std::int64_t id) {
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(mu_);
    auto found = idx_.find(id);
    if (found == idx_.end()) return Fail("不存在该值");
    Uncount(found->second);
    idx_.erase(found);
    data_.erase(std::to_string(id));
    warnings = Crossings();
  }
  Warn(warnings);
  return {};
}

// Gives the letters in memory, highest id first. One marked deleted is among them until a save
// archives it.
std::vector<forms::EmailItem> LetterStore::All() const {
  std::lock_guard lock(mu_);
  std::vector<forms::EmailItem> out;
  out.reserve(data_.size());
  for (auto it = idx_.rbegin(); it != idx_.rend(); ++it) {
    if (it->second.archived) continue;
    if (auto found = data_.find(std::to_string(it->first)); found != data_.end()) out.push_back(found->second);
  }
  return out;
}

// Finds nothing for an archived letter, although its id is in the index; Deleted tells that case
// from an unknown id.
std::optional<forms::EmailItem> LetterStore::Find(std::int64_t id) const {
  std::lock_guard lock(mu_);
  if (!idx_.contains(id)) return std::nullopt;
  auto found = data_.find(std::to_string(id));
  if (found == data_.end()) return std::nullopt;
  return found->second;
}

bool LetterStore::Deleted(std::int64_t id) const {
  std::lock_guard lock(mu_);
  auto found = idx_.find(id);
  return found != idx_.end() && found->second.deleted;
}

bool LetterStore::Change(std::int64_t id, const std::function<void(forms::EmailItem&)>& change) {
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(mu_);
    forms::EmailItem* letter = Stored(id);
    if (!letter) return false;
    // Runs under mu_, so the store's other users wait for it. The new id would not be followed if
    // it changed one: index and map keep the old key.
    change(*letter);
    Entry& e = idx_[id];
    // The entry still describes the letter before the change, which is what the sums contain.
    Uncount(e);
    e = EntryOf(*letter);
    Count(e);
    warnings = Crossings();
  }
  Warn(warnings);
  return true;
}

std::vector<forms::EmailItem> LetterStore::ChangeEach(const std::function<bool(const forms::EmailItem&)>& pick,
                                                     const std::function<void(forms::EmailItem&)>& change) {
  std::vector<forms::EmailItem> changed;
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(mu_);
    for (auto it = idx_.rbegin(); it != idx_.rend(); ++it) {
      if (it->second.archived) continue;
      auto found = data_.find(std::to_string(it->first));
      // Letters marked deleted but not yet archived are offered to pick as well.
      if (found == data_.end() || !pick(found->second)) continue;
      change(found->second);
      Uncount(it->second);
      // Only the entry's value is replaced and no id is added or removed, so the walk over the
      // index stays valid.
      it->second = EntryOf(found->second);
      Count(it->second);
      changed.push_back(found->second);
    }
    warnings = Crossings();
  }
  Warn(warnings);
  return changed;
}

Result<LetterStore::Page> LetterStore::ListPage(const forms::Paging& paging) const {
  Page out;
  std::vector<std::size_t> slots;  // the page's places of letters in the deleted letters' file
  std::vector<ArchivedAt> where;
  {
    std::lock_guard lock(mu_);
    // Deleted letters count here, archived or not, since the list shows them too.
    out.total = idx_.size();
    forms::PageSpan span = forms::PageRange(paging, out.total);
    out.list.reserve(span.Last - span.First);
    // The order walked twice: the pending letters, then the others, each by id descending. Only
    // the page's letters are read from the map.
    std::size_t at = 0;
    // With ids 1 to 5, of which 2 and 4 are pending, the order is 4, 2, 5, 3, 1, and a span from 1
    // up to but not including 3 gives 2 and 5.
    for (bool pending : {true, false}) {
      for (auto it = idx_.rbegin(); it != idx_.rend() && at < span.Last; ++it) {
        if (it->second.pending != pending) continue;
        if (at++ < span.First) continue;
        if (it->second.archived) {
          // An empty letter holds the place, so the page keeps its order until the line is read
          // below.
          slots.push_back(out.list.size());
          where.push_back(it->second.at);
          out.list.emplace_back();
        } else if (auto found = data_.find(std::to_string(it->first)); found != data_.end()) {
          out.list.push_back(found->second);
        }
      }
    }
  }
  // Lines once written never change: they are read without the store's mutex.
  auto lines = ReadArchived(archive_, where);
  if (!lines) return std::unexpected(lines.error());
  // The lines come back in the order of where, so line i fills slot i.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto letter = ArchivedLetter((*lines)[i]);
    if (!letter) return Fail("decode " + archive_ + ": no letter at byte " + std::to_string(where[i].offset));
    out.list[slots[i]] = std::move(*letter);
  }
  return out;
}

// Counts each id in the index, deleted and archived ones included; Kept leaves the deleted ones
// out.
std::size_t LetterStore::Size() const {
  std::lock_guard lock(mu_);
  return idx_.size();
}

std::size_t LetterStore::Kept() const {
  std::lock_guard lock(mu_);
  return kept_;
}

// The sum of LetterBytes over the letters not deleted, which is an allowance and not the size of
// the file.
std::size_t LetterStore::Bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

// Asks pick about the letters in memory; archived ones are not read back for it.
std::size_t LetterStore::Count(const std::function<bool(const forms::EmailItem&)>& pick) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& [key, letter] : data_) n += pick(letter) ? 1 : 0;
  return n;
}

// The id that the next letter added with id 0 would take, as long as no other store comes first.
std::int64_t LetterStore::AutoIncrement() const {
  std::lock_guard lock(mu_);
  return ai_;
}

}  // namespace plindor::filedb
