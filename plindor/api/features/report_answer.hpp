// The answer shape the feature reports share: {"code":0,"data":...} on success and
// {"code":1,"msg":...} for a bad query string or a failed report. Any request thread.
#pragma once

#include "plindor/forms/http_bind.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

#include <string_view>

namespace plindor::api::feature {

inline void Refuse(http::Context& c, std::string_view msg) {
  utility::RenderJson(c, boost::json::object{{"code", 1}, {"msg", msg}});
}

struct ValueFrom {
  template <class T>
  boost::json::value operator()(const T& v) const {
    return boost::json::value_from(v);
  }
};

// Binds the query into Form, runs the report and answers it through `write`.
template <class Form, class Query, class Write = ValueFrom>
void Report(http::Context& c, Query&& query, Write write = {}) {
  Form form;
  if (auto e = forms::BindQuery(c, form)) return Refuse(c, e->message);
  auto data = query(std::move(form));
  if (!data) return Refuse(c, data.error().message);
  utility::RenderJson(c, boost::json::object{{"code", 0}, {"data", write(*data)}});
}

}  // namespace plindor::api::feature
