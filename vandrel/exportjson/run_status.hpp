// Whether a file that a step meant to write was left unwritten during this run; such a run ends
// with exit status 1. Safe to share between threads.
#pragma once

namespace vandrel::exportjson {

void NoteFailedWrite();
int FailedWrites();
void ResetFailedWrites();

}  // namespace vandrel::exportjson
