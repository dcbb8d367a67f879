// The message pump and the quit message. The main loop calls PumpMessages before every pass and
// ends when it returns false; PostQuit asks for that.
#pragma once

namespace PAL {

// Dispatches waiting window-system events; false once the quit message has been seen.
bool PumpMessages();
// Posts the quit message: the next pump returns false.
void PostQuit();
// Test seam: forgets a posted quit message so a later loop can run again in the same process.
void ResetQuit();

} // namespace PAL
