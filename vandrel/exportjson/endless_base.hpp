// The endless mode's base settings with the passport experience additions of the passport
// packs. The base table must exist: without it the export ends. Runs on the export's single task.
#pragma once

#include <string>

#include "vandrel/quorvel/morva/model/endless.hpp"

namespace vandrel::exportjson {

// A design row holds the server record's keys but the two passport additions.
using MidEndlessBase = model::EndlessBase;

// "EndlessBase.json" and the passport packs of "EndlessPassportBase.json" into the server file
// "EndlessBase.json"; no base rows give null.
void LoadEndlessBase(const std::string& basePath, const std::string& passPath);

}  // namespace vandrel::exportjson
