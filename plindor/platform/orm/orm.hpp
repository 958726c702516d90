// The data layer in one include: statements (DB), typed statements and typed queries, scanning.
#pragma once

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/orm/typed.hpp"
