#include "plindor/platform/http/session.hpp"

#include <boost/asio/post.hpp>

namespace plindor::http {

void Session::DeadlineAt(Clock::rep at) {
  deadline_ = at;
  if (at < watched_until_) {  // the timer would fire too late: set it again on the strand
    asio::post(stream_.get_executor(), [w = weak_from_this()] {
      if (auto self = w.lock()) self->Watch();
    });
  }
}

// On the connection's strand. A lapsed limit closes the socket, which ends the pending
// operation with an error, as the stream's own timer would.
void Session::Watch() {
  if (stopped_) return;
  Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep next;
  for (;;) {
    Clock::rep d = deadline_;
    if (d <= now) {
      stalled_ = reading_body_.load();
      Close();
      return;
    }
    // Without a limit it looks again after a read time-out's length.
    next = d == kNever ? now + Clock::duration(Options().read_timeout).count() : d;
    watched_until_ = next;
    if (deadline_ >= next) break;  // no shorter limit came meanwhile
  }
  watch_.expires_at(Clock::time_point(Clock::duration(next)));
  watch_.async_wait([w = weak_from_this()](beast::error_code ec) {
    if (ec) return;
    if (auto self = w.lock()) self->Watch();
  });
}

}  // namespace plindor::http
