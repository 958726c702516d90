// The GM letter operations on the letter store at STORAGE_EMAILS: save (draft, scheduled, at
// once), delete, list, and the minute jobs that save the file and log the letters that fall due.
// No letter leaves the back end: a due letter is a log entry. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plindor/forms/bounds.hpp"
#include "plindor/forms/email.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/gm/letters/letter_store.hpp"
#include "plindor/platform/error.hpp"

namespace plindor::gm_services {

inline constexpr std::string_view kEmailDeleted = forms::kEmailDeleted;
inline constexpr std::string_view kEmailSent = "已发送";
inline constexpr std::int64_t kDefaultLetterPageSize = 30;

// What one letter may hold. Written out with every byte escaped (6 bytes for one), a letter at
// every bound still fits one NATS message to the game.
inline constexpr std::size_t kMaxLetterTitleChars = 255;  // the title column of the game's letters
inline constexpr std::size_t kMaxLetterContentBytes = 64 * 1024;
inline constexpr std::size_t kMaxLetterRecieversBytes = 64 * 1024;  // some five thousand role ids
inline constexpr std::size_t kMaxLetterAttachments = 100;
inline constexpr std::size_t kMaxLetterAttachmentBytes = 64;  // an attachment's id and its count each
inline constexpr std::size_t kMaxLetterFieldBytes = 256;      // the sender and the action each
static_assert(6 * (kMaxLetterTitleChars * 4 + kMaxLetterContentBytes + kMaxLetterRecieversBytes +
                   2 * kMaxLetterFieldBytes + kMaxLetterAttachments * (2 * kMaxLetterAttachmentBytes + 24)) +
                  1024 <=
              forms::kNatsMaxPayload);

// Refuses, with a text for the console, a letter above one of the bounds above.
Result<> CheckLetter(const forms::EmailItem& letter);

// The open store, opening it on first use; null while the file can be read neither as a store
// nor as missing (the next call tries again). A file above the bounds is kept whole, with a
// warning in the log; a damaged one is moved aside, and the deleted letters are kept.
filedb::LetterStore* InitDb();
// Writes the store; a failure is logged.
void SaveEmailDb();
// Starts the minute jobs (due-letter scan, save) on a scheduler of their own; returns at once.
void EmailCron();

struct EmailPage {
  std::vector<forms::EmailItem> list;
  std::int64_t total = 0;
};
// Pending letters first, then by id descending; a page or page size below 1 means 1 and 30, a
// page size above the paging limit (which the handler refuses) lists none. Copies only the
// page's letters. Fails when the page's deleted letters cannot be read from their file.
Result<EmailPage> GetEmails(std::int64_t page, std::int64_t per_page);
// Whole pages needed for `total` letters.
std::int64_t EmailPageCount(std::int64_t total, std::int64_t per_page);
// The list's view of each letter saved by an administrator: the sender shown as "name(id)". An
// administrator no longer found leaves the stored sender; a failed read is the error.
Result<void> ShowOperators(std::vector<forms::EmailItem>& letters);
Result<forms::EmailItem> AddEmails(const forms::EmailItemReq& req);
// Marks the letter deleted: the bounds stop counting it at once, the next save moves it to the
// deleted letters' file, the list shows it as deleted in its place for good, and it can be neither
// edited nor deleted again. Its id is never given again. An id not stored is no error.
Result<> DeleteEmail(std::int64_t id);
// Logs each letter that has fallen due within the last five minutes and marks it sent, so it is
// logged once. Gives the letters logged.
std::vector<forms::EmailItem> TimerSendLetter();

// Test seams: the clock in Unix seconds (empty: the system clock), and dropping the open store.
void SetLetterClockForTest(std::function<std::int64_t()> now);
void ResetEmailDbForTest();

}  // namespace plindor::gm_services
