// What the layer knows of a record type: its table, and per column the field that holds it, the
// field's kind, and the declaration (SQL type, keys, default, comment) that drives inserts, reads
// and CREATE TABLE. Built once per record type and process, then read-only; safe to share.
// PLINDOR_TABLE declares a record type and its metadata from one list of columns.
#pragma once

#include "plindor/platform/orm/time.hpp"
#include "plindor/platform/orm/value.hpp"

#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/stringize.hpp>
#include <boost/preprocessor/seq/for_each_i.hpp>
#include <boost/preprocessor/tuple/elem.hpp>
#include <boost/preprocessor/control/iif.hpp>
#include <boost/preprocessor/facilities/is_empty.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace plindor::orm {

// The C++ type of a field, as the layer reads and writes it.
enum class FieldKind : unsigned char { Bool, I8, I16, I32, I64, U8, U16, U32, U64, F32, F64, String, Time, DeletedAt };

template <class T>
constexpr std::optional<FieldKind> KindOf() {
  if constexpr (std::is_same_v<T, bool>) return FieldKind::Bool;
  else if constexpr (std::is_same_v<T, std::string>) return FieldKind::String;
  else if constexpr (std::is_same_v<T, Time>) return FieldKind::Time;
  else if constexpr (std::is_same_v<T, DeletedAt>) return FieldKind::DeletedAt;
  else if constexpr (std::is_same_v<T, float>) return FieldKind::F32;
  else if constexpr (std::is_same_v<T, double>) return FieldKind::F64;
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
    return sizeof(T) == 1 ? FieldKind::I8 : sizeof(T) == 2 ? FieldKind::I16 : sizeof(T) == 4 ? FieldKind::I32 : FieldKind::I64;
  else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>)
    return sizeof(T) == 1 ? FieldKind::U8 : sizeof(T) == 2 ? FieldKind::U16 : sizeof(T) == 4 ? FieldKind::U32 : FieldKind::U64;
  else return std::nullopt;
}

struct ColumnMeta {
  std::string name;             // as the table spells it
  std::string table;            // the declared table, which columns are qualified with by default
  std::string field;            // the record member
  FieldKind kind{};
  void* (*address)(void* record) = nullptr;

  std::string sql_type;         // declared, or the kind's usual type when the declaration gives none
  bool primary_key = false;
  bool auto_increment = false;
  bool not_null = false;
  bool json_hidden = false;
  bool no_descriptor = false;   // a record field that the typed queries do not name
  bool secret = false;          // its values never reach a log
  bool auto_create_time = false;  // CreatedAt: stamped on insert when zero
  bool auto_update_time = false;  // UpdatedAt: stamped on insert when zero and on every update
  std::optional<std::string> default_text;  // as declared
  std::optional<Value> default_value;       // a literal default, parsed for the field's kind
  std::string comment;
  std::size_t position = 0;

  const void* Address(const void* record) const { return address(const_cast<void*>(record)); }
};

struct IndexMeta {
  std::string name;
  bool unique = false;
  std::vector<std::size_t> columns;  // in key order
  std::vector<std::size_t> lengths;  // per column: the key's prefix in characters, 0 for the whole value
};

// Look-ups by string_view without building a string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using NameMap = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

struct TableMeta {
  std::string table;  // empty for a caller's own row type
  std::vector<ColumnMeta> columns;
  // Columns of the table that have a typed descriptor but no record field: CREATE TABLE and
  // the descriptors know them; reads, writes and JSON of the record do not.
  std::vector<ColumnMeta> extra_columns;
  std::vector<IndexMeta> indexes;
  std::vector<std::size_t> primary;           // key columns in order
  std::optional<std::size_t> auto_increment;
  std::optional<std::size_t> deleted_at;      // soft delete marker
  std::optional<std::size_t> order_key;       // First/Last order: the key, `id`, else the first column
  bool match_snake_case = false;              // a row type also matches `user_id` to UserID

  const ColumnMeta* Find(std::string_view column) const;
  // A column with a descriptor: a record column, else a descriptor-only one.
  const ColumnMeta* FindDescriptor(std::string_view column) const;
  // The column a result column fills, or -1.
  int ScanTarget(std::string_view column) const;

  NameMap by_name;  // filled by Finish
  NameMap by_snake;

  struct IndexEntry {  // one column's membership as declared, ordered by Finish
    std::string index;
    bool unique;
    int priority;
    std::size_t column;
    std::size_t length;  // "length:N" on a text column: the key holds its first N characters
  };
  std::vector<IndexEntry> index_entries;
};

// Parses one column declaration ("column:id;type:bigint(20);primaryKey;autoIncrement:true;not null;
// index:idx_x,priority:1,length:64;uniqueIndex:key;default:1;comment:...;json:-;descriptor:-") into the
// column and the table's index list.
void ApplyTag(TableMeta& table, ColumnMeta& column, std::string_view tag);
// Derives keys, soft delete, auto times, parsed defaults and look-up maps once every column is in.
void Finish(TableMeta& table);
// The member name the way the database names it: "UserID" -> "user_id", "AccessIP" -> "access_ip".
std::string SnakeCase(std::string_view field);

// What a typed query holds for a record field declared "descriptor:-": nothing to build
// conditions or orderings with (reads still fill the field).
struct NoDescriptor {
  void Bind(const ColumnMeta*, std::string_view = {}) {}
};

namespace detail {

constexpr bool NamedByDescriptor(std::string_view tag) {
  for (std::size_t start = 0; start <= tag.size();) {
    std::size_t semi = tag.find(';', start);
    std::string_view part = tag.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    if (part == "descriptor:-") return false;
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return true;
}

template <class B, class T, std::size_t I, bool Named>
struct DescriptorFor {
  using type = typename B::template Col<T, I>;
};
template <class B, class T, std::size_t I>
struct DescriptorFor<B, T, I, false> {
  using type = NoDescriptor;
};

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto M>
void* FieldAddress(void* record) {
  using C = typename MemberOf<decltype(M)>::Class;
  return &(static_cast<C*>(record)->*M);
}

// Out of line: every file that reads a record type builds its metadata, and a column's
// strings and tag parsing are the same code for every field.
struct TableBuilder {
  TableMeta meta;
  template <auto M>
  void Field(std::string_view field, std::string_view tag) {
    using T = typename MemberOf<decltype(M)>::Type;
    static_assert(KindOf<T>().has_value(), "unsupported field type");
    AddField(field, *KindOf<T>(), &FieldAddress<M>, tag);
  }
  template <class T>
  void Extra(std::string_view name, std::string_view tag) {
    static_assert(KindOf<T>().has_value(), "unsupported column type");
    AddExtra(name, *KindOf<T>(), tag);
  }
  void AddField(std::string_view field, FieldKind kind, void* (*address)(void*), std::string_view tag);
  void AddExtra(std::string_view name, FieldKind kind, std::string_view tag);
};

// The table's metadata from its visitors: fields, then descriptor-only columns, then Finish.
TableMeta Describe(std::string_view table, void (*fields)(TableBuilder&), void (*extra)(TableBuilder&));

}  // namespace detail

template <class R>
TableMeta DescribeTable(std::string_view table) {
  return detail::Describe(table, &R::template VisitFields<detail::TableBuilder>,
                          &R::template VisitExtraColumns<detail::TableBuilder>);
}

// Record types declared with PLINDOR_TABLE.
template <class R>
concept Record = requires {
  { R::Meta() } -> std::same_as<const TableMeta&>;
};

}  // namespace plindor::orm

// PLINDOR_TABLE(Type, "table", ((Field, type, "tag"))((Field, type, "tag"))..., extra members...)
// declares the record struct (members default to zero), its TableName and metadata, and the
// column list that the typed queries instantiate with their descriptors (B: RuntimeColumns or
// StaticColumns<R>).
// Expands M ARGS when seq is not empty (the macro's name is chosen before it is called).
#define PLINDOR_TABLE_NOTHING_(...)
#define PLINDOR_TABLE_IF_SEQ_(seq, M, args) BOOST_PP_IIF(BOOST_PP_IS_EMPTY(seq), PLINDOR_TABLE_NOTHING_, M) args
#define PLINDOR_TABLE_MEMBER_(r, _, col) BOOST_PP_TUPLE_ELEM(3, 1, col) BOOST_PP_TUPLE_ELEM(3, 0, col){};
#define PLINDOR_TABLE_VISIT_(r, R, col) \
  v.template Field<&R::BOOST_PP_TUPLE_ELEM(3, 0, col)>(BOOST_PP_STRINGIZE(BOOST_PP_TUPLE_ELEM(3, 0, col)), BOOST_PP_TUPLE_ELEM(3, 2, col));
#define PLINDOR_TABLE_DESCRIPTOR_(r, B, i, col)                                                    \
  [[no_unique_address]] typename ::plindor::orm::detail::DescriptorFor<                            \
      B, BOOST_PP_TUPLE_ELEM(3, 1, col), i,                                                        \
      ::plindor::orm::detail::NamedByDescriptor(BOOST_PP_TUPLE_ELEM(3, 2, col))>::type BOOST_PP_TUPLE_ELEM(3, 0, col);
#define PLINDOR_TABLE_BIND_(r, b, i, col) b(BOOST_PP_TUPLE_ELEM(3, 0, col), i, false);
#define PLINDOR_TABLE_EXTRA_VISIT_(r, _, col) \
  v.template Extra<BOOST_PP_TUPLE_ELEM(3, 1, col)>(BOOST_PP_STRINGIZE(BOOST_PP_TUPLE_ELEM(3, 0, col)), BOOST_PP_TUPLE_ELEM(3, 2, col));
#define PLINDOR_TABLE_EXTRA_DESCRIPTOR_(r, B, i, col) \
  [[no_unique_address]] typename B::template ExtraCol<BOOST_PP_TUPLE_ELEM(3, 1, col), i> BOOST_PP_TUPLE_ELEM(3, 0, col);
#define PLINDOR_TABLE_EXTRA_BIND_(r, b, i, col) b(BOOST_PP_TUPLE_ELEM(3, 0, col), i, true);

#define PLINDOR_TABLE(R, table, columns, ...) PLINDOR_TABLE_WITH_EXTRA(R, table, columns, , __VA_ARGS__)

// As PLINDOR_TABLE, with `extra`: ((Column, type, "tag"))... columns that have a typed
// descriptor (named after the column) but no record field; may be empty.
#define PLINDOR_TABLE_WITH_EXTRA(R, table, columns, extra, ...)                                       \
  struct R {                                                                                          \
    BOOST_PP_SEQ_FOR_EACH(PLINDOR_TABLE_MEMBER_, _, columns)                                          \
    static constexpr std::string_view TableName() { return table; }                                   \
    static const ::plindor::orm::TableMeta& Meta() {                                                  \
      static const ::plindor::orm::TableMeta meta = ::plindor::orm::DescribeTable<R>(table);           \
      return meta;                                                                                    \
    }                                                                                                 \
    template <class V>                                                                                \
    static void VisitFields(V& v) {                                                                   \
      BOOST_PP_SEQ_FOR_EACH(PLINDOR_TABLE_VISIT_, R, columns)                                         \
    }                                                                                                 \
    template <class V>                                                                                \
    static void VisitExtraColumns([[maybe_unused]] V& v) {                                            \
      PLINDOR_TABLE_IF_SEQ_(extra, BOOST_PP_SEQ_FOR_EACH, (PLINDOR_TABLE_EXTRA_VISIT_, _, extra))     \
    }                                                                                                 \
    /* The parameter's name may not be a column's: a member would shadow it. */                      \
    template <class PlindorBinding_>                                                                  \
    struct Columns {                                                                                  \
      BOOST_PP_SEQ_FOR_EACH_I(PLINDOR_TABLE_DESCRIPTOR_, PlindorBinding_, columns)                    \
      PLINDOR_TABLE_IF_SEQ_(extra, BOOST_PP_SEQ_FOR_EACH_I,                                           \
                            (PLINDOR_TABLE_EXTRA_DESCRIPTOR_, PlindorBinding_, extra))                \
      template <class F>                                                                              \
      void BindColumns(F&& b) {                                                                       \
        BOOST_PP_SEQ_FOR_EACH_I(PLINDOR_TABLE_BIND_, b, columns)                                      \
        PLINDOR_TABLE_IF_SEQ_(extra, BOOST_PP_SEQ_FOR_EACH_I, (PLINDOR_TABLE_EXTRA_BIND_, b, extra))  \
      }                                                                                               \
    };                                                                                                \
    __VA_ARGS__                                                                                       \
  }
