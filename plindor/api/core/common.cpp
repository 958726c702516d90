/*
 * Fills the platform table during static initialisation, so initialisers in other source files
 * cannot rely on it.
 */
#include "plindor/api/core/common.hpp"

namespace plindor::api {

const std::map<std::int64_t, ServiceEntry> ServiceMap = {
    {1, {"微信", "WX_RELEASE_GM_API"}},
    {2, {"抖音", "DY_RELEASE_GM_API"}},
    {3, {"美团", "MT_RELEASE_GM_API"}},
    {4, {"Tovtov", "VV_RELEASE_GM_API"}},
};

}  // namespace plindor::api
