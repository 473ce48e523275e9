#pragma once
// Shared fixtures for job tests: FsFixtures::build (a tree from short lines), writeFile/readFile/lexists on raw
// byte paths, and FsFixtures::TmpfsMount (a small or read-only volume). See tests/platform/support/FsFixtures.h.
#include "../../platform/support/FsFixtures.h"
