// Typed statements and typed queries. Do<R> is the statement of record type R: the builders of
// DB returning Do<R>, and finishers that return R records. TypedQuery<R> is a table's descriptor:
// the statement, ALL, one typed column per column (named like the record's fields) and the field
// map, bound to the table's name or, after Table/As, to another name. Values; one task each.
#pragma once

#include "plindor/platform/orm/column.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/scan.hpp"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace plindor::orm {

// A list of T made from each argument in place: a braced list would copy every item once more.
template <class T, class... A>
std::vector<T> ListOf(A&&... items) {
  std::vector<T> out;
  out.reserve(sizeof...(A));
  (out.emplace_back(std::forward<A>(items)), ...);
  return out;
}

template <class R>
struct Page {
  std::vector<R> rows;
  std::int64_t total = 0;
};

// What a read gathered, with the error that stopped it: the rows read before a failure are
// kept for the caller. Tests like a Result.
template <class T>
struct Partial {
  T value{};
  Result<void> status;

  bool has_value() const { return status.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return status.error(); }
  T& operator*() { return value; }
  const T& operator*() const { return value; }
  T* operator->() { return &value; }
  const T* operator->() const { return &value; }
};

template <class T>
concept HasJoinSource = requires(const T& t) {
  { t.AsJoinSource() } -> std::same_as<JoinSource>;
};

template <Record R>
class Do {
 public:
  using RecordType = R;

  Do() = default;
  explicit Do(DB db) : db_(std::move(db)) {}
  // A statement on the root's handle, borrowed until it is copied (the root's descriptors).
  explicit Do(const DB* root) : root_(root) {}
  Do(const Do& other) : db_(other.Base()), returning_(other.returning_) {}
  Do& operator=(const Do& other) {
    db_ = other.Base();
    root_ = nullptr;
    returning_ = other.returning_;
    return *this;
  }

  // The statement's query state, for what the typed operations do not cover.
  DB UnderlyingDB() const { return Base(); }
  operator SubQuery() const { return Base(); }
  JoinSource AsJoinSource() const { return Base().AsJoinSource(); }
  std::string TableName() const { return Base().TableName(); }
  const std::string& Alias() const { return Base().Alias(); }

  // ---- building ----
  // Each builder twice: on a statement that stays (a base that several queries start from) it
  // copies the query state; on a temporary, the middle of a chain, it changes it in place.
  Do Debug() const& { return Wrap(Base().Debug()); }
  Do Debug() && { return Wrap(std::move(*this).Own().Debug()); }
  Do WithContext(const Context& c) const& { return Wrap(Base().WithContext(c)); }
  Do WithContext(const Context& c) && { return Wrap(std::move(*this).Own().WithContext(c)); }
  Do ReadDB() const& { return Wrap(Base().ReadDB()); }
  Do ReadDB() && { return Wrap(std::move(*this).Own().ReadDB()); }
  Do WriteDB() const& { return Wrap(Base().WriteDB()); }
  Do WriteDB() && { return Wrap(std::move(*this).Own().WriteDB()); }
  Do Session(const SessionConfig& c) const& { return Wrap(Base().Session(c)); }
  Do Session(const SessionConfig& c) && { return Wrap(std::move(*this).Own().Session(c)); }
  template <class... C>
  Do Clauses(C&&... c) const& {
    return Wrap(Base().Clauses(std::forward<C>(c)...));
  }
  template <class... C>
  Do Clauses(C&&... c) && {
    return Wrap(std::move(*this).Own().Clauses(std::forward<C>(c)...));
  }
  // First, Take, Last, FirstOrInit and FirstOrCreate also fill `dest`.
  Do Returning(R* dest) const {
    Do out = *this;
    out.returning_ = dest;
    return out;
  }
  template <class... C>
  Do Where(C&&... conds) const&
    requires(std::convertible_to<C, Cond> && ...)
  {
    return Wrap(Base().Where(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class... C>
  Do Where(C&&... conds) &&
    requires(std::convertible_to<C, Cond> && ...)
  {
    return Wrap(std::move(*this).Own().Where(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class... A>
  Do Where(std::string_view sql, A&&... args) const& {
    return Wrap(Base().Where(sql, std::forward<A>(args)...));
  }
  template <class... A>
  Do Where(std::string_view sql, A&&... args) && {
    return Wrap(std::move(*this).Own().Where(sql, std::forward<A>(args)...));
  }
  template <class... C>
  Do Or(C&&... conds) const& {
    return Wrap(Base().Or(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class... C>
  Do Or(C&&... conds) && {
    return Wrap(std::move(*this).Own().Or(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class... C>
  Do Not(C&&... conds) const& {
    return Wrap(Base().Not(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class... C>
  Do Not(C&&... conds) && {
    return Wrap(std::move(*this).Own().Not(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class S>
  Do Exists(const S& subquery) const& {
    return Wrap(Base().Exists(ToDB(subquery)));
  }
  template <class S>
  Do Exists(const S& subquery) && {
    return Wrap(std::move(*this).Own().Exists(ToDB(subquery)));
  }
  template <class... E>
  Do Select(E&&... columns) const& {
    return Wrap(Base().Select(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... E>
  Do Select(E&&... columns) && {
    return Wrap(std::move(*this).Own().Select(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... E>
  Do Distinct(E&&... columns) const& {
    return Wrap(Base().Distinct(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... E>
  Do Distinct(E&&... columns) && {
    return Wrap(std::move(*this).Own().Distinct(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... F>
  Do Omit(const F&... columns) const& {
    return Wrap(Base().Omit(std::vector<std::string>{columns.ColumnName()...}));
  }
  template <class... F>
  Do Omit(const F&... columns) && {
    return Wrap(std::move(*this).Own().Omit(std::vector<std::string>{columns.ColumnName()...}));
  }
  template <class... E>
  Do Order(E&&... columns) const& {
    return Wrap(Base().Order(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... E>
  Do Order(E&&... columns) && {
    return Wrap(std::move(*this).Own().Order(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... E>
  Do Group(E&&... columns) const& {
    return Wrap(Base().Group(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... E>
  Do Group(E&&... columns) && {
    return Wrap(std::move(*this).Own().Group(ListOf<Expr>(std::forward<E>(columns)...)));
  }
  template <class... C>
  Do Having(C&&... conds) const& {
    return Wrap(Base().Having(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <class... C>
  Do Having(C&&... conds) && {
    return Wrap(std::move(*this).Own().Having(ListOf<Cond>(std::forward<C>(conds)...)));
  }
  template <HasJoinSource T, class... C>
  Do Join(const T& table, C&&... on) const& {
    return Wrap(Base().Join(table.AsJoinSource(), ListOf<Cond>(std::forward<C>(on)...)));
  }
  template <HasJoinSource T, class... C>
  Do Join(const T& table, C&&... on) && {
    return Wrap(std::move(*this).Own().Join(table.AsJoinSource(), ListOf<Cond>(std::forward<C>(on)...)));
  }
  template <HasJoinSource T, class... C>
  Do LeftJoin(const T& table, C&&... on) const& {
    return Wrap(Base().LeftJoin(table.AsJoinSource(), ListOf<Cond>(std::forward<C>(on)...)));
  }
  template <HasJoinSource T, class... C>
  Do LeftJoin(const T& table, C&&... on) && {
    return Wrap(std::move(*this).Own().LeftJoin(table.AsJoinSource(), ListOf<Cond>(std::forward<C>(on)...)));
  }
  template <HasJoinSource T, class... C>
  Do RightJoin(const T& table, C&&... on) const& {
    return Wrap(Base().RightJoin(table.AsJoinSource(), ListOf<Cond>(std::forward<C>(on)...)));
  }
  template <HasJoinSource T, class... C>
  Do RightJoin(const T& table, C&&... on) && {
    return Wrap(std::move(*this).Own().RightJoin(table.AsJoinSource(), ListOf<Cond>(std::forward<C>(on)...)));
  }
  Do Limit(std::int64_t n) const& { return Wrap(Base().Limit(n)); }
  Do Limit(std::int64_t n) && { return Wrap(std::move(*this).Own().Limit(n)); }
  Do Offset(std::int64_t n) const& { return Wrap(Base().Offset(n)); }
  Do Offset(std::int64_t n) && { return Wrap(std::move(*this).Own().Offset(n)); }
  template <class... S>
  Do Scopes(S&&... scopes) const& {
    return Wrap(Base().DeferScopes(std::vector<Scope>{Scope(std::forward<S>(scopes))...}));
  }
  template <class... S>
  Do Scopes(S&&... scopes) && {
    return Wrap(std::move(*this).Own().DeferScopes(std::vector<Scope>{Scope(std::forward<S>(scopes))...}));
  }
  Do Unscoped() const& { return Wrap(Base().Unscoped()); }
  Do Unscoped() && { return Wrap(std::move(*this).Own().Unscoped()); }
  template <class... A>
  Do Attrs(A&&... values) const& {
    return Wrap(Base().Attrs(std::vector<Assignment>{Assignment(std::forward<A>(values))...}));
  }
  template <class... A>
  Do Attrs(A&&... values) && {
    return Wrap(std::move(*this).Own().Attrs(std::vector<Assignment>{Assignment(std::forward<A>(values))...}));
  }
  template <class... A>
  Do Assign(A&&... values) const& {
    return Wrap(Base().Assign(std::vector<Assignment>{Assignment(std::forward<A>(values))...}));
  }
  template <class... A>
  Do Assign(A&&... values) && {
    return Wrap(std::move(*this).Own().Assign(std::vector<Assignment>{Assignment(std::forward<A>(values))...}));
  }
  // No record type declares relations: with no relation these are the statement itself.
  Do Joins() const { return *this; }
  Do Preload() const { return *this; }

  // ---- writing ----
  Result<void> Create(R& record) const { return Insert({&record}, false); }
  Result<void> Create(std::vector<R>& records) const { return Insert(Pointers(records), false); }
  // Consecutive INSERTs of at most n records; earlier batches stay when a later one fails.
  Result<void> CreateInBatches(std::vector<R>& records, int n) const {
    const std::size_t per = n < 1 ? records.size() : static_cast<std::size_t>(n);  // below 1: one batch
    for (std::size_t i = 0; i < records.size(); i += per) {
      std::vector<void*> batch;
      for (std::size_t j = i; j < records.size() && j - i < per; ++j) batch.push_back(&records[j]);
      if (auto r = Base().Insert(batch, false); !r) return r;
    }
    return {};
  }
  // Insert, or update every column but the key and created_at where the key already exists.
  Result<void> Save(R& record) const { return Insert({&record}, true); }
  Result<void> Save(std::vector<R>& records) const { return Insert(Pointers(records), true); }

  Result<std::int64_t> Update(const Field& column, const Value& value) const { return Base().Update(column, value); }
  Result<std::int64_t> Update(const Field& column, const Expr& value) const { return Base().Update(column, value); }
  template <class S>
    requires std::convertible_to<S, SubQuery>
  Result<std::int64_t> Update(const Field& column, const S& subquery) const {
    return Base().Update(column, SubQuery(subquery));
  }
  // The record's non-zero fields; its key, when set, restricts the rows.
  Result<std::int64_t> Updates(const R& record) const { return Base().UpdateRecord(&record); }
  Result<std::int64_t> Updates(const std::map<std::string, Value>& values) const { return Base().Updates(values); }
  Result<std::int64_t> Delete() const { return Base().Delete(); }
  Result<std::int64_t> Delete(const R& record) const { return Base().DeleteRecords(std::vector<const void*>{&record}); }
  Result<std::int64_t> Delete(const std::vector<R>& records) const {
    std::vector<const void*> p;
    for (const R& r : records) p.push_back(&r);
    return Base().DeleteRecords(p);
  }

  // ---- reading ----
  Result<R> First() const { return One(DB::Pick::First); }
  Result<R> Take() const { return One(DB::Pick::Take); }
  Result<R> Last() const { return One(DB::Pick::Last); }
  Result<std::vector<R>> Find() const {
    std::vector<R> out;
    if (auto r = Base().Scan(out); !r) return std::unexpected(r.error());
    return out;
  }
  template <class D>
  Result<void> Scan(D& dest) const {
    return Base().Scan(dest);
  }
  Result<std::int64_t> Count() const { return Base().Count(); }
  template <class T>
  Result<void> Pluck(const Field& column, std::vector<T>& dest) const {
    return Base().Select(std::vector<Expr>{Expr(column)}).Scan(dest);
  }

  Result<R> FirstOrInit() const {
    R record = returning_ ? *returning_ : R{};
    auto matched = Base().FirstOrInit(&record);
    if (!matched) return std::unexpected(matched.error());
    return Returned(std::move(record));
  }
  Result<R> FirstOrCreate() const {
    R record = returning_ ? *returning_ : R{};
    if (auto r = Base().FirstOrCreate(&record); !r) return std::unexpected(r.error());
    return Returned(std::move(record));
  }

  using BatchFn = std::function<Result<void>(const Do& batch, int number)>;
  // Every row in key order, n at a time; fn runs after each batch, which is kept whatever fn
  // returns; the first error stops the reading, and the rows read so far come with it.
  Partial<std::vector<R>> FindInBatch(int n, const BatchFn& fn) const {
    Partial<std::vector<R>> out;
    out.status = Base().ForEachBatch(n, [&](const ResultSet& rows, const DB& db, int number) -> Result<void> {
      std::vector<R> batch;
      if (auto s = ScanInto(rows, batch); !s) return s;
      Result<void> result = fn(Wrap(db), number);
      out.value.insert(out.value.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
      return result;
    });
    return out;
  }
  // As FindInBatch, with `dest` holding the current batch while fn runs.
  Result<void> FindInBatches(std::vector<R>& dest, int n, const BatchFn& fn) const {
    return Base().ForEachBatch(n, [&](const ResultSet& rows, const DB& db, int number) -> Result<void> {
      if (auto s = ScanInto(rows, dest); !s) return s;
      return fn(Wrap(db), number);
    });
  }

  // One page and the total; the count is spared when a short page shows it. A failed count
  // keeps the page that was read (total 0).
  Partial<Page<R>> FindByPage(std::int64_t offset, std::int64_t limit) const {
    Partial<Page<R>> out;
    auto rows = Offset(offset).Limit(limit).Find();
    if (!rows) {
      out.status = std::unexpected(rows.error());
      return out;
    }
    Page<R>& page = out.value;
    page.rows = std::move(*rows);
    std::int64_t n = static_cast<std::int64_t>(page.rows.size());
    if (limit > 0 && n > 0 && n < limit) {
      page.total = offset + n;
      return out;
    }
    auto total = Offset(-1).Limit(-1).Count();
    if (!total) {
      out.status = std::unexpected(total.error());
      return out;
    }
    page.total = *total;
    return out;
  }
  // The total of the statement as it is, then one page into dest (untouched when the count fails).
  template <class D>
  Result<std::int64_t> ScanByPage(D& dest, std::int64_t offset, std::int64_t limit) const {
    auto total = Count();
    if (!total) return std::unexpected(total.error());
    if (auto r = Offset(offset).Limit(limit).Scan(dest); !r) return std::unexpected(r.error());
    return *total;
  }

 protected:
  Do Wrap(DB db) const {
    Do out(std::move(db));
    out.returning_ = returning_;
    return out;
  }
  DB Base() const { return root_ ? root_->Model(R::Meta()) : db_; }
  // The query state, taken: a builder on a temporary statement changes it in place.
  DB Own() && { return root_ ? root_->Model(R::Meta()) : std::move(db_); }
  DB db_;
  const DB* root_ = nullptr;

 private:
  template <class S>
  static DB ToDB(const S& s) {
    if constexpr (std::is_same_v<S, DB>) return s;
    else return s.UnderlyingDB();
  }
  static std::vector<void*> Pointers(std::vector<R>& records) {
    std::vector<void*> p;
    p.reserve(records.size());
    for (R& r : records) p.push_back(&r);
    return p;
  }
  Result<void> Insert(std::vector<void*> records, bool upsert) const { return Base().Insert(records, upsert); }
  Result<R> Returned(R record) const {
    if (returning_) *returning_ = record;
    return record;
  }
  Result<R> One(DB::Pick pick) const {
    auto rows = Base().Read(pick);
    if (!rows) return std::unexpected(rows.error());
    if (rows->rows() == 0) return Fail(std::string(kRecordNotFound));
    R record = returning_ ? *returning_ : R{};
    if (auto r = ScanInto(std::move(*rows), record); !r) return std::unexpected(r.error());
    return Returned(std::move(record));
  }

  R* returning_ = nullptr;
};

// A table's descriptor bound at run time: the statement, ALL, one column per column qualified
// by the table's name, or by the name that Table or As gave.
template <Record R>
class TypedQuery : public Do<R>, public R::template Columns<RuntimeColumns> {
 public:
  Asterisk ALL;

  TypedQuery() { UpdateTableName({}); }
  explicit TypedQuery(const DB& db) : Do<R>(db.Model(R::Meta())) { UpdateTableName({}); }

  // A copy on another table of the same layout, with a fresh query state.
  TypedQuery Table(std::string_view name) const {
    TypedQuery out = *this;
    out.db_ = this->Base().Table(name);
    out.UpdateTableName(name);
    return out;
  }
  // A copy that reads FROM `table` AS `alias`, its columns qualified by the alias.
  TypedQuery As(std::string_view alias) const {
    TypedQuery out = *this;
    out.db_ = this->Base().As(alias);
    out.UpdateTableName(alias);
    return out;
  }
  // The column of that name as the table spells it (case matters), to order by.
  std::optional<Field> GetFieldByName(std::string_view column) const {
    const ColumnMeta* c = R::Meta().FindDescriptor(column);
    if (!c) return std::nullopt;
    return Field(c, qualifier_);
  }
  // The joined table of another statement's Join: `table` [AS `alias`].
  JoinSource AsJoinSource() const { return JoinSourceOf(this->Base()); }

  static JoinSource JoinSourceOf(const DB& db) {
    std::string sql = QuoteIdent(db.TableName());
    if (!db.Alias().empty()) sql += " AS " + QuoteIdent(db.Alias());
    return JoinSource{Expr(std::move(sql)), {}};
  }

 private:
  using Cols = typename R::template Columns<RuntimeColumns>;
  // Empty: the table's own name.
  void UpdateTableName(std::string_view qualifier) {
    const TableMeta& meta = R::Meta();
    const ColumnMeta* columns = meta.columns.data();
    ALL.Bind(&meta.table, qualifier);
    const ColumnMeta* extra = meta.extra_columns.data();
    Cols::BindColumns([&](auto& column, int i, bool descriptor_only) {
      column.Bind((descriptor_only ? extra : columns) + i, qualifier);
    });
    qualifier_.assign(qualifier);
  }
  std::string qualifier_;
};

// A table's descriptor in the root: the same operations, with columns bound statically to the
// table's own name, so building it costs nothing. It borrows the root's handle; a copy owns one.
// Table and As give a TypedQuery bound to the new name.
template <Record R>
class TableQuery : public Do<R>, public R::template Columns<StaticColumns<R>> {
 public:
  [[no_unique_address]] StaticAsterisk<R> ALL;

  explicit TableQuery(const DB* root) : Do<R>(root) {}
  // A descriptor of its own on a statement (what a routed handle or a transaction gives).
  explicit TableQuery(const DB& db) : Do<R>(db.Model(R::Meta())) {}

  TypedQuery<R> Table(std::string_view name) const { return TypedQuery<R>(this->Base()).Table(name); }
  TypedQuery<R> As(std::string_view alias) const { return TypedQuery<R>(this->Base()).As(alias); }
  std::optional<Field> GetFieldByName(std::string_view column) const {
    const ColumnMeta* c = R::Meta().FindDescriptor(column);
    if (!c) return std::nullopt;
    return Field(c);
  }
  JoinSource AsJoinSource() const { return TypedQuery<R>::JoinSourceOf(this->Base()); }
};

}  // namespace plindor::orm
