// user_account: the login accounts, kept in four shards user_account_1 to _4 of the login
// database (UserAccountTable picks one). Record type; a plain value. The two credential
// columns never reach JSON.
#pragma once

#include "plindor/platform/orm/meta.hpp"

namespace plindor::model {

// Maps a login account to its columns, with one record type serving every shard. The
// auto-increment ID counts within a single table, so the same ID can occur in two shards and does
// not identify an account without its shard. The indexes on accId and openid are not unique, so
// the database itself does not stop two rows from sharing either value. Member and column names
// differ in case, as with GdtVid and gdtVid, and the column text is what ties a member to the
// database. A new column holding a secret needs the json:- tag that Password and Sessionkey carry.
PLINDOR_TABLE(UserAccount, "user_account",
  ((ID,          std::int64_t, "column:id;type:bigint(20);primaryKey;autoIncrement:true"))
  ((AccID,       std::int64_t, "column:accId;type:bigint(20);index:IDX_user_account_1_accId,priority:1"))
  ((Openid,      std::string,  "column:openid;type:varchar(255);index:IDX_user_account_1_openid,priority:1"))
  ((Nickname,    std::string,  "column:nickname;type:varchar(255)"))
  ((Avatar,      std::string,  "column:avatar;type:varchar(512)"))
  ((Account,     std::string,  "column:account;type:varchar(255)"))
  ((Password,    std::string,  "column:password;type:varchar(255);json:-"))
  ((Inviter,     std::int64_t, "column:inviter;type:bigint(20)"))
  ((Createtime,  std::int64_t, "column:createtime;type:bigint(20)"))
  ((Platopenid,  std::string,  "column:platopenid;type:varchar(255)"))
  ((Channel,     std::int32_t, "column:channel;type:int(11)"))
  ((Picture,     std::int32_t, "column:picture;type:int(11)"))
  ((Idcard,      std::string,  "column:idcard;type:varchar(255)"))
  ((Name,        std::string,  "column:name;type:varchar(255)"))
  ((Borntime,    std::int64_t, "column:borntime;type:bigint(20)"))
  ((Gametime,    std::int64_t, "column:gametime;type:bigint(20)"))
  ((Gametimelen, std::int32_t, "column:gametimelen;type:int(11)"))
  ((Sessionkey,  std::string,  "column:sessionkey;type:varchar(255);json:-"))
  ((Unionid,     std::string,  "column:unionid;type:varchar(255)"))
  ((Server,      std::int32_t, "column:server;type:int(11)"))
  ((Summary,     std::string,  "column:summary;type:text"))
  ((Ban,         std::int32_t, "column:ban;type:int(11)"))
  ((GdtVid,      std::string,  "column:gdtVid;type:varchar(255)"))
  ((AID,         std::string,  "column:aId;type:varchar(255)"))
  ((Flag,        std::int32_t, "column:flag;type:int(11)"))
  ((AdSrc,       std::string,  "column:adSrc;type:varchar(128)")));

}  // namespace plindor::model
