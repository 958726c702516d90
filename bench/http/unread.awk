# The account reads one run of bench/http/run fell short of its form's (keep's unread), given
#   requests: the requests it answered
#   reads:    the rows of admin_users the side read meanwhile (-1: the statistics were not read)
#   per:      the requests its form reads one account for (1: every request; the fresh form's
#             FRESH_LOGINS: one an administrator's turn)
#   slack:    the reads it may miss without a kept read (requests under way at its end, a turn
#             begun in the run before)
# Prints the reads short of requests / per beyond the slack (all of them when reads is -1), else 0.
BEGIN {
  if (per < 1) per = 1
  owed = int(requests / per)
  if (reads < 0) { print owed; exit }
  short = owed - reads
  print (short > slack ? short : 0)
}
