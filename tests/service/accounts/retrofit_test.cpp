// Item edits of the loadout templates on the real database: the rules judge the row as it will be
// after the edit, even while another operator edits the same row.
#include "plindor/service/accounts/retrofit.hpp"

#include "plindor/forms/bounds.hpp"
#include "plindor/platform/orm/exec.hpp"
#include "plindor/schema/model/retrofit.hpp"
#include "tests/service/admin_databases.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <thread>

namespace plindor::service {
namespace {

class RetrofitEdit : public AdminDatabases {
 protected:
  // A live item row; its id.
  std::int64_t Item(std::int64_t type, std::int64_t mid, std::int64_t nums) {
    model::Retrofit row;
    row.GroupID = 1;
    row.Name = "item";
    row.Type = type;
    row.Mid = mid;
    row.Nums = nums;
    row.Status = 1;
    EXPECT_TRUE(Backend().Retrofit().Create(row));
    return row.ID;
  }
  model::Retrofit Stored(std::int64_t id) {
    auto r = Backend().Retrofit();
    auto row = r.Where(r.ID.Eq(id)).Take();
    EXPECT_TRUE(row) << row.error().message;
    return row.value_or(model::Retrofit{});
  }
};

const std::string kTooMany = "nums超出范围：装备一次最多" + std::to_string(forms::kMaxRepeatedItems) + "件";

TEST_F(RetrofitEdit, TheRowAsItWillBeMustPass) {
  struct Case {
    std::array<std::int64_t, 3> stored;  // type, mid, nums
    forms::RetrofitEditReq edit;
    std::string msg;  // empty: written
    std::array<std::int64_t, 3> after;
  } cases[] = {
      {{1, 1001, 5'000'000}, {.Type = 2}, kTooMany, {1, 1001, 5'000'000}},
      {{2, 1001, 1}, {.Nums = 5'000'000}, kTooMany, {2, 1001, 1}},
      {{2, 1001, 1}, {.Nums = forms::kMaxRepeatedItems}, "", {2, 1001, forms::kMaxRepeatedItems}},
      {{1, 1002, 3}, {.Type = 2}, "目前只能添加1级装备", {1, 1002, 3}},
      {{2, 1001, 3}, {.Mid = 2001}, "", {2, 2001, 3}},
      {{1, 1001, 5'000'000}, {.Type = 3}, "", {3, 1001, 5'000'000}},
  };
  for (const auto& k : cases) {
    std::int64_t id = Item(k.stored[0], k.stored[1], k.stored[2]);
    forms::RetrofitEditReq edit = k.edit;
    edit.Id = id;
    SCOPED_TRACE(::testing::Message() << k.stored[0] << "," << k.stored[1] << "," << k.stored[2] << " edit " << edit.Type
                                    << "," << edit.Mid << "," << edit.Nums);
    auto r = Retrofit.Edit({}, edit);
    EXPECT_EQ(r.code, k.msg.empty() ? 0 : utility::kCodeBadInput);
    EXPECT_EQ(r.msg, k.msg.empty() ? "OK" : k.msg);
    model::Retrofit row = Stored(id);
    EXPECT_EQ((std::array<std::int64_t, 3>{row.Type, row.Mid, row.Nums}), k.after);
  }
  // An id without a live row changes nothing and is no error.
  EXPECT_EQ(Retrofit.Edit({}, {.Id = 999'999, .Type = 2, .Mid = 1001, .Nums = 1}).code, 0);
}

// One operator makes a material row equipment, another sets its count past the equipment bound,
// at the same moment: whichever runs second is judged with the first one's row.
TEST_F(RetrofitEdit, TwoConcurrentEditsNeverCombineIntoARowPastTheBound) {
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    std::int64_t id = Item(1, 1001, 1);
    forms::RetrofitEditReq to_equipment{.Id = id, .Type = 2};
    forms::RetrofitEditReq to_many{.Id = id, .Nums = 5'000'000};
    utility::Response a, b;
    std::barrier start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      b = Retrofit.Edit({}, to_many);
    });
    start.arrive_and_wait();
    a = Retrofit.Edit({}, to_equipment);
    other.join();

    for (const auto* r : {&a, &b}) {
      if (r->code != 0) {
        EXPECT_EQ(std::make_pair(r->code, r->msg), std::make_pair(utility::kCodeBadInput, kTooMany));
      }
    }
    model::Retrofit row = Stored(id);
    EXPECT_FALSE(row.Type == 2 && row.Nums > forms::kMaxRepeatedItems) << row.Type << " x " << row.Nums;
    // Exactly one wins, and the row is what it wrote.
    EXPECT_NE(a.code == 0, b.code == 0);
    std::pair<std::int64_t, std::int64_t> written{row.Type, row.Nums};
    if (a.code == 0) {
      EXPECT_EQ(written, (std::pair<std::int64_t, std::int64_t>{2, 1}));
    } else {
      EXPECT_EQ(written, (std::pair<std::int64_t, std::int64_t>{1, 5'000'000}));
    }
  }
}

// Another session holds the row FOR UPDATE: the edit gives up after the lock wait, well within the
// read time-out, says why, and changes nothing; its connection goes on serving.
TEST_F(RetrofitEdit, AnEditOfARowHeldElsewhereAnswersWithinTheLockWait) {
  std::int64_t id = Item(2, 1001, 3);
  auto holder = config::DB()->Begin();  // a session of its own
  ASSERT_TRUE(holder) << holder.error().message;
  std::vector<orm::Value> args{id};
  orm::Request hold;
  hold.sql = "SELECT id FROM retrofit WHERE id = ? FOR UPDATE";
  hold.args = args;
  ASSERT_TRUE((*holder)->Run(hold));

  auto start = std::chrono::steady_clock::now();
  auto r = Retrofit.Edit({}, {.Id = id, .Nums = 7});
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(r.code, utility::kCodeWriteFailed);
  EXPECT_EQ(r.msg, "该记录正在别处修改，请稍后重试");
  EXPECT_NE(r.error.find("1205"), std::string::npos) << r.error;
  ASSERT_TRUE((*holder)->Rollback());
  EXPECT_EQ(Stored(id).Nums, 3);

  EXPECT_EQ(Retrofit.Edit({}, {.Id = id, .Nums = 7}).code, 0);
  EXPECT_EQ(Stored(id).Nums, 7);
}

}  // namespace
}  // namespace plindor::service
