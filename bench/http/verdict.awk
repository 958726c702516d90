# The verdict of one ratio of bench/http/run (its judged()), from the rounds' pairs of figures.
# Variables (awk -v):
#   pairs:  "ROUND:A:B:QUIET ..." a pair a round (the two sides' figures, taken back to back;
#           QUIET 1 when neither run was busy)
#   quiet:  the count of quiet pairs
#   aim, rel: the aim and its relation (">=" or "<="); rel empty: the median printed, not judged
#   fa, fb: each side's failed answers
#   logged: plindor's warning and error lines that count against the ratio
#   spared: the account reads short of those the form must make (bench/http/unread.awk)
#   stored: the text printed after the pairs (records and account reads a round)
# The median is of the quiet pairs, or of all (called busy) when none was quiet; a pair whose B
# figure is 0 is left out.
BEGIN {
  n = split(pairs, p, " "); k = 0
  for (i = 1; i <= n; i++) {
    split(p[i], f, ":")
    if (f[3] == 0 || (quiet > 0 && f[4] == 0)) continue
    r[++k] = f[2] / f[3]
  }
  if (k == 0) { print "n/a"; exit }
  for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
  m = k % 2 ? r[(k + 1) / 2] : (r[k / 2] + r[k / 2 + 1]) / 2
  list = ""; for (i = 1; i <= k; i++) list = list sprintf("%s%.3f", i > 1 ? " " : "", r[i])
  if (rel == "") { printf "%.3f (median of %d %s pairs: %s)\n", m, k, quiet ? "quiet" : "busy", list; exit }
  if (fa + fb > 0) ok = "not judged: " fa + fb " answers failed"
  else if (logged > 0) ok = "not judged: plindor logged " logged " warnings or errors"
  else if (spared > 0) ok = "not judged: " spared " account reads short of the form's (kept reads)"
  else if (quiet == 0) ok = "not judged: machine busy"
  else ok = ((rel == ">=" && m >= aim) || (rel == "<=" && m <= aim)) ? "met" : "NOT met"
  printf "%.3f (aim %s %.1f: %s; median of %d %s pairs: %s; %s)\n", m, rel, aim, ok, k, quiet ? "quiet" : "busy", list, stored
}
