/*
 * Keeps each thread's open records as a stack linked through outer_, so they must close in reverse
 * order.
 */
#include "plindor/platform/bind/key_record.hpp"

namespace plindor::bind {

namespace {
thread_local KeyRecord* open_record = nullptr;
}  // namespace

KeyRecord::KeyRecord() : outer_(open_record) { open_record = this; }
KeyRecord::~KeyRecord() { open_record = outer_; }
KeyRecord* KeyRecord::Current() { return open_record; }

}  // namespace plindor::bind
