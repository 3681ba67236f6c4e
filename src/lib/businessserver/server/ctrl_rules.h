// Rules of the device check that need no bus or hardware.
#ifndef BUSINESSSERVER_SERVER_CTRL_RULES_H_
#define BUSINESSSERVER_SERVER_CTRL_RULES_H_

namespace businessserver {

// Delay in milliseconds after which a device check of `seconds` ends. The
// product is formed in 64 bits so that it cannot overflow; a negative time
// gives 0 (the check ends at the next poll), and a time beyond the timer's
// range (about 49 days) is capped to it.
unsigned int CheckDevDelayMs(int seconds);

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_CTRL_RULES_H_
