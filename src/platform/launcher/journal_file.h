// For end-to-end tests of the real binary: ZELMOR_JOURNAL=FILE records the
// journal and writes it to FILE when the program ends; ZELMOR_FAULTS=
// "name[:skip[:count]],..." makes the named operations fail. Both are
// ignored when unset.
#pragma once

namespace platform {

// The faults, first thing (so that they reach every start).
void setFaultsFromEnvironment();
// The journal, once the system has started.
void startJournalFromEnvironment();
}  // namespace platform
