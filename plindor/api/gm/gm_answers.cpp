/*
 * Writes the GM failures: one serialises a forms::Resp, which carries data as null, the other
 * builds an object that has no data key.
 */
#include "plindor/api/gm/gm_answers.hpp"

#include "plindor/forms/shared.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>

namespace plindor::api {

void RenderGmFailure(http::Context& c, std::string_view msg) {
  utility::RenderJson(c, boost::json::value_from(forms::Resp{1, std::string(msg), nullptr}));
}

void RenderCodeOneMsg(http::Context& c, std::string_view msg) {
  utility::RenderJson(c, boost::json::object{{"code", 1}, {"msg", msg}});
}

}  // namespace plindor::api
