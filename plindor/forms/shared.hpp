// Shapes that many requests and answers share: paging, selector entries, the older GM reply and
// one sort order of a list request, with the paging rule. Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace plindor::forms {

// Embedded in every paged list request; sets no default of its own (see CalculatePage, paging.hpp).
struct ListReq {
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  PLINDOR_FIELDS(ListReq, PLINDOR_KEY(Page, "page"), PLINDOR_KEY(PerPage, "pageSize"))
};
PLINDOR_JSON(ListReq)

struct ListRes {
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::int64_t PageCount = 0;
  boost::json::value List;  // the rows
  PLINDOR_FIELDS(ListRes, PLINDOR_KEY(Page, "page"), PLINDOR_KEY(PerPage, "pageSize"),
                 PLINDOR_KEY(PageCount, "pageCount"), PLINDOR_KEY(List, "list"))
};
PLINDOR_JSON(ListRes)

struct UserAccountListRes : ListRes {
  PLINDOR_FIELDS(UserAccountListRes, PLINDOR_BASE(ListRes))
};
PLINDOR_JSON(UserAccountListRes)

struct Option {
  boost::json::value Value;
  std::string Label;
  std::string Name;
  PLINDOR_FIELDS(Option, PLINDOR_KEY(Value, "value"), PLINDOR_KEY(Label, "label"),
                 PLINDOR_KEY(Name, "name"))
};
PLINDOR_JSON(Option)

struct OptionInt64 {
  std::uint64_t Value = 0;  // the id of a row whose key is unsigned
  std::string Label;
  std::string Name;
  PLINDOR_FIELDS(OptionInt64, PLINDOR_KEY(Value, "value"), PLINDOR_KEY(Label, "label"),
                 PLINDOR_KEY(Name, "name"))
};
PLINDOR_JSON(OptionInt64)

struct TreeOption {
  boost::json::value Key;
  std::string Label;
  std::vector<TreeOption> Children;
  PLINDOR_FIELDS(TreeOption, PLINDOR_KEY(Key, "key"), PLINDOR_KEY(Label, "label"),
                 PLINDOR_KEY(Children, "children", bind::kOmitEmpty))
};
PLINDOR_JSON(TreeOption)

// The older reply of the GM handlers: code 0 success, 1 failure.
struct Resp {
  std::int32_t Code = 0;
  std::string Msg;
  boost::json::value Data;  // null when unset
  PLINDOR_FIELDS(Resp, PLINDOR_KEY(Code, "code"), PLINDOR_KEY(Msg, "msg"), PLINDOR_KEY(Data, "data"))
};
PLINDOR_JSON(Resp)

// One sort order of a list request; in a query string each "sorter[]" value is its JSON text.
struct SorterModel {
  std::string Field;  // the column to order by
  std::string By;     // "DESC" orders descending, anything else ascending
  bool Descending() const { return By == "DESC"; }
  PLINDOR_FIELDS(SorterModel, PLINDOR_KEY(Field, "field"), PLINDOR_KEY(By, "by"))
};
PLINDOR_JSON(SorterModel)

// One page of a list request, as CalculatePage (paging.hpp) gives it.
struct Paging {
  std::int64_t Page = 1;
  std::int64_t PerPage = 10;
  std::int64_t Offset = 0;  // the rows before the page
  std::int64_t End = 10;    // Offset + PerPage: the rows the page reaches, held at the largest value
};

// Pages needed for total rows, rounded up; 0 when the page size is 0 or below.
std::int64_t PageCount(std::int64_t total, std::int64_t per_page);

// The dashboards' pager: the larger of total and 1, divided by the page size and rounded down
// (25 rows at 10 a page give 2); 0 when the page size is 0 or below.
std::int64_t PageCountDown(std::int64_t total, std::int64_t per_page);

}  // namespace plindor::forms
