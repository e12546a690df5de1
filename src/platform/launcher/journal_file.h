// For end-to-end tests of the real binary: ZELMOR_JOURNAL=FILE records the
// journal and writes it to FILE when the program ends; ZELMOR_FAULTS=
// "name[:skip[:count]],..." makes the named operations fail. Both are
// ignored when unset.
#pragma once

namespace platform {

void startJournalFromEnvironment();
}  // namespace platform
