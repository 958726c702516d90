// Answer types of the back-end core's own handlers: login, the current administrator, menus and
// the rows of the administrator, role and operation-record lists. A field's JSON key is also the
// column it is read from, unless marked as having none. Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/sys_time.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::forms {

using DateTime = SysTime;

struct UserLoginRes {
  // Sent as `id`, whereas UserMeReq sends its id as `user_id`; a client reading both answers needs
  // both keys.
  std::int64_t ID = 0;
  std::string UserName;
  std::string Nickname;
  std::int32_t Status = 0;
  std::string Avatar;
  std::string Token;  // the login token
  PLINDOR_FIELDS(UserLoginRes, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(UserName, "user_name"),
                 PLINDOR_KEY(Nickname, "nickname"), PLINDOR_KEY(Status, "status"),
                 PLINDOR_KEY(Avatar, "avatar"), PLINDOR_KEY(Token, "token"))
};
// Pairs with the PLINDOR_JSON_IMPL line of the same type in core_answers.cpp, as does each
// PLINDOR_JSON below.
PLINDOR_JSON(UserLoginRes)

struct UserLoginPermissions {
  // Both halves are text, so a numeric id has to be formatted before it is stored in `Value`.
  std::string Label;
  std::string Value;
  PLINDOR_FIELDS(UserLoginPermissions, PLINDOR_KEY(Label, "label"), PLINDOR_KEY(Value, "value"))
};
PLINDOR_JSON(UserLoginPermissions)

// The answer of GET /api/user/me.
struct UserMeReq {
  std::int64_t ID = 0;
  std::string UserName;
  std::int64_t RoleId = 0;
  std::string Avatar;
  std::string Nickname;
  // Not optional, so an administrator without permissions has an empty list here, never a null.
  std::vector<UserLoginPermissions> Permissions;
  bool IsSuper = false;
  // The keys mix two styles, `user_id` beside `isSuper`; clients depend on the exact spelling, so
  // keep it when adding fields.
  PLINDOR_FIELDS(UserMeReq, PLINDOR_KEY(ID, "user_id"), PLINDOR_KEY(UserName, "user_name"),
                 PLINDOR_KEY(RoleId, "role_id"), PLINDOR_KEY(Avatar, "avatar"),
                 PLINDOR_KEY(Nickname, "nickname"), PLINDOR_KEY(Permissions, "permissions"),
                 PLINDOR_KEY(IsSuper, "isSuper"))
};
PLINDOR_JSON(UserMeReq)

struct MenuMeta {
  std::string Icon;
  std::int32_t Sort = 0;
  std::string Title;
  bool Hidden = false;
  std::string ActiveMenu;
  bool IsRoot = false;
  // The three keys marked kOmitEmpty are left out when their value is empty: an entry with Hidden
  // false, no ActiveMenu and IsRoot false is written with `icon`, `sort` and `title` alone. A
  // reader must take a missing `hidden` as false. `sort` has no such mark, so a 0 is still
  // written.
  PLINDOR_FIELDS(MenuMeta, PLINDOR_KEY(Icon, "icon"), PLINDOR_KEY(Sort, "sort"), PLINDOR_KEY(Title, "title"),
                 PLINDOR_KEY(Hidden, "hidden", bind::kOmitEmpty),
                 PLINDOR_KEY(ActiveMenu, "activeMenu", bind::kOmitEmpty),
                 PLINDOR_KEY(IsRoot, "isRoot", bind::kOmitEmpty))
};
PLINDOR_JSON(MenuMeta)

struct Menu {
  std::int32_t Id = 0;
  std::string Component;
  std::optional<MenuMeta> Meta;  // null when absent
  std::string Name;
  std::string Path;
  std::string Redirect;
  // An empty list when the entry has no children; null only for an entry copied without them
  // (a role's menu lists a parent page so).
  std::optional<std::vector<Menu>> Children = std::vector<Menu>{};
  // No key is marked kOmitEmpty, so `meta` and `children` are present even when they are null.
  // Children are held by value: copying an entry copies its whole subtree, which is why an entry
  // wanted alone is copied without them.
  PLINDOR_FIELDS(Menu, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Component, "component"), PLINDOR_KEY(Meta, "meta"),
                 PLINDOR_KEY(Name, "name"), PLINDOR_KEY(Path, "path"), PLINDOR_KEY(Redirect, "redirect"),
                 PLINDOR_KEY(Children, "children"))
};
PLINDOR_JSON(Menu)

// A row of GET /api/admin/roleList.
struct AdminRoleListModel {
  std::int64_t ID = 0;
  std::string Name;
  std::string Key;
  // A default-constructed JSON value is null, so a row whose list was never filled in answers null
  // and not an empty list. The same holds for `Pages`.
  boost::json::value Permissions;  // the decoded permission id list
  boost::json::value Pages;        // the role's page ids
  std::string Remark;
  std::int32_t Sort = 0;
  std::int32_t Status = 0;
  DateTime CreatedAt;
  DateTime UpdatedAt;
  // None of these keys is marked kNoColumn, so each also names a column; renaming one changes what
  // is read as well as what is sent.
  PLINDOR_FIELDS(AdminRoleListModel, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(Name, "name"), PLINDOR_KEY(Key, "key"),
                 PLINDOR_KEY(Permissions, "permissions"), PLINDOR_KEY(Pages, "pages"),
                 PLINDOR_KEY(Remark, "remark"), PLINDOR_KEY(Sort, "sort"), PLINDOR_KEY(Status, "status"),
                 PLINDOR_KEY(CreatedAt, "created_at"), PLINDOR_KEY(UpdatedAt, "updated_at"))
};
PLINDOR_JSON(AdminRoleListModel)

// A row of GET /api/admin/userList.
struct AdminUserListModel {
  // The only unsigned id among these answer types. Comparing it with a signed one, such as
  // UserLoginRes::ID, converts the signed side, so -1 would compare as the largest value.
  std::uint64_t ID = 0;
  std::int64_t RoleID = 0;
  std::string UserName;
  std::string Nickname;
  std::string Avatar;
  std::int32_t Status = 0;
  DateTime CreatedAt;
  DateTime UpdatedAt;
  // Marked kNoColumn below, so reading the row leaves it empty; it has to be filled in separately,
  // from the role that `RoleID` refers to.
  std::string RoleName;  // the role's name
  PLINDOR_FIELDS(AdminUserListModel, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(RoleID, "role_id"),
                 PLINDOR_KEY(UserName, "user_name"), PLINDOR_KEY(Nickname, "nickname"),
                 PLINDOR_KEY(Avatar, "avatar"), PLINDOR_KEY(Status, "status"),
                 PLINDOR_KEY(CreatedAt, "created_at"), PLINDOR_KEY(UpdatedAt, "updated_at"),
                 PLINDOR_KEY(RoleName, "roleName", bind::kNoColumn))
};
PLINDOR_JSON(AdminUserListModel)

// A row of GET /api/admin/logList.
struct AdminLogListModel {
  std::int64_t ID = 0;
  std::string Environment;
  std::int64_t AdminID = 0;
  // Has no column, like AdminUserListModel::RoleName: only `AdminID` comes with the row, and the
  // name must be added before the answer is written.
  std::string AdminName;  // the administrator's name
  std::string AppID;
  std::string UserAgent;
  std::string Method;
  std::string URL;
  std::string Host;
  std::string Path;
  // This and the two fields after it are plain strings, so any JSON they hold is sent as escaped
  // text, and a client has to parse it a second time.
  std::string GetData;
  std::string PostData;
  std::string HeaderData;
  std::string AccessIP;
  std::int32_t StatusCode = 0;
  std::string ErrorMessage;
  std::int32_t Latency = 0;
  // Read from a column of its own, separate from `created_at`, so the two times need not be equal.
  DateTime Timestamp;
  DateTime CreatedAt;
  std::string Remark;
  PLINDOR_FIELDS(AdminLogListModel, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(Environment, "environment"),
                 PLINDOR_KEY(AdminID, "admin_id"), PLINDOR_KEY(AdminName, "adminName", bind::kNoColumn),
                 PLINDOR_KEY(AppID, "app_id"), PLINDOR_KEY(UserAgent, "user_agent"),
                 PLINDOR_KEY(Method, "method"), PLINDOR_KEY(URL, "url"), PLINDOR_KEY(Host, "host"),
                 PLINDOR_KEY(Path, "path"), PLINDOR_KEY(GetData, "get_data"),
                 PLINDOR_KEY(PostData, "post_data"), PLINDOR_KEY(HeaderData, "header_data"),
                 PLINDOR_KEY(AccessIP, "access_ip"), PLINDOR_KEY(StatusCode, "status_code"),
                 PLINDOR_KEY(ErrorMessage, "error_message"), PLINDOR_KEY(Latency, "latency"),
                 PLINDOR_KEY(Timestamp, "timestamp"), PLINDOR_KEY(CreatedAt, "created_at"),
                 PLINDOR_KEY(Remark, "remark"))
};
PLINDOR_JSON(AdminLogListModel)

// The answer of GET /api/admin/logView: a row with its data.
struct AdminLogViewModel {
  // Repeats the fields of AdminLogListModel and adds `Data`. The two types are independent, so a
  // column meant for both the list and the single view has to be added to each, as a member and in
  // its PLINDOR_FIELDS.
  std::int64_t ID = 0;
  std::string Environment;
  std::int64_t AdminID = 0;
  // Has no column here either and must be filled in apart from the row.
  std::string AdminName;
  std::string AppID;
  std::string UserAgent;
  std::string Method;
  std::string URL;
  std::string Host;
  std::string Path;
  std::string GetData;
  std::string PostData;
  std::string HeaderData;
  std::string AccessIP;
  std::int32_t StatusCode = 0;
  std::string ErrorMessage;
  // The one field the list rows lack, so a page of the list does not carry this text for every
  // record.
  std::string Data;
  std::int32_t Latency = 0;
  DateTime Timestamp;
  DateTime CreatedAt;
  std::string Remark;
  PLINDOR_FIELDS(AdminLogViewModel, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(Environment, "environment"),
                 PLINDOR_KEY(AdminID, "admin_id"), PLINDOR_KEY(AdminName, "adminName", bind::kNoColumn),
                 PLINDOR_KEY(AppID, "app_id"), PLINDOR_KEY(UserAgent, "user_agent"),
                 PLINDOR_KEY(Method, "method"), PLINDOR_KEY(URL, "url"), PLINDOR_KEY(Host, "host"),
                 PLINDOR_KEY(Path, "path"), PLINDOR_KEY(GetData, "get_data"),
                 PLINDOR_KEY(PostData, "post_data"), PLINDOR_KEY(HeaderData, "header_data"),
                 PLINDOR_KEY(AccessIP, "access_ip"), PLINDOR_KEY(StatusCode, "status_code"),
                 PLINDOR_KEY(ErrorMessage, "error_message"), PLINDOR_KEY(Data, "data"),
                 PLINDOR_KEY(Latency, "latency"), PLINDOR_KEY(Timestamp, "timestamp"),
                 PLINDOR_KEY(CreatedAt, "created_at"), PLINDOR_KEY(Remark, "remark"))
};
PLINDOR_JSON(AdminLogViewModel)

}  // namespace plindor::forms
