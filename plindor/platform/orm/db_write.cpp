/*
 * Turns records into MySQL writes, finds or creates a single record, walks a table in key order
 * and builds a text key for a read. The DB methods work on a finalized copy of the statement,
 * whose state and record type steer the rest. FirstOrInit reads one row and fills the record;
 * FirstOrCreate builds on it, handing a miss to Insert and a hit with assignments to RunUpdate.
 * Fields are reached through column metadata, so a caller's record pointer must be of the type
 * that metadata describes.
 */
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/db_render.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/sql_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::orm {

using namespace db_detail;

// ---- record writes ----

Result<void> DB::Insert(std::span<void* const> records, bool upsert) const {
  DB d = Finalized();
  // The reference points into the state d holds, so d must outlive it and not be reassigned.
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  if (!d.meta_) return Fail("insert needs a record type");
  if (records.empty()) return {};
  const TableMeta& m = *d.meta_;
  Render r = RenderOf(d, s);
  Time now = Time::Now();

  // Stamps go into the records before any SQL is built, so the row and the caller's record carry
  // the same time. An upsert renews the update time even when one is set; a plain insert keeps a
  // nonzero one.
  for (void* rec : records) {
    for (const ColumnMeta& c : m.columns) {
      void* f = c.address(rec);
      bool stamp = (c.auto_create_time && IsZeroField(c.kind, f)) ||
                   (c.auto_update_time && (upsert || IsZeroField(c.kind, f)));
      if (stamp) (void)StoreValue(c, rec, StampFor(c, now));
    }
  }

  std::vector<const ColumnMeta*> cols;
  for (const ColumnMeta& c : m.columns) {
    if (r.Omitted(c.name)) continue;
    if (c.auto_increment) {
      // One column list serves all rows, so a single preset key brings the column in for the whole
      // batch. Keys 7 and 0 give the values 7 and NULL, and MySQL generates a key for the NULL.
      bool any = std::any_of(records.begin(), records.end(), [&](void* rec) { return !IsZeroField(c.kind, c.address(rec)); });
      if (!any) continue;  // left to the database
    }
    cols.push_back(&c);
  }

  Expr sql("INSERT ");
  if (!s.insert_modifier.empty()) sql.sql += s.insert_modifier + " ";
  sql.sql += "INTO " + QuoteIdent(r.table) + " (";
  for (std::size_t i = 0; i < cols.size(); ++i) sql.sql += (i ? "," : "") + QuoteIdent(cols[i]->name);
  sql.sql += ") VALUES ";
  for (std::size_t n = 0; n < records.size(); ++n) {
    void* rec = records[n];
    sql.sql += n ? ",(" : "(";
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const ColumnMeta& c = *cols[i];
      void* f = c.address(rec);
      if (i) sql.sql += ",";
      // A declared default value is stored in the record and then bound below, since f still
      // points at that field. A textual default is left to the server through the DEFAULT keyword,
      // so the record keeps its zero value.
      if (IsZeroField(c.kind, f) && !c.auto_increment) {
        if (c.default_value) {  // the record takes the declared default
          (void)StoreValue(c, rec, *c.default_value);
        } else if (c.default_text) {
          sql.sql += "DEFAULT";
          continue;
        } else if (c.kind == FieldKind::Time && !c.not_null) {
          sql.sql += "NULL";  // a nullable time column keeps no zero date
          continue;
        }
      }
      if (c.auto_increment && IsZeroField(c.kind, f)) {
        sql.sql += "NULL";
        continue;
      }
      Value v = LoadValue(c.kind, f);
      // LoadValue sees only the kind and the field, so the column's secret mark has to be copied
      // here.
      v.secret = c.secret;
      sql.sql += "?";
      sql.args.push_back(std::move(v));
    }
    sql.sql += ")";
  }

  // For a column name and an auto-increment key id this yields
  // `name`=VALUES(`name`),`id`=LAST_INSERT_ID(`id`).
  auto update_list = [&](const std::vector<const ColumnMeta*>& targets) {
    std::string out;
    for (const ColumnMeta* c : targets) {
      if (!out.empty()) out += ",";
      out += QuoteIdent(c->name) + "=VALUES(" + QuoteIdent(c->name) + ")";
    }
    // The affected row's key then comes back as the insert id, inserted or updated.
    if (m.auto_increment) {
      const std::string& key = m.columns[*m.auto_increment].name;
      out += (out.empty() ? "" : ",") + QuoteIdent(key) + "=LAST_INSERT_ID(" + QuoteIdent(key) + ")";
    }
    return out;
  };
  auto all_but_key = [&] {
    std::vector<const ColumnMeta*> t;
    // Starting from cols keeps omitted columns out of the update as well. The primary key and
    // creation time of an existing row survive the upsert.
    for (const ColumnMeta* c : cols)
      if (!c->primary_key && !c->auto_create_time) t.push_back(c);
    return t;
  };
  if (upsert || (s.on_conflict && s.on_conflict->update_all)) {
    sql.sql += " ON DUPLICATE KEY UPDATE " + update_list(all_but_key());
  } else if (s.on_conflict && s.on_conflict->do_nothing) {
    // Setting a column to itself leaves the existing row as it was, while errors other than a
    // duplicate key still surface, which INSERT IGNORE would hide. Without a primary key the first
    // column serves.
    const ColumnMeta& key = m.columns[m.primary.empty() ? 0 : m.primary[0]];
    sql.sql += " ON DUPLICATE KEY UPDATE " + QuoteIdent(key.name) + "=" + QuoteIdent(key.name);
  } else if (s.on_conflict && !s.on_conflict->update.empty()) {
    std::vector<const ColumnMeta*> t;
    for (const std::string& name : s.on_conflict->update) t.push_back(m.Find(name));
    sql.sql += " ON DUPLICATE KEY UPDATE " + update_list(t);
  }

  auto out = d.Send(sql, false);
  if (!out) return std::unexpected(out.error());
  // MySQL reports one id for the whole statement, the first generated one, so the others are
  // counted up from it. With id 10, step 2 and record keys 0, 5, 0 the records end up with 10, 5
  // and 12. Several records get ids only if the affected count equals their number, because a
  // duplicate-key update counts 2 for a changed row.
  if (m.auto_increment && out->insert_id != 0) {
    const ColumnMeta& key = m.columns[*m.auto_increment];
    bool all_inserted = out->affected == static_cast<std::int64_t>(records.size());
    if (records.size() == 1 || all_inserted) {
      std::uint64_t id = out->insert_id;
      for (void* rec : records) {
        if (!IsZeroField(key.kind, key.address(rec))) continue;
        (void)StoreValue(key, rec, Value(id));
        id += out->auto_increment_step;
      }
    }
  }
  return {};
}

// Writes only nonzero fields: a record with key 5, a name and a zero age sets the name and leaves
// the age alone. Nonzero primary key fields become conditions; with none set, only the statement's
// own conditions are passed on.
Result<std::int64_t> DB::UpdateRecord(const void* record) const {
  const TableMeta* m = model();
  if (!m) return Fail("update from a record needs a record type");
  // Deferred scopes may route the table: the key condition names the table they choose.
  DB d = Finalized();
  Render r = RenderOf(d, S(d.state_));
  std::vector<std::pair<std::string, Expr>> set;
  std::vector<Cond> extra;
  for (const ColumnMeta& c : m->columns) {
    const void* f = c.Address(record);
    if (c.primary_key) {
      if (!IsZeroField(c.kind, f))
        extra.emplace_back(QuoteIdent(r.qualifier) + "." + QuoteIdent(c.name) + " = ?", std::vector<Value>{LoadValue(c.kind, f)});
      continue;
    }
    if (r.Omitted(c.name) || IsZeroField(c.kind, f) || c.auto_update_time) continue;
    Value v = LoadValue(c.kind, f);
    v.secret = c.secret;
    set.emplace_back(c.name, Expr("?", {std::move(v)}));
  }
  // A type with an update-time column goes on to RunUpdate even when no other field is set.
  bool stamps = std::any_of(m->columns.begin(), m->columns.end(), [](const ColumnMeta& c) { return c.auto_update_time; });
  if (set.empty() && !stamps) return 0;  // nothing to write
  return d.RunUpdate(std::move(set), std::move(extra));
}

// Returns whether a row matched. On a miss the record is filled from equality conditions, then
// attrs, then assign, so a later source overrides an earlier one; on a hit only assign is laid
// over the decoded row. Names that are no column of the record type are skipped. Nothing is
// written to the database here.
Result<bool> DB::FirstOrInit(void* record) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (!d.meta_) return Fail("FirstOrInit needs a record type");
  auto rows = d.Read(Pick::First);
  if (!rows) return std::unexpected(rows.error());
  bool matched = rows->rows() > 0;
  if (matched) {
    if (auto r = DecodeRow(*d.meta_, *rows, 0, record, ScanTargets(*d.meta_, *rows)); !r) return std::unexpected(r.error());
  } else {
    std::string qualifier = d.QualifierName();
    for (const auto& w : s.where) {
      // Only a plain AND equality on this statement's own table fixes a field's value. An OR
      // branch or a joined table's column says nothing certain about the new record.
      if (w.is_or || w.cond.eq_column.empty() || w.cond.eq_qualifier != qualifier) continue;
      if (const ColumnMeta* c = d.meta_->Find(w.cond.eq_column))
        if (auto r = StoreValue(*c, record, w.cond.args.at(0)); !r) return std::unexpected(r.error());
    }
    for (const Assignment& a : s.attrs)
      if (const ColumnMeta* c = d.meta_->Find(a.column))
        if (auto r = StoreValue(*c, record, a.value); !r) return std::unexpected(r.error());
  }
  for (const Assignment& a : s.assign)
    if (const ColumnMeta* c = d.meta_->Find(a.column))
      if (auto r = StoreValue(*c, record, a.value); !r) return std::unexpected(r.error());
  return matched;
}

Result<void> DB::FirstOrCreate(void* record) const {
  DB d = Finalized();
  auto matched = d.FirstOrInit(record);
  if (!matched) return std::unexpected(matched.error());
  const State& s = S(d.state_);
  if (!*matched) {
    // Insert takes a span of record pointers, so the single record is wrapped in an array of one.
    void* one[] = {record};
    return d.Insert(one, false);
  }
  // A matched row without assignments needs no write.
  if (s.assign.empty()) return {};
  const TableMeta& m = *d.meta_;
  if (m.primary.empty()) return Fail("FirstOrCreate update needs a primary key");
  const ColumnMeta& key = m.columns[m.primary[0]];
  std::vector<std::pair<std::string, Expr>> set;
  for (const Assignment& a : s.assign) {
    const ColumnMeta* c = m.Find(a.column);
    if (!c) continue;
    Value v = a.value;
    v.secret = c->secret;
    set.emplace_back(c->name, Expr("?", {std::move(v)}));
  }
  // One time is used for both the record and the SQL, so they agree after the update.
  Time now = Time::Now();
  for (const ColumnMeta& c : m.columns)
    if (c.auto_update_time) {
      (void)StoreValue(c, record, StampFor(c, now));
      set.emplace_back(c.name, Expr("?", {StampFor(c, now)}));
    }
  DB by_key = d.Table(d.TableName()).Model(m);
  // The key value comes from the record, which FirstOrInit has filled from the matched row.
  Cond pk(QuoteIdent(by_key.QualifierName()) + "." + QuoteIdent(key.name) + " = ?", {LoadValue(key.kind, key.Address(record))});
  auto r = by_key.RunUpdate(std::move(set), {std::move(pk)});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Pages by key rather than by a growing OFFSET: each round asks for keys above the last one seen,
// in ascending order. The statement's own ordering is replaced, since the key condition works only
// with key order. Errors from a read or from the callback end the walk and are returned.
Result<void> DB::ForEachBatch(int n, const std::function<Result<void>(const ResultSet&, const DB&, int)>& on_batch) const {
  DB d = Finalized();
  const State& s = S(d.state_);
  if (s.error) return std::unexpected(*s.error);
  if (n < 1) return Fail("batch size must be at least 1");
  if (!d.meta_ || !d.meta_->order_key) return Fail("batches need a record type with a key");
  const ColumnMeta& key = d.meta_->columns[*d.meta_->order_key];
  std::string key_sql = QuoteIdent(d.QualifierName()) + "." + QuoteIdent(key.name);
  std::optional<std::int64_t> remaining = s.limit;
  std::optional<Cell> last;
  DB fresh = d.Table(d.TableName());
  for (int batch = 1;; ++batch) {
    // A statement limit is spread over the batches: limit 250 with n 100 asks for 100, 100 and 50,
    // and the next round stops at 0 without a query.
    std::int64_t want = remaining ? std::min<std::int64_t>(n, *remaining) : n;
    if (want <= 0) return {};
    DB step = d.With([&](State& st) {
      st.order.assign(1, Expr(key_sql));
      st.limit = want;
      // From the second batch on the key condition already skips the rows seen, so a repeated
      // offset would drop rows.
      if (batch > 1) st.offset = 0;  // the statement's OFFSET applies to the first batch only
    });
    if (last) {
      Value v = std::visit(
          [](const auto& c) -> Value {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, WallCell>) return Value();
            else return Value(c);
          },
          *last);
      step = step.Where({Cond(key_sql + " > ?", {std::move(v)})});
    }
    auto rows = step.Read(Pick::All);
    if (!rows) return std::unexpected(rows.error());
    std::size_t got = rows->rows();
    if (got == 0) return {};
    auto col = std::find(rows->columns.begin(), rows->columns.end(), key.name);
    if (col == rows->columns.end()) return Fail("batches need the key column in the selection");
    // Results are in key order, so the last row holds the highest key of this batch.
    last = rows->at(got - 1, static_cast<std::size_t>(col - rows->columns.begin()));
    if (auto r = on_batch(*rows, fresh, batch); !r) return r;
    if (remaining) *remaining -= static_cast<std::int64_t>(got);
    // Fewer rows than asked for means the table is exhausted, which saves a final empty query.
    // With 230 rows and n 100 the third batch of 30 ends the loop.
    if (static_cast<std::int64_t>(got) < want) return {};
  }
}

// Builds a key from the handle's address, the rendered SELECT and its values, so the same query on
// two handles gets two keys. It holds only while the handle lives, because a freed address can be
// used again.
std::string ReadKey(const DB& statement) {
  Expr select = statement.ToSelect();
  std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(statement.handle().get()));
  // Lengths before texts, so no two statements' keys run together.
  key += fmt::format("\n{}:", select.sql.size());
  key += select.sql;
  for (const Value& v : select.args) {
    key += '\n';
    // The type index keeps the integer 1 and the text "1" apart; a null consists of this mark
    // alone.
    key += static_cast<char>('0' + v.data.index());
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::string>) key += fmt::format("{}:{}", x.size(), x);
          else if constexpr (std::is_same_v<X, Time>) key += std::to_string(x.UnixMicro());
          else if constexpr (std::is_same_v<X, double>) key += fmt::format("{}", x);
          else if constexpr (std::is_same_v<X, std::nullptr_t>) {}
          else key += std::to_string(x);
        },
        v.data);
  }
  return key;
}

}  // namespace plindor::orm
