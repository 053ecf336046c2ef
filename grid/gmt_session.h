// GMT API sessions whose messages are kept rather than printed: a call that
// goes well prints nothing, and one that fails names GMT's own cause in the
// program's one-line message. A process runs one session at a time, so one
// buffer of messages serves every program.
#pragma once
#include <string>

namespace sv::gmt {

// Starts a session under `name` with `pad` rows and columns of padding around
// grids; nullptr when GMT cannot start (first_message() then says why).
void* start_session(const char* name, unsigned pad);
// Forgets what GMT has said so far.
void clear_messages();
// The first line of what GMT has said since, blanks before it skipped ("" when
// it said nothing).
std::string first_message();

}  // namespace sv::gmt
