#include "plindor/ws/client.hpp"

#include "plindor/config/nats.hpp"
#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/nats/gm_messages.hpp"
#include "plindor/platform/http/worker_pool.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/player/player.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/ws/hub.hpp"

#include <exception>

namespace plindor::ws {

namespace {

// Player queries wait up to the GM time-out each; a few threads serve every console.
http::WorkerPool& RequestPool() {
  static auto* pool = new http::WorkerPool(8, "console-request");  // never destroyed: requests may still run at exit
  return *pool;
}

// The account checks of every console's frames: a primary-key read each, one at a time per
// console, apart from the player queries so that a slow game server never holds up a heartbeat.
// Enough threads that consoles waiting out a stalled database don't queue behind each other; few
// enough that they hold only part of the administrator database's connections.
http::WorkerPool& CheckPool() {
  static auto* pool = new http::WorkerPool(kCheckThreads, "console-check");  // never destroyed, like the request pool
  return *pool;
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

// Why a console was closed, in its close frame.
constexpr std::string_view kIdleReason = "心跳超时";
constexpr std::string_view kUndecodable = "消息无法解析";

Frame FrameOf(const Msg& m) { return std::make_shared<const std::string>(m.Bytes()); }

std::atomic<std::int64_t> idle_limit_ms{0};  // 0: the heartbeat limit

std::chrono::milliseconds IdleLimit() {
  std::int64_t ms = idle_limit_ms.load();
  if (ms > 0) return std::chrono::milliseconds(ms);
  return std::chrono::seconds(kHeartbeatLimit);
}

// A closed tab or a lost network is the console's own doing, and so is a frame too long or a
// silence too long: nothing for an operator to fix. Only the rest is an error.
log::Level PeerLevel(const Error& e) {
  if (e.code == http::kEndedByPeer) return log::Level::Info;
  if (e.code == http::kClosedForPeer) return log::Level::Warn;
  return log::Level::Error;
}

}  // namespace

void SetIdleLimitForTest(std::chrono::milliseconds limit) { idle_limit_ms = limit.count(); }

Client::Client(std::int64_t id, std::shared_ptr<http::WebSocket> c, utility::UserClaims claims, std::int64_t now,
               AccountCheck check)
    : Id(id), c_(std::move(c)), claims_(std::move(claims)), check_(std::move(check)), lastHeart_(now) {}

void Client::Handler() {
  // However the connection ends (the engine's stop included), the client leaves with it. Weak:
  // the connection must not keep its own holder.
  c_->OnEnd([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->Drop();
  });
  // A peer that went away without a word is noticed even when nothing is written to it.
  c_->SetIdleTimeout(IdleLimit(), http::CloseCode::Normal, kIdleReason);
  Read();
}

void Client::Read() {
  c_->AsyncRead([self = shared_from_this()](Result<http::WebSocket::Message> m) { self->OnFrame(std::move(m)); });
}

// On an I/O thread: decodes the frame and hands it to the account check. What a frame logs, here
// and on the threads that handle it, keeps to the log's rate as a request's lines do.
void Client::OnFrame(Result<http::WebSocket::Message> frame) {
  log::RequestScope scope;
  if (!frame) {
    if (!isBroken_) {
      log::Line(PeerLevel(frame.error()), {}, "接收消息 sid:{}, admin_id:{}: {}", Id, claims_.ID, frame.error().message);
    }
    Drop();
    return;
  }
  if (isBroken_) return;
  auto r = ParseReqMsg(frame->data);
  if (!r) {
    // Left unread, the connection would hold its socket with nobody listening to it.
    log::Warn("Handler json.Unmarshal err：{}", r.error().message);
    Close(http::CloseCode::BadData, kUndecodable);
    return;
  }
  // Reading waits for the check, so a console has at most one check pending.
  CheckPool().Post([self = shared_from_this(), r = std::move(*r)]() mutable { self->Admit(std::move(r)); });
}

// On the check pool: drops the console of an administrator who may no longer act; answers the
// frame with the failure when the check could not read the account; otherwise answers a heartbeat
// at once and queues any other request.
void Client::Admit(ReqMsg r) {
  log::RequestScope scope;
  if (isBroken_) return;
  if (auto allowed = check_(claims_); !allowed) {
    const utility::AccountRefusal& refusal = allowed.error();
    const std::string& why = refusal.why;
    if (refusal.read_failed) {
      // The database failed, not the account: the console stays and asks again at its next frame.
      // A busy pool is no fault of it; the frame is answered with the back end's own text either way.
      if (refusal.busy) log::Warn("读取管理员账号时数据库繁忙, 保持ws sid:{}, admin_id:{}, 原因:{}", Id, claims_.ID, why);
      else
        log::Error("读取管理员账号时数据库出错, 保持ws sid:{}, admin_id:{}, 原因:{}", Id, claims_.ID,
                   refusal.cause.empty() ? why : refusal.cause);
      Send(FrameOf(Msg{.Type = r.Type, .Id = 0, .Code = utility::kCodeRefused, .Msg = "管理员账号读取失败:" + why}));
      return Read();
    }
    log::Warn("管理员账号不可用, 断开ws sid:{}, admin_id:{}, 原因:{}", Id, claims_.ID, why);
    Close(http::CloseCode::Policy, why);
    return;
  }
  if (r.Type == kTypeHeartbeat) {
    HandlerReqMsg(r);
    return Read();
  }
  bool start = false;
  {
    std::lock_guard l(lock_);
    if (msgReq_.size() >= kQueueRoom) {
      held_ = std::move(r);
      return;  // RunRequests reads on once it has made room
    }
    msgReq_.push_back(std::move(r));
    start = !handling_;
    handling_ = true;
  }
  if (start) RequestPool().Post([self = shared_from_this()] { self->RunRequests(); });
  Read();
}

void Client::RunRequests() {
  log::RequestScope scope;
  for (;;) {
    ReqMsg r;
    bool read_on = false;
    {
      std::lock_guard l(lock_);
      if (msgReq_.empty() || isBroken_) {
        msgReq_.clear();
        handling_ = false;
        return;
      }
      r = std::move(msgReq_.front());
      msgReq_.pop_front();
      if (held_) {
        msgReq_.push_back(std::move(*held_));
        held_.reset();
        read_on = true;
      }
    }
    if (read_on) Read();
    try {
      HandlerReqMsg(r);
    } catch (const std::exception& e) {
      log::Error("HandlerReqMsg: {}", e.what());
    }
  }
}

void Client::HandlerReqMsg(const ReqMsg& r) {
  if (r.Type != kTypeHeartbeat)
    log::Line(log::Level::Info, {{"from", "HandlerReqMsg"}}, "ws收到消息 sid:{}, admin_id:{}, 请求数据: {}", Id,
              claims_.ID, ReqMsgText(r));
  if (r.Type == kTypeHeartbeat) {
    lastHeart_ = UnixNow();
    static const Frame pong = std::make_shared<const std::string>(kPong);
    Send(pong);
  } else if (r.Type == kTypePlayer) {
    PlayerQuery(r);
  }
}

void Client::Fail(std::string text) {
  Send(FrameOf(Msg{.Type = kTypePlayer, .Id = 0, .Code = 41001, .Msg = std::move(text)}));
}

// The reply goes to the GM reply queue, whose listener pushes it to this client.
void Client::PlayerQuery(const ReqMsg& r) {
  std::int64_t userId = NumberOrZero(r.Data);
  if (userId == 0) {
    Send(FrameOf(ErrUserNotFound()));
    return;
  }
  auto server = player::GetDBByUserId(userId);
  if (!server) return Fail("用户查询失败 GetDBByUserId:" + server.error().message);
  std::string msgId = fmt::format("qu:{}:{}", Id, userId);
  nats::GmPlayer req{.msgId = msgId, .userId = userId, .operatorId = claims_.ID};
  auto body = config::GmNats().GmRequest(*server, "GmPlayer", nats::ToJson(req));
  if (!body) return Fail("用户查询失败 nats查询出错:" + body.error().message);
  auto reply = nats::DecodeReply<nats::ResponseGmPlayer>(*body);
  if (!reply) return Fail("用户查询失败 nats Unmarshal出错:" + reply.error().message);
  if (auto sent = rpc_share::LogChan.Send({msgId, rpc_share::HeldReply(*reply)}); !sent)
    log::Error("GmPlayer {}: {}", msgId, sent.error().message);
}

bool Client::Send(Frame frame) {
  Frame first;
  bool full = false;
  {
    std::lock_guard l(lock_);
    if (isBroken_) return false;
    if (msgChan_.size() >= kQueueRoom) {
      full = true;
    } else {
      msgChan_.push_back(std::move(frame));
      if (!writing_) {
        writing_ = true;
        first = msgChan_.front();
      }
    }
  }
  if (full) {
    log::Warn("写入队列已满, 断开 sid:{}, admin_id:{}", Id, claims_.ID);
    Drop();
    return false;
  }
  if (first) WriteResp(std::move(first));
  return true;
}

void Client::WriteResp(Frame frame) {
  if (lastHeart_ < UnixNow() - kHeartbeatLimit) {
    log::Warn("写入:timeout");  // the console's silence, not the back end's fault
    Close(http::CloseCode::Normal, kIdleReason);
    return;
  }
  c_->AsyncWrite(std::move(frame), [self = shared_from_this()](Result<void> written) { self->OnWritten(written); });
}

void Client::OnWritten(Result<void> written) {
  if (!written) {
    if (!isBroken_) log::Line(PeerLevel(written.error()), {}, "写入:{}", written.error().message);
    Drop();
    return;
  }
  Frame next;
  {
    std::lock_guard l(lock_);
    if (!isBroken_ && !msgChan_.empty()) msgChan_.pop_front();
    if (isBroken_ || msgChan_.empty()) {
      writing_ = false;
      return;
    }
    next = msgChan_.front();
  }
  WriteResp(std::move(next));
}

bool Client::Break() {
  if (isBroken_.exchange(true)) return false;
  {
    std::lock_guard l(lock_);
    msgChan_.clear();
    msgReq_.clear();
    held_.reset();
  }
  // Out of the registry at once: nothing more is sent to it, and nothing there holds its connection.
  Unregister(*this);
  return true;
}

void Client::Drop() {
  auto keep = shared_from_this();  // the registry may have held the last other reference
  if (Break()) c_->Abort();
}

void Client::Close(http::CloseCode code, std::string_view reason) {
  auto keep = shared_from_this();
  if (Break()) c_->CloseAsync(code, reason);
}

}  // namespace plindor::ws
