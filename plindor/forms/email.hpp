// The GM letter as the letter store keeps and answers it, with the identity methods the store
// uses and the order of the letter list. Plain values; the store guards its own letters.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::forms {

// A letter that is still to be sent.
inline constexpr std::string_view kEmailPending = "待发送";
// A letter an operator deleted: kept, listed as such, never edited again.
inline constexpr std::string_view kEmailDeleted = "已删除";

// One attached item.
struct EmailItemExt {
  std::string Id;
  std::string Count;
  PLINDOR_FIELDS(EmailItemExt, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Count, "count"))
};
PLINDOR_JSON(EmailItemExt)

struct EmailItem {
  std::int64_t Id = 0;
  std::string Title;
  std::string Content;
  std::int64_t Type = 0;
  std::vector<EmailItemExt> Ext;
  std::string Sender;
  std::string Recievers;
  std::int64_t SendWay = 0;
  std::int64_t SendAt = 0;
  std::int64_t SentAt = 0;
  std::int64_t Expired = 0;
  std::string Opt;
  std::string Status;
  bool Deleted = false;
  std::int64_t OperatorId = 0;
  std::int64_t RecieverType = 0;

  std::int64_t ID() const { return Id; }
  void SetID(std::int64_t id) { Id = id; }

  PLINDOR_FIELDS(EmailItem, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Title, "title"), PLINDOR_KEY(Content, "content"),
                 PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Ext, "ext", bind::kNullWhenEmpty), PLINDOR_KEY(Sender, "sender"),
                 PLINDOR_KEY(Recievers, "recievers"), PLINDOR_KEY(SendWay, "sendWay"),
                 PLINDOR_KEY(SendAt, "sendAt"), PLINDOR_KEY(SentAt, "sentAt"), PLINDOR_KEY(Expired, "expired"),
                 PLINDOR_KEY(Opt, "opt"), PLINDOR_KEY(Status, "status"), PLINDOR_KEY(Deleted, "deleted"),
                 PLINDOR_KEY(OperatorId, "operatorId"), PLINDOR_KEY(RecieverType, "recieverType"))
};
PLINDOR_JSON(EmailItem)

using EmailList = std::vector<std::shared_ptr<EmailItem>>;

// Letters still to be sent first, then by id, highest first (also among the pending ones, so the
// order is a strict one).
bool EmailBefore(const EmailItem& a, const EmailItem& b);
void Sort(EmailList& list);

}  // namespace plindor::forms
