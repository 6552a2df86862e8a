// Done-markers of the migration steps whose result cannot be told from the
// content they leave (a password encrypted twice looks like one encrypted
// once): one empty file per step in one folder, written after the step
// succeeded.
#pragma once

namespace velm::migration {

inline constexpr char kStepDoneDir[] = "/etc/config_update.done";

// True when the step's marker exists.
bool step_done(const char *step);
// Writes the step's marker; false when it could not be written.
bool mark_step_done(const char *step);

}  // namespace velm::migration
